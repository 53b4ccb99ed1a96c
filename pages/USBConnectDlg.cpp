/*
 * Turns either a device arrival or a press of Next into a printer search whose first hit becomes
 * the selected printer. OnUserEvent records the arrival and asks to move on, and End reads that
 * flag to decide how to search. Start clears both flags, so an arrival from an earlier visit does
 * not count.
 */
#include "pages/USBConnectDlg.h"

#include <vector>

#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

CUSBConnectDlg::CUSBConnectDlg(HWND hParent)
    : CKW3Dlg(262, hParent), m_szMsgNotFound{}, m_bMessageBoxOpen(false), m_bDeviceArrived(false) {}

LRESULT CUSBConnectDlg::OnUserEvent(WPARAM wParam, LPARAM) {
  try {
    if (wParam != 0) return 0;
    g_LogWriter.Write(u"Device change - Connected message has been received!");
    if (m_bMessageBoxOpen) return 0;
    // Set before GoNext, because End takes its arrival branch by this flag.
    m_bDeviceArrived = true;
    GoNext(this, TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::OnUserEvent!!!");
  }
  return 0;
}

DWORD CUSBConnectDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  CKW3Dlg::Start(dwNumber, pszText);
  m_bMessageBoxOpen = false;
  m_bDeviceArrived = false;
  return 0;
}

DWORD CUSBConnectDlg::SetStaticControls() {
  if (m_UIManager.GetDlgData(u"STRINGS/MSG_USBPRINTER_NOT_FOUND", m_szMsgNotFound, 4096) != 0) m_szMsgNotFound[0] = 0;
  return 0;
}

bool CUSBConnectDlg::SelectFirst() {
  CDscPnt& io = glGetIO();
  std::vector<int> keys;
  if (io.GetFoundList(&keys) <= 0 || keys.empty()) return false;
  io.SetSelectPrinter(keys.front());
  return true;
}

DWORD CUSBConnectDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    CDscPnt& io = glGetIO();
    if (m_bDeviceArrived) {
      CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_USB);
      if (io.SearchPrinter(0, nullptr, false) > 0) SelectFirst();
      return 0;
    }
    if (!bForward) return 0;
    // The mode is switched to USB only after this first search has found nothing.
    if (io.SearchPrinter(0, nullptr, true) <= 0) {
      CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_USB);
      if (io.SearchPrinter(0, nullptr, false) <= 0) {
        // Holds off OnUserEvent while the modal box pumps messages; otherwise an arrival would
        // move the page on beneath it.
        m_bMessageBoxOpen = true;
        m_UIManager.ShowMessage(m_szMsgNotFound, MB_OK | MB_ICONWARNING, 0);
        m_bMessageBoxOpen = false;
        return 13;
      }
    }
    return SelectFirst() ? 0 : 13;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CUSBConnectDlg::End !!");
    return 1;
  }
}
