/*
 * Fills the two tables the wizard builds its pages from: templates, which list the controls of a
 * dialog by number, and page classes, which tie a page name to a function that creates the page. A
 * page class passes its template number to its base and finds its controls by the IDs listed here,
 * so numbers and IDs must agree on both sides. No page is created here; the Make functions run
 * later, when a page is asked for by name.
 */
#include "pages/GenericPages.h"

#include "cloud/PLVPrinter.h"
#include "engine/host/wizard/PageClasses.h"
#include "pages/ActivatePLVDlg.h"
#include "pages/FinishDlg.h"
#include "pages/HistorySimpleDlg.h"
#include "pages/InitDlg.h"
#include "pages/InstallAndActivatePlvDlg.h"
#include "pages/InstallExDlg.h"
#include "pages/InternetOptionDlg.h"
#include "pages/KALoginGuideDlg.h"
#include "pages/KAccountDlg.h"
#include "pages/LicenseDlg.h"
#include "pages/LogInDlg.h"
#include "pages/MacAddressConnectDlg.h"
#include "pages/MainStartDlg.h"
#include "pages/ManualSearchDlg.h"
#include "pages/MessageBoxDlg.h"
#include "pages/NormalCheckDlg.h"
#include "pages/NormalDlg.h"
#include "pages/NormalRadioDlg.h"
#include "pages/NotFoundDlg.h"
#include "pages/NotFoundTypicalDlg.h"
#include "pages/PageSupport.h"
#include "pages/SNMPDlg.h"
#include "pages/SearchingDlg.h"
#include "pages/SelectPrinterKW3Dlg.h"
#include "pages/SelectYesNo.h"
#include "pages/USBConnectDlg.h"
#include "pages/VerifyIdentityDlg.h"
#include "pages/WaitDlg.h"
#include "pages/WelcomeDlg.h"
#include "platform/ui/controls/controls.h"

namespace {

// One instance per page class serves as its creating function. T must derive from CKW3Dlg and take
// the parent window alone. The new page is handed over as a plain pointer, so whoever calls this
// owns it.
template <class T>
CKW3Dlg* Make(HWND hParent) {
  return new T(hParent);
}

}  // namespace

// Has to run before the first page is created. A new page needs both entries: a template under the
// number its class uses, and its name with a Make function.
void RegisterPages() {
  using pages::RegisterPageTemplate;
  // No list means a template without controls of its own.
  RegisterPageTemplate(158);
  // Each entry holds the control's ID, its style and its window class; those without a class carry
  // button styles. IDs need to be unique only within one template: 1141 appears in many, and 1200
  // is a progress bar in 260 but an edit box in 229.
  RegisterPageTemplate(2026, {{1190, BS_PUSHBUTTON | WS_TABSTOP}, {1189, SS_LEFT, u"Static"},
                              {1141, BS_PUSHBUTTON | WS_TABSTOP}});
  // WS_GROUP on the first radio button opens a group that lasts until the next control with that
  // style. Choosing one button clears the others of its group, so 1072 must follow 1071 without
  // the style.
  RegisterPageTemplate(210, {{1071, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1072, BS_AUTORADIOBUTTON}});
  RegisterPageTemplate(166, {{1070, BS_AUTOCHECKBOX | WS_TABSTOP}});
  RegisterPageTemplate(167, {{1071, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1072, BS_AUTORADIOBUTTON}});
  // The finish page shows how the two sides meet: CFinishDlg passes 181 to its base and looks up
  // 1138 as its check box and 1141 as its link.
  RegisterPageTemplate(181, {{1138, BS_AUTOCHECKBOX | WS_TABSTOP}, {1141, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(176, {{1098, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1099, BS_AUTORADIOBUTTON},
                             {1100, BS_AUTORADIOBUTTON}, {1101, BS_AUTORADIOBUTTON}, {1102, BS_AUTORADIOBUTTON}});
  // The check box stands before the group opened by 1111, so it stays independent of the three
  // radio buttons.
  RegisterPageTemplate(178, {{1086, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1111, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
                             {1112, BS_AUTORADIOBUTTON | WS_TABSTOP},
                             {1113, BS_AUTORADIOBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(157, {{1046, BS_PUSHBUTTON | WS_TABSTOP}, {1047, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(194, {{1188, BS_AUTOCHECKBOX | WS_TABSTOP}, {1132, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1136, BS_PUSHBUTTON | WS_TABSTOP}, {1138, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1137, BS_PUSHBUTTON | WS_TABSTOP}, {1153, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1161, SS_LEFT, u"Static"}});
  // The text box is a rich edit control the user can read and select in but not change.
  RegisterPageTemplate(170, {{1078, WS_BORDER | WS_TABSTOP | ES_READONLY, RICHEDIT_CLASS},
                             {1173, BS_AUTOCHECKBOX | WS_TABSTOP}, {1141, BS_PUSHBUTTON | WS_TABSTOP}});
  // BS_DEFPUSHBUTTON makes 1141 the button that the Enter key presses.
  RegisterPageTemplate(201, {{1138, BS_AUTOCHECKBOX | WS_TABSTOP}, {1139, BS_AUTOCHECKBOX | WS_TABSTOP},
                             {1140, BS_AUTOCHECKBOX | WS_TABSTOP}, {1141, BS_DEFPUSHBUTTON | WS_TABSTOP},
                             {1143, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(260, {{1200, 0, PROGRESS_CLASS}});
  // WS_GROUP on the edit box 1204 closes the radio group of 1201 to 1203. Without it the group
  // would run on through the controls that follow.
  RegisterPageTemplate(261, {{1201, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1202, BS_AUTORADIOBUTTON},
                             {1203, BS_AUTORADIOBUTTON},
                             {1204, ES_AUTOHSCROLL | WS_BORDER | WS_GROUP | WS_TABSTOP, WC_EDIT},
                             {1205, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, WC_EDIT},
                             {1206, WS_TABSTOP, WC_IPADDRESS}, {1207, WS_TABSTOP, WC_IPADDRESS},
                             {1208, BS_PUSHBUTTON | WS_TABSTOP}, {1209, BS_PUSHBUTTON | WS_TABSTOP}});
  RegisterPageTemplate(262);
  RegisterPageTemplate(263, {{1210, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, WC_EDIT},
                             {1211, BS_PUSHBUTTON | WS_TABSTOP}, {1212, BS_PUSHBUTTON | WS_TABSTOP}});
  // CBS_SORT keeps the combo box in alphabetical order, so an item's index need not match the
  // order in which it was added. The two edit boxes lack ES_AUTOHSCROLL and therefore take no more
  // text than fits their width.
  RegisterPageTemplate(209, {{1147, CBS_DROPDOWNLIST | CBS_SORT | WS_GROUP | WS_TABSTOP, WC_COMBOBOX},
                             {1163, WS_BORDER | WS_TABSTOP, WC_EDIT},
                             {1141, BS_PUSHBUTTON | WS_TABSTOP},
                             {1196, SS_LEFT, WC_STATIC}, {1197, SS_LEFT, WC_STATIC}, {1198, SS_LEFT, WC_STATIC},
                             {1164, WS_BORDER | WS_TABSTOP, WC_EDIT},
                             {1165, SS_LEFT, WC_STATIC}, {1189, SS_LEFT, WC_STATIC}});
  RegisterPageTemplate(IDD_INSTALLEX,
                       {{IDC_INSTALL_STATUS, SS_LEFT, u"Static"}, {IDC_INSTALL_PROGRESS, 0, PROGRESS_CLASS}});

  // From here on names are tied to classes. The name is the key by which a page is asked for, so
  // changing its spelling here breaks whatever asks for it.
  RegisterPageClass(u"MAIN_NORMAL", Make<CNormalDlg>);
  RegisterPageClass(u"MESSAGEBOX_DLG", Make<CMessageBoxDlg>);
  RegisterPageClass(u"SELECT_YES_NO", Make<CSelectYesNo>);
  RegisterPageClass(u"MAIN_NORMAL_CHECK", Make<CNormalCheckDlg>);
  RegisterPageClass(u"MAIN_NORMAL_RADIO", Make<CNormalRadioDlg>);
  RegisterPageClass(u"MAIN_FINISH", Make<CFinishDlg>);
  RegisterPageClass(u"MAIN_NOT_FOUND", Make<CNotFoundDlg>);
  RegisterPageClass(u"MAIN_NOT_FOUND_TYPICAL", Make<CNotFoundTypicalDlg>);
  RegisterPageClass(u"MAIN_START", Make<CMainStartDlg>);
  // The templates of the next two pages are registered by functions of their own, so their control
  // lists are not among those above.
  RegisterKALoginGuideTemplate();
  RegisterKAccountTemplate();
  RegisterPageClass(u"KA_LOGIN_GUIDE", Make<CKALoginGuideDlg>);
  RegisterPageClass(u"WEB_KACCOUNT", Make<CKAccountDlg>);
  // This name is answered by a special function instead of a Make of some page class.
  RegisterPageClass(u"ACCOUNT_WEB_BROWSER", RefuseWebBrowserPage);
  RegisterPageClass(u"MAIN_WELCOME", Make<CWelcomeDlg>);
  RegisterPageClass(u"MAIN_LICESE_AGREEMENT", Make<CLicenseDlg>);
  RegisterPageClass(u"MAIN_INTERNET_OPTION", Make<CInternetOptionDlg>);
  RegisterPageClass(u"MAIN_SEARCHING", Make<CSearchingDlg>);
  RegisterPageClass(u"MAIN_MANUAL_SEARCH", Make<CManualSearchDlg>);
  RegisterPageClass(u"MAIN_USB_CONNECT", Make<CUSBConnectDlg>);
  RegisterPageClass(u"MAIN_SNMP", Make<CSNMPDlg>);
  // Two text controls are all the waiting page's template holds.
  RegisterPageTemplate(IDD_WAIT_DLG, {{1001, SS_LEFT, u"Static"}, {1002, SS_LEFT, u"Static"}});
  RegisterPageClass(u"MAIN_WAIT", Make<CWaitDlg>);
  // Styles shared by the four templates that follow; a change here reaches all the controls built
  // from them.
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  // Report view without a header, one selected row at most. This is the list that
  // pages::InitStateList completes with its column and icons.
  constexpr DWORD kStateList = LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | WS_BORDER;
  // ES_PASSWORD is added for 1180 alone, so its characters are shown masked while 1179 stays
  // readable.
  RegisterPageTemplate(225, {{1179, kEdit, u"Edit"}, {1180, kEdit | ES_PASSWORD, u"Edit"}, {1183, SS_LEFT, u"Static"},
                             {1141, kButton}, {1143, kButton}});
  // Shares the IDs 1169, 1171, 1184 and 1185 with template 228, which adds a progress bar and has
  // no radio buttons.
  RegisterPageTemplate(211, {{1171, SS_LEFT, u"Static"}, {1169, kStateList, u"SysListView32"},
                             {1186, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}, {1187, BS_AUTORADIOBUTTON},
                             {1141, kButton}, {1143, kButton}, {1184, SS_LEFT, u"Static"}, {1185, SS_LEFT, u"Static"},
                             {1142, kButton}});
  RegisterPageTemplate(228, {{1171, SS_LEFT, u"Static"}, {1169, kStateList, u"SysListView32"},
                             {1192, 0, u"msctls_progress32"}, {1141, kButton}, {1184, SS_LEFT, u"Static"},
                             {1185, SS_LEFT, u"Static"}, {1142, kButton}});
  // The Tab key follows the order of the list, not of the IDs: 1203 stands last and is reached
  // after 1205.
  RegisterPageTemplate(229, {{1199, kEdit, u"Edit"}, {1200, kEdit, u"Edit"}, {1201, kEdit, u"Edit"},
                             {1202, kEdit, u"Edit"}, {1204, kEdit, u"Edit"}, {1205, kEdit, u"Edit"},
                             {1203, kEdit, u"Edit"}});
  RegisterPageClass(u"ACTIVATE_PLV", Make<CActivatePLVDlg>);
  RegisterPageClass(u"INSTALL_ACTIVATE_PLV", Make<CInstallAndActivatePlvDlg>);
  RegisterPageClass(u"MAC_ADDRESS_CONNECT_DIALOG", Make<CMacAddressConnectDlg>);
  // The printer login page is run by name on the thread that needs it, never by the flow.
  CPLVPrinter::SetLoginPage(RunPrinterLoginPageForCheck);
  // The frame comes first, so the picture and the details lie above it.
  RegisterPageTemplate(IDD_SELECT_PRINTER_DLG,
                       {{IDC_SELECT_RECT, SS_LEFT | WS_BORDER, u"Static"},
                        {IDC_SELECT_LIST, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER,
                         u"SysListView32"},
                        {IDC_SELECT_SEARCH_AGAIN, BS_PUSHBUTTON | WS_TABSTOP},
                        {IDC_SELECT_DIRECT, BS_PUSHBUTTON | WS_TABSTOP},
                        {IDC_SELECT_STOP, BS_PUSHBUTTON | WS_TABSTOP},
                        {IDC_SELECT_SEARCHING, SS_LEFT, u"Static"},
                        {IDC_SELECT_FOUND, SS_LEFT, u"Static"},
                        {IDC_SELECT_PRINT_INFO, SS_LEFT, u"Static"},
                        {IDC_SELECT_NOT_FOUND, SS_LEFT, u"Static"},
                        {IDC_SELECT_ANIMATION, SS_LEFT, u"Static"},
                        {IDC_SELECT_PRINTER_IMG, SS_LEFT, u"Static"},
                        {IDC_SELECT_FILTER, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, u"Edit"}});
  // The list in this page's template has LVS_SHOWSELALWAYS, so the chosen printer stays marked
  // while the focus is in the filter box or on a button.
  RegisterPageClass(u"MAIN_SELECT_PRINTER", Make<CSelectPrinterKW3Dlg>);
  RegisterPageClass(u"VERIFY_IDENTITY", Make<CVerifyIdentityDlg>);
  // Its template, with the status text and the progress bar, is registered further up under
  // IDD_INSTALLEX.
  RegisterPageClass(u"MAIN_INSTALLEX", Make<CInstallExDlg>);
}
