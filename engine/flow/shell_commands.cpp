// "open_file", "open_url" and "browse_dir": files, web pages and folders
// opened with the shell.
#include <string>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/shell/shell.h"

namespace {

// Opens files, web addresses and folders through the shell, each command with its own fallback.
// Files go to their registered program and then to the "openas" verb, addresses to the named
// browser and then to the registered handler, and folders get a single try. An empty parameter is
// refused with FALSE, and the last failed try is logged.
constexpr const WCHAR* kBrowser = u"IEXPLORE.EXE";

// A URL is handed on as one argument; one with blanks, quotes or control
// characters would be split or misread by the program that gets it.
bool IsPlainUrl(const WCHAR* pszUrl) {
  // Everything up to the blank is refused, so "a b" fails at its second character. An empty text
  // would pass; FNT_OPEN_URL rejects it beforehand.
  for (const WCHAR* p = pszUrl; *p; ++p)
    if (*p <= u' ' || *p == u'"' || *p == 0x7F) return false;
  return true;
}

}  // namespace

BOOL CCmdProcessor::FNT_OPEN_FILE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_OPEN_FILE!!!");
      return FALSE;
    }
    WCHAR szFile[1024] = {};
    WCHAR szParam[1024] = {};
    // If the replacement fails, the text is used as it came, cut to the buffer.
    if (g_ScriptManager.ChangeString(pCmd->param0, szFile, 1024) != 0) plat::CopyTruncate(szFile, 1024, pCmd->param0);
    if (pCmd->param1[0] && g_ScriptManager.ChangeString(pCmd->param1, szParam, 1024) != 0)
      plat::CopyTruncate(szParam, 1024, pCmd->param1);
    const WCHAR* pszParam = szParam[0] ? szParam : nullptr;
    // ShellExecute reports success by a value above 32; 32 and below are error codes.
    if (ShellExecuteW(0, u"open", szFile, pszParam, nullptr, SW_SHOWNORMAL) > 32) return TRUE;
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // Makes the call wait until a DDE conversation is finished before it returns.
    sei.fMask = SEE_MASK_FLAG_DDEWAIT;
    sei.lpVerb = u"openas";
    sei.lpFile = szFile;
    sei.lpParameters = pszParam;
    sei.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&sei)) return TRUE;
    g_LogWriter.WriteError(GetLastError(), u"Fail to open file : (%s)", pCmd->param0);
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_OPEN_FILE!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_OPEN_URL(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_OPEN_URL!!!");
      return FALSE;
    }
    // Checked before either attempt, since both receive the same text.
    if (!IsPlainUrl(pCmd->param0)) {
      g_LogWriter.Write(u"Invalid URL : (%s) in CCmdProcessor::FNT_OPEN_URL!!!", pCmd->param0);
      return FALSE;
    }
    const UINT_PTR nBrowser = ShellExecuteW(0, u"open", kBrowser, pCmd->param0, nullptr, SW_SHOWNORMAL);
    if (nBrowser > 32) return TRUE;
    g_LogWriter.WriteError(GetLastError(), u"Fail to run %s with (%s), result (%d)", kBrowser, pCmd->param0,
                           static_cast<DWORD>(nBrowser));
    // Reached only when the browser could not be started; the URL itself is now the thing to open.
    if (ShellExecuteW(0, u"open", pCmd->param0, nullptr, nullptr, SW_SHOWNORMAL) > 32) return TRUE;
    g_LogWriter.WriteError(GetLastError(), u"Fail to open URL : (%s)", pCmd->param0);
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_OPEN_URL!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_BROWSE_DIR(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_BROWSE_DIR!!!");
      return FALSE;
    }
    // The folder is passed as given, without the replacement step of FNT_OPEN_FILE.
    if (ShellExecuteW(0, u"open", pCmd->param0, nullptr, nullptr, SW_SHOWNORMAL) > 32) return TRUE;
    g_LogWriter.WriteError(GetLastError(), u"Fail to browse folder : (%s)", pCmd->param0);
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_BROWSE_DIR!!!");
    return TRUE;
  }
}
