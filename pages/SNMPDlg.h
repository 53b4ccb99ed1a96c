// CSNMPDlg ("MAIN_SNMP"), run modally: the SNMP community name the device
// engine uses for every later query. OK stores it under the installing state
// and hands it to the engine; Cancel keeps what the engine had.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// The longest community the edit takes when Data.xml names none.
inline constexpr DWORD SNMP_DEFAULT_MAX_SIZE = 14;

class CSNMPDlg : public CKW3Dlg {
 public:
  explicit CSNMPDlg(HWND hParent);

  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD SetStaticControls() override;
  // The edit's text ("public" when empty) to the registry and the engine.
  void SetCommunityName();
  // "Community_Name", written as "public" when missing or empty, into the edit.
  void ShowCommunityName();

  WCHAR m_szCommunity[256];
  CKW3Button m_btnOK;
  CKW3Button m_btnCancel;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  // Sends the page "end_dialog" with that button.
  void EndWith(const WCHAR* pszButton);
};
