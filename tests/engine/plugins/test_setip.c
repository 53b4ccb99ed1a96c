/* An IP-setting library written in C against the plug-in header. It "finds"
 * SETIP_PRINTERS printers and always reports them all, but writes only the
 * entries that fit the caller's buffer. SETIP_HAS_GET and SETIP_HAS_SET
 * choose the entry points it exports. Every call is reported to the test
 * program. */
#include <stdio.h>
#include <string.h>

#include "engine/host/plugins/plugin_abi.h"
#include "tests/engine/plugins/plugin_record.h"

#pragma weak plvtest_plugin_call

static void Record(const char* entry, const char* detail) {
  if (plvtest_plugin_call) plvtest_plugin_call(SETIP_NAME, entry, detail);
}

#ifdef SETIP_HAS_GET
DWORD GetNetPrinterEx(BYTE* pBuffer, DWORD* pdwSize, DWORD* pdwCount) {
  char detail[64];
  snprintf(detail, sizeof detail, "buffer=%s size=%u", pBuffer ? "set" : "null", pdwSize ? (unsigned)*pdwSize : 0u);
  Record("GetNetPrinterEx", detail);
  if (!pdwCount) return 87;
  if (pBuffer) {
    DWORD fits = pdwSize ? *pdwSize / SETIP_ENTRY_SIZE : 0;
    for (DWORD i = 0; i < SETIP_PRINTERS && i < fits; ++i) {
      BYTE* entry = pBuffer + i * SETIP_ENTRY_SIZE;
      memset(entry, 0, SETIP_ENTRY_SIZE);
      snprintf((char*)entry + SETIP_ENTRY_NAME, SETIP_ENTRY_MAC - SETIP_ENTRY_NAME, "Printer %u", (unsigned)i);
      const BYTE mac[6] = {0x00, 0x15, 0x99, 0x00, 0x00, (BYTE)i};
      memcpy(entry + SETIP_ENTRY_MAC, mac, sizeof mac);
      const BYTE address[4] = {127, 0, 0, (BYTE)(10 + i)};
      memcpy(entry + SETIP_ENTRY_ADDRESS, address, sizeof address);
      snprintf((char*)entry + SETIP_ENTRY_DEVICE_ID, SETIP_ENTRY_SIZE - SETIP_ENTRY_DEVICE_ID,
               "MFG:Maker;MDL:Model %u;", (unsigned)i);
    }
  }
  *pdwCount = SETIP_PRINTERS;
  return 0;
}
#endif

#ifdef SETIP_HAS_SET
DWORD SetIP(const BYTE* pEntry, DWORD dwSize) {
  (void)pEntry;
  (void)dwSize;
  Record("SetIP", "");
  return 0;
}
#endif
