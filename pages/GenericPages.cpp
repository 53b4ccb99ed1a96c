#include "pages/GenericPages.h"

#include "engine/host/wizard/PageClasses.h"
#include "pages/FinishDlg.h"
#include "pages/HistorySimpleDlg.h"
#include "pages/InitDlg.h"
#include "pages/InstallExDlg.h"
#include "pages/MainStartDlg.h"
#include "pages/MessageBoxDlg.h"
#include "pages/NormalCheckDlg.h"
#include "pages/NormalDlg.h"
#include "pages/NormalRadioDlg.h"
#include "pages/NotFoundDlg.h"
#include "pages/NotFoundTypicalDlg.h"
#include "pages/PageSupport.h"
#include "pages/SelectYesNo.h"

namespace {

template <class T>
CKW3Dlg* Make(HWND hParent) {
  return new T(hParent);
}

}  // namespace

void RegisterPages() {
  using pages::RegisterPageTemplate;
  RegisterPageTemplate(158);
  RegisterPageTemplate(2026, {{1190, BS_PUSHBUTTON | WS_TABSTOP}, {1189, SS_LEFT, u"Static"},
                              {1141, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(210, {{1071, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1072, BS_AUTORADIOBUTTON}});
  RegisterPageTemplate(166, {{1070, BS_AUTOCHECKBOX | WS_TABSTOP}});
  RegisterPageTemplate(167, {{1071, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1072, BS_AUTORADIOBUTTON}});
  RegisterPageTemplate(181, {{1138, BS_AUTOCHECKBOX | WS_TABSTOP}, {1141, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(176, {{1098, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1099, BS_AUTORADIOBUTTON},
                             {1100, BS_AUTORADIOBUTTON}, {1101, BS_AUTORADIOBUTTON}, {1102, BS_AUTORADIOBUTTON}});
  RegisterPageTemplate(178, {{1086, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1111, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
                             {1112, BS_AUTORADIOBUTTON | WS_TABSTOP},
                             {1113, BS_AUTORADIOBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(157, {{1046, BS_PUSHBUTTON | WS_TABSTOP}, {1047, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(IDD_INSTALLEX,
                       {{IDC_INSTALL_STATUS, SS_LEFT, u"Static"}, {IDC_INSTALL_PROGRESS, 0, PROGRESS_CLASS}});

  RegisterPageClass(u"MAIN_NORMAL", Make<CNormalDlg>);
  RegisterPageClass(u"MESSAGEBOX_DLG", Make<CMessageBoxDlg>);
  RegisterPageClass(u"SELECT_YES_NO", Make<CSelectYesNo>);
  RegisterPageClass(u"MAIN_NORMAL_CHECK", Make<CNormalCheckDlg>);
  RegisterPageClass(u"MAIN_NORMAL_RADIO", Make<CNormalRadioDlg>);
  RegisterPageClass(u"MAIN_FINISH", Make<CFinishDlg>);
  RegisterPageClass(u"MAIN_NOT_FOUND", Make<CNotFoundDlg>);
  RegisterPageClass(u"MAIN_NOT_FOUND_TYPICAL", Make<CNotFoundTypicalDlg>);
  RegisterPageClass(u"MAIN_START", Make<CMainStartDlg>);
  RegisterPageClass(u"MAIN_INSTALLEX", Make<CInstallExDlg>);
}
