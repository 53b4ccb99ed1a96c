/* The plug-in interface of the setup wizard: what the program calls in a UI
 * plug-in library and in the IP-setting library, for libraries built apart
 * from the program. Valid C (C11) and C++; C linkage and the platform's
 * default calling convention. In C the header stands alone; in C++ it takes
 * the program's own command record and scalar types, which have the same
 * layout.
 *
 * A library is a shared object named after its Windows name: the program
 * loads "...\Name.dll" as "libName.so" in that folder, by absolute path only.
 * Texts are UTF-16 (char16_t), zero-terminated. Window, module and registry
 * handles are 32-bit values of the program's handle tables, never pointers;
 * 0 is none. "bool" is one byte, true when not 0.
 *
 * The program exports its own symbols to the libraries it loads (it is linked
 * with --export-dynamic), so a C++ plug-in built with the same compiler and
 * runtime can create the program's page objects on the program's heap. */
#ifndef PLV_PLUGIN_ABI_H
#define PLV_PLUGIN_ABI_H

#ifdef __cplusplus

#include "foundation/shared/CommandInfo.h"
#include "platform/base/types.h"

namespace plat::ui {
class Window;
}
class CKW3Dlg;
/* A window object of the program (its page panel, its wizard window). */
typedef plat::ui::Window KW3_WINDOW_OBJECT;

#define PLV_PLUGIN_EXTERN_C extern "C"
#define PLV_PLUGIN_STATIC_ASSERT static_assert

#else

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

typedef char16_t WCHAR;
typedef uint8_t BYTE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint64_t DWORD64;
typedef uint32_t HWND;
typedef uint32_t HKEY;
typedef uint32_t HINSTANCE;

/* The command record of a script command (12808 bytes). */
typedef struct __COMMAND_INFO {
  WCHAR cmd[256];
  WCHAR param0[1024];
  WCHAR param1[1024];
  WCHAR param2[1024];
  WCHAR param3[1024];
  WCHAR param4[1024];
  WCHAR option[1024]; /* "back" after a backward move */
  DWORD64 dwParam;    /* readers use the low 32 bits */
} __COMMAND_INFO;

/* Opaque to C: the program's window and page objects. */
typedef struct KW3_WINDOW_OBJECT KW3_WINDOW_OBJECT;
typedef struct CKW3Dlg CKW3Dlg;

#define PLV_PLUGIN_EXTERN_C
#define PLV_PLUGIN_STATIC_ASSERT _Static_assert

#endif

PLV_PLUGIN_STATIC_ASSERT(sizeof(__COMMAND_INFO) == 12808, "the command record's layout is fixed");
PLV_PLUGIN_STATIC_ASSERT(offsetof(__COMMAND_INFO, option) == 10752, "the command record's layout is fixed");
PLV_PLUGIN_STATIC_ASSERT(offsetof(__COMMAND_INFO, dwParam) == 12800, "the command record's layout is fixed");
PLV_PLUGIN_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte");
PLV_PLUGIN_STATIC_ASSERT(sizeof(HWND) == 4 && sizeof(HKEY) == 4 && sizeof(HINSTANCE) == 4,
                         "handles are 32-bit values");

/* ---- UI plug-in libraries ----
 * A library exports KW3_ProcessCommand, KW3_CreateDlg or both; one with
 * neither is rejected (its KW3_Close, when exported, still runs before it is
 * unloaded). KW3_Init and KW3_Close are optional. Each library is loaded
 * once per run, in the order of Data.xml INSTALLER_FILES/UI_DLL/FILE[0..9],
 * and stays loaded until the program ends. The calls may come from the flow
 * thread or the UI thread, one at a time per entry point. */

/* Once, right after loading, with the product's registry key. The result is
 * not used. */
PLV_PLUGIN_EXTERN_C bool KW3_Init(HKEY hProductKey);
typedef bool (*PFN_KW3_INIT)(HKEY hProductKey);

/* A script command the program does not know. The libraries are asked in
 * load order until one returns true: then the command was handled and
 * *pResult (the command's out value, which steers the flow's IF and SWITCH
 * elements) may have been written; false lets the next library be asked.
 * The texts are those of pCmd; dwParam is the low 32 bits of pCmd->dwParam;
 * hWizard is the wizard window (0 when there is none); hParamWnd is dwParam
 * again when it is the handle of a window, else 0. */
PLV_PLUGIN_EXTERN_C bool KW3_ProcessCommand(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult,
                                            const WCHAR* pszParam0, const WCHAR* pszParam1,
                                            const WCHAR* pszParam2, const WCHAR* pszParam3,
                                            const WCHAR* pszParam4, const WCHAR* pszOption, DWORD dwParam,
                                            HWND hWizard, HWND hParamWnd);
typedef bool (*PFN_KW3_PROCESSCOMMAND)(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult,
                                       const WCHAR* pszParam0, const WCHAR* pszParam1, const WCHAR* pszParam2,
                                       const WCHAR* pszParam3, const WCHAR* pszParam4, const WCHAR* pszOption,
                                       DWORD dwParam, HWND hWizard, HWND hParamWnd);

/* A page class the wizard does not know, asked in load order until one
 * returns true. pPagePanel is the wizard's page panel (the new page's parent),
 * pWizard the wizard window, pszName the page's layout name, hInstance the
 * program's module. True: *ppDlg is the new page, created with new on the
 * program's heap; the wizard adopts and later deletes it. *pResult is preset
 * to 3. */
PLV_PLUGIN_EXTERN_C bool KW3_CreateDlg(HKEY hProductKey, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard,
                                       const WCHAR* pszName, HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult);
typedef bool (*PFN_KW3_CREATEDLG)(HKEY hProductKey, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard,
                                  const WCHAR* pszName, HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult);

/* When the library is unloaded: at the program's end, or right away for a
 * library that was rejected. */
PLV_PLUGIN_EXTERN_C void KW3_Close(void);
typedef void (*PFN_KW3_CLOSE)(void);

/* ---- The IP-setting library ----
 * Data.xml INSTALLER_FILES/SETIP_DLL, else "$INST_SRCDIR$\bin\SetIP.dll".
 * It lists the network printers it finds as entries of SETIP_ENTRY_SIZE
 * bytes; the texts in an entry are narrow (the system code page) and
 * zero-terminated within their field. */
#define SETIP_ENTRY_SIZE 321
#define SETIP_ENTRY_NAME 7         /* the printer's name, to SETIP_ENTRY_MAC */
#define SETIP_ENTRY_MAC 47         /* 6 bytes */
#define SETIP_ENTRY_ADDRESS 53     /* IPv4, 4 bytes, first octet first */
#define SETIP_ENTRY_MASK 57        /* 4 bytes, first octet first */
#define SETIP_ENTRY_GATEWAY 61     /* 4 bytes, first octet first */
#define SETIP_ENTRY_DEVICE_ID 65   /* "KEY:value;..." to the entry's end */

/* pBuffer null: *pdwCount becomes the number of printers found. Otherwise
 * *pdwSize is the buffer's size in bytes; the library writes at most
 * *pdwSize / SETIP_ENTRY_SIZE entries and sets *pdwCount to the number
 * written (the program never reads more entries than the buffer holds,
 * whatever the count says). 0 on success. */
PLV_PLUGIN_EXTERN_C DWORD GetNetPrinterEx(BYTE* pBuffer, DWORD* pdwSize, DWORD* pdwCount);
typedef DWORD (*PFN_GETNETPRINTEREX)(BYTE* pBuffer, DWORD* pdwSize, DWORD* pdwCount);

/* Gives the printer of one entry (its MAC address identifies it) the address,
 * mask and gateway of that entry. 0 on success. The program looks it up but
 * does not call it. */
PLV_PLUGIN_EXTERN_C DWORD SetIP(const BYTE* pEntry, DWORD dwSize);
typedef DWORD (*PFN_SETIP)(const BYTE* pEntry, DWORD dwSize);

#undef PLV_PLUGIN_EXTERN_C
#undef PLV_PLUGIN_STATIC_ASSERT

#endif
