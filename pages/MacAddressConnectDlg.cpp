/*
 * Typing drives this page: each EN_CHANGE reaches OnCommand, which passes it to the handler of an
 * address field or of the name. The handlers filter the text, copy the controls into the member
 * buffers through ReadControls and then enable what comes next. The static binding job started by
 * End builds its request from those buffers alone, so they must be read before the wait begins.
 * m_bWriting is shared by the handlers and keeps their own SetWindowText from running them again.
 */
#include "pages/MacAddressConnectDlg.h"

#include <string>

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "pages/ActivateSupport.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/geometry.h"

namespace {

// The ids are not consecutive: 1203 belongs to the name edit. A field's id must therefore be
// looked up here by its index and not computed from the first id.
constexpr int kMacFields[6] = {1199, 1200, 1201, 1202, 1204, 1205};
constexpr const WCHAR* kMacNames[6] = {u"EDIT_MACADDRESS1", u"EDIT_MACADDRESS2", u"EDIT_MACADDRESS3",
                                       u"EDIT_MACADDRESS4", u"EDIT_MACADDRESS5", u"EDIT_MACADDRESS6"};
constexpr int kEditPrinterName = 1203;
// Counted without the terminator; m_szPrinterName has room for one character more.
constexpr std::size_t kNameLimit = 45;

std::u16string TextOf(HWND h) {
  WCHAR text[1024] = {};
  ::GetWindowText(h, text, 1024);
  return std::u16string(plat::BufferView(text, 1024));
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

}  // namespace

CMacAddressConnectDlg::CMacAddressConnectDlg(HWND hParent)
    : CKW3Dlg(229, hParent),
      m_szMacAddress{},
      m_szPrinterName{},
      m_szMacAddressError{},
      m_szRegisterError{},
      m_bWriting(false) {}

DWORD CMacAddressConnectDlg::SetStaticControls() {
  try {
    for (int i = 0; i < 6; ++i) {
      const HWND h = GetDlgItem(kMacFields[i]);
      plat::ui::SetWindowName(h, kMacNames[i]);
      m_UIManager.SetStaticControl(h, kMacNames[i]);
    }
    const HWND name = GetDlgItem(kEditPrinterName);
    plat::ui::SetWindowName(name, u"EDIT_PRINTERNAME");
    m_UIManager.SetStaticControl(name, u"EDIT_PRINTERNAME");
    // The string's own name stands in when the layout has no text or an empty one, so the warning
    // is never blank.
    if (m_UIManager.GetDlgData(u"STRINGS/MSG_MACADDRESS_ERROR", m_szMacAddressError, 1024) != 0 ||
        !m_szMacAddressError[0])
      plat::CopyTruncate(m_szMacAddressError, 1024, u"MSG_MACADDRESS_ERROR");
    if (m_UIManager.GetDialogString(u"MSG_ERROR_REGISTER", m_szRegisterError, 1024) != 0) m_szRegisterError[0] = 0;
    ::EnableWindow(name, FALSE);
  } catch (...) {
    return 1;
  }
  return 0;
}

DWORD CMacAddressConnectDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  CKW3Dlg::Start(dwNumber, pszText);
  // Next waits for a name, as after every change of it.
  UpdateNextButton();
  return 0;
}

// Cuts each address part to two characters, which with the terminator fill its three-element
// buffer, and the name to kNameLimit.
void CMacAddressConnectDlg::ReadControls() {
  for (int i = 0; i < 6; ++i)
    plat::CopyTruncate(m_szMacAddress[i], 3, TextOf(GetDlgItem(kMacFields[i])).substr(0, 2));
  plat::CopyTruncate(m_szPrinterName, kNameLimit + 1, TextOf(GetDlgItem(kEditPrinterName)));
}

// Example: "a-1f" pasted into field 2 is filtered to "a1" and becomes "A1". That differs from the
// typed text, so it is written back, and being full it moves the focus to field 3, id 1202.
void CMacAddressConnectDlg::OnChangeMacAddress(int index) {
  if (m_bWriting || index < 0 || index > 5) return;
  const HWND field = GetDlgItem(kMacFields[index]);
  const std::u16string typed = TextOf(field);
  std::u16string kept;
  for (char16_t c : typed)
    if (IsHex(c) && kept.size() < 2) kept += c;
  kept = plat::ToUpper(kept);
  // Text that is already in its final form is not rewritten, which leaves the caret where the user
  // has it. After a rewrite the caret would jump to the start, so EM_SETSEL puts it behind the
  // last digit.
  if (kept != typed) {
    m_bWriting = true;
    ::SetWindowText(field, kept.c_str());
    ::SendMessage(field, EM_SETSEL, kept.size(), kept.size());
    m_bWriting = false;
  }
  ReadControls();
  // Only a change of the last field may move the focus to the name; the earlier fields pass it to
  // their neighbour below.
  CheckMacAddress(index == 5);
  if (index < 5 && kept.size() == 2) ::SetFocus(GetDlgItem(kMacFields[index + 1]));
}

// All zeros must be tested first, because six "00" fields are also full. An empty field is not
// "00", so an untouched page clears both flags and merely disables the name. Five fields of "00"
// and one of "01" count as a full address and enable it.
void CMacAddressConnectDlg::CheckMacAddress(bool bMoveFocus) {
  ReadControls();
  bool allZero = true, allFull = true;
  for (const auto& field : m_szMacAddress) {
    const std::u16string text(plat::BufferView(field, 3));
    if (!plat::EqualsNoCase(text, u"00")) allZero = false;
    if (text.size() != 2) allFull = false;
  }
  const HWND name = GetDlgItem(kEditPrinterName);
  if (allZero) {
    const std::u16string message = pages::FormatFirst(m_szMacAddressError, u"00:00:00:00:00:00");
    m_UIManager.ShowMessage(message.c_str(), MB_OK | MB_ICONWARNING, 0);
  } else if (allFull) {
    ::EnableWindow(name, TRUE);
    if (bMoveFocus) ::SetFocus(name);
  } else {
    ::EnableWindow(name, FALSE);
  }
}

void CMacAddressConnectDlg::OnChangePrinterName() {
  if (m_bWriting) return;
  const HWND name = GetDlgItem(kEditPrinterName);
  const std::u16string typed = TextOf(name);
  if (typed.size() > kNameLimit) {
    m_bWriting = true;
    ::SetWindowText(name, typed.substr(0, kNameLimit).c_str());
    ::SendMessage(name, EM_SETSEL, kNameLimit, kNameLimit);
    m_bWriting = false;
  }
  UpdateNextButton();
}

void CMacAddressConnectDlg::UpdateNextButton() {
  ReadControls();
  pages::Navigate(*this, m_szPrinterName[0] ? 0 : 1);
}

// Runs as the job of the waiting page and touches no controls, only the page's buffers. The result
// starts as an error, so a missing request object is reported as a failed binding.
int CMacAddressConnectDlg::BindMacAddressWithPrinter(CMacAddressConnectDlg* pPage) {
  if (!pPage) return ERROR_INVALID_PARAMETER;
  g_LogWriter.Write(u"CMacAddressConnectDlg:: Start to bind Mac Address With Printer ..");
  std::u16string address;
  // The parts are joined without separators: "00", "1B", "2C", "3D", "4E", "5F" become
  // "001B2C3D4E5F".
  for (const auto& field : pPage->m_szMacAddress) address += plat::BufferView(field, 3);
  CPLVRequest* request = glGetPLVRequest();
  DWORD r = ERROR_INVALID_FUNCTION;
  if (request) {
    plat::CopyTruncate(request->m_szPrinterRegistration, 256, u"Off");
    r = request->BindingPhoneNumberWithPrinter(pPage->m_szPrinterName, address.c_str());
  }
  g_LogWriter.Write(u"CMacAddressConnectDlg:: End to bind Mac Address With Printer ..");
  return static_cast<int>(r);
}

DWORD CMacAddressConnectDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    if (!bForward) return 0;
    ReadControls();
    // The job captures this page and its result comes back as r. Any non-zero value is returned
    // from End after the message, before the agent registry or the printer list is changed.
    const int r = pages::RunWaitJob(*this, [this] { return BindMacAddressWithPrinter(this); });
    if (r != 0) {
      m_UIManager.ShowMessage(m_szRegisterError, MB_OK, GetSafeHwnd());
      return static_cast<DWORD>(r);
    }
    if (CPLVRequest* request = glGetPLVRequest()) request->UpdateDefaultAgentRegistry();
    // This is a local copy of the entry. The typed name has to go through ChangeDevice to reach
    // the list itself.
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    glGetIO().ChangeDevice(printer, [&](__DEVICE_INFO& entry) {
      plat::CopyTruncate(entry.szModelName, 256, plat::BufferView(m_szPrinterName, kNameLimit + 1));
    });
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CMacAddressConnectDlg::End !!");
    return 1;
  }
}

BOOL CMacAddressConnectDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == EN_CHANGE) {
    const int id = LOWORD(wp);
    if (id == kEditPrinterName) {
      OnChangePrinterName();
      return TRUE;
    }
    for (int i = 0; i < 6; ++i)
      if (id == kMacFields[i]) {
        OnChangeMacAddress(i);
        return TRUE;
      }
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
