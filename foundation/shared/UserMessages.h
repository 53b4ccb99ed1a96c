// Window messages that several subsystems pass, all numbered from WM_USER,
// and the request types of WM_USER_WIZARD. Page-private messages stay with
// their pages.
#pragma once

#include "platform/ui/messages.h"

inline constexpr UINT WM_USER_ACTIVATE = WM_USER + 1000;
inline constexpr UINT WM_USER_END_PAGE = WM_USER + 1003;
inline constexpr UINT WM_USER_PROGRESS = WM_USER + 1004;
// wParam the sender (the wizard 0, controls 6), lParam a __COMMAND_INFO.
inline constexpr UINT WM_USER_COMMAND = WM_USER + 1005;
inline constexpr UINT WM_PROCESS_COMMAND = WM_USER + 1006;
inline constexpr UINT WM_USER_SET_RESULT = WM_USER + 1008;
inline constexpr UINT WM_SET_SIZE = WM_USER + 1010;
inline constexpr UINT WM_USER_RESIZE = WM_USER + 1015;
inline constexpr UINT WM_USER_NAVIGATION = WM_USER + 1016;
// From an installation thread to its page: wParam 0 started, 2 done (lParam 1 success), 3 error.
inline constexpr UINT WM_USER_INSTALL = WM_USER + 1017;
// wParam: 0 asked, 1 confirmed, 2 declined (to a page), 3 shut down (to the wizard).
inline constexpr UINT WM_USER_CANCEL = WM_USER + 1019;
inline constexpr UINT WM_USER_HISTORY = WM_USER + 1021;
inline constexpr UINT WM_USER_REFRESH_PAGE = WM_USER + 1022;
// wParam: 0 device connected, 1 device disconnected, 2 Enter key.
inline constexpr UINT WM_USER_EVENT = WM_USER + 1023;
// wParam the code (0 begin, 1 step, 2 succeeded, 3 failed, 4 size learned), lParam the amount.
inline constexpr UINT WM_USER_DOWNLOAD = WM_USER + 1039;
// wParam the key of a printer of the printer list.
inline constexpr UINT WM_USER_PRINTER_FOUND = WM_USER + 1041;
// wParam a request type below, lParam a __COMMAND_INFO (a navigation code for WIZARD_NAVIGATION).
inline constexpr UINT WM_USER_WIZARD = WM_USER + 4115;

// Request types of WM_USER_WIZARD.
inline constexpr WPARAM WIZARD_START = 0;
inline constexpr WPARAM WIZARD_OPEN_DLG = 1;
inline constexpr WPARAM WIZARD_CANCEL = 2;
inline constexpr WPARAM WIZARD_DO_MODAL = 4;
inline constexpr WPARAM WIZARD_SHOW_INIT_DLG = 5;
inline constexpr WPARAM WIZARD_HIDE_INIT_DLG = 6;
inline constexpr WPARAM WIZARD_NAVIGATION = 7;
inline constexpr WPARAM WIZARD_SET_HISTORY = 8;
inline constexpr WPARAM WIZARD_UPDATE_HISTORY = 9;
inline constexpr WPARAM WIZARD_SET_HISTORY_SECTION = 11;
inline constexpr WPARAM WIZARD_STOP_PNP_THREAD = 12;
inline constexpr WPARAM WIZARD_NAVI_INFO = 13;
