// CManualSearchDlg ("MAIN_MANUAL_SEARCH"): the user names one printer by IP
// address or host name, by the UNC path of a printer share, or a range of
// IP addresses. On Next a single printer is looked up at once and selected
// (result 1), a range is stored for the searching page (result 100); a
// failed look-up or a bad range keeps the page with its message.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// The range the searching page takes at most, in addresses.
inline constexpr DWORD MANUAL_RANGE_MAX_ADDRESSES = 65536;

class CManualSearchDlg : public CKW3Dlg {
 public:
  explicit CManualSearchDlg(HWND hParent);

  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  // Forward: the look-up or the range: 0 moves on; 3 or 13 keep the page.
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  // Looks up one printer by the text (I/O type 3 address, 7 share) and
  // selects it: 0 (result 1), or 3 after MSG_IP_ERROR.
  DWORD SearchPrinter(const WCHAR* pszText, int nIOType);
  // Reads the radio group and the two edits.
  void ReadControls();
  // Enables the current mode's controls and Next.
  void SetModeControls();

  int m_nMode;
  WCHAR m_szAddress[261];
  WCHAR m_szUNCPath[261];
  bool m_bSearchNetwork;
  bool m_bAllowShareBrowser;
  WCHAR m_szMsgIPError[1024];
  WCHAR m_szMsgRangeTooLarge[4096];
  WCHAR m_szMsgRangeInputIP[4096];
  CKW3Button m_btnSearchNetwork;
  CKW3Button m_btnSearchUNC;

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  // Next follows `enabled` (request 7, codes 0 and 1).
  void EnableNext(bool enabled);
  void OnUNCChanged();
  // Mode 1: the stored range, or 13.
  DWORD EndRange();
  bool m_bCuttingUNC;
};
