// Dialog templates and the dialog manager.
//
// Templates are C++ tables registered by number: the dialog's style,
// extended style, size in dialog units (the client area), caption, font, and
// its controls (class, id, text, style, extended style, rectangle in dialog
// units), created in order as children, so the list order is the tab order
// and the painting order. Dialog units convert to pixels from the template
// font's average character width and height, as Win32 does (x * cx / 4,
// y * cy / 8). A DS_CONTROL template makes a child dialog that takes part in
// its parent dialog's keyboard handling (it gets WS_EX_CONTROLPARENT).
//
// IsDialogMessage handles the keyboard for the dialog that contains the
// message's window; a DS_CONTROL child dialog hands it to the outermost
// dialog of its chain of control parents:
// - Tab and Shift+Tab move the focus over the visible, enabled controls with
//   WS_TABSTOP, entering WS_EX_CONTROLPARENT children, in creation order;
// - the arrow keys move within a group (WS_GROUP starts one); a radio button
//   reached this way is clicked (BM_CLICK);
// - Enter sends WM_COMMAND (BN_CLICKED) of the focused push button, else of
//   the default button (DM_GETDEFID), else of IDOK, to that dialog; a disabled
//   button of that id takes nothing;
// - Esc sends WM_COMMAND IDCANCEL.
// A control keeps a key it claims through WM_GETDLGCODE (DLGC_WANTALLKEYS,
// DLGC_WANTTAB, DLGC_WANTARROWS, DLGC_WANTMESSAGE). Every other message of the
// dialog's windows is translated and dispatched; the result is then TRUE.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace plat::ui {

struct DialogItem {
  std::u16string class_name;  // "BUTTON", "STATIC", "EDIT", or any registered class
  int id = 0;
  std::u16string text;
  DWORD style = WS_VISIBLE;   // WS_CHILD is added
  DWORD exstyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  DWORD exstyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units; the client area
  std::u16string caption;
  std::u16string font_face = u"MS Shell Dlg";
  int font_points = 8;
  std::vector<DialogItem> items;
};

// Registers (or replaces) a template under its number, for the whole process.
void RegisterDialogTemplate(UINT id, DialogTemplate tmpl);
// The template of a number, or nullptr.
const DialogTemplate* FindDialogTemplate(UINT id);
// Dialog base units (average character width, character height) of a font.
SIZE DialogBaseUnits(std::u16string_view face, int points);

// Creates the dialog window of a template and its controls on the calling
// thread, hidden, with its font set (WM_SETFONT to it and each control); no
// WM_INITDIALOG. A control that cannot be made fails the whole creation.
// 0 with the error (ERROR_RESOURCE_NAME_NOT_FOUND for an unknown number).
HWND CreateFromTemplate(UINT id, HWND parent, bool modal);
// Sends WM_INITDIALOG with the first tab stop control; when the answer is
// TRUE, gives the focus to that control. Returns the answer.
LRESULT InitDialog(HWND dialog);

}  // namespace plat::ui

BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND dialog, MSG* msg) { return IsDialogMessageW(dialog, msg); }
// The next (or previous) visible, enabled WS_TABSTOP control after `control`
// in the dialog, entering WS_EX_CONTROLPARENT children, wrapping around.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of the control's group.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Converts a rectangle of dialog units of the dialog's template font to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);
