// CVerifyIdentityDlg ("VERIFY_IDENTITY"): the user proves the phone number
// the cloud service knows them by. Request asks the service for a PIN on a
// worker thread and starts a 30-minute countdown; Next verifies the typed
// PIN. With a verified user already held by the PC agent the page is filled
// from the agent's data and needs no PIN. At the end it checks the printer
// quota. Results: 400 the agent's user is used, 300 the quota is reached and
// the user goes on, 500 register-only and the user declined, 0 verified.
//
// The worker touches only its job record and the cloud request object and
// reports by posting to the page; the page joins it before it moves on or
// goes, and ignores a report of an earlier job.
#pragma once

#include <thread>
#include <vector>

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// Posted by the PIN worker; lParam carries the job's serial.
inline constexpr UINT WM_USER_PIN_SENT = WM_USER + 1035;
// wParam a cloud result code; lParam the job's serial.
inline constexpr UINT WM_USER_ERROR = WM_USER + 1045;

struct COUNTRY_CODE_ITEM {
  WCHAR szDisplay[1024];  // "%s (+%s)" of name and calling code
  WCHAR szCode[4];        // calling code, 3 characters
  WCHAR szISOCode[255];
  WCHAR szName[1023];
};

struct PIN_REQUEST_JOB {
  WCHAR szCountryCode[4];
  WCHAR szCountryAbbr[255];
  WCHAR szPhoneNumber[45];  // 44 characters
  HWND hOwner;
  BYTE bSMS;
  LPARAM nSerial;
};

struct PIN_CHECK_JOB {
  WCHAR szPIN[256];  // 255 characters
  HWND hOwner;
  LPARAM nSerial;
};

class CVerifyIdentityDlg : public CKW3Dlg {
 public:
  static constexpr UINT_PTR kCountdownTimer = 3333;
  static constexpr int kPhoneLimit = 44;
  static constexpr int kPinLimit = 6;

  explicit CVerifyIdentityDlg(HWND hParent);
  ~CVerifyIdentityDlg() override;

  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  void OnBnClickedBtnRequest();
  // The worker's body: 0, 87 for a job without calling code or phone, or the
  // cloud code it posted.
  static DWORD ProcGetPINNumber(PIN_REQUEST_JOB job);
  LRESULT OnUserPINSent(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserError(WPARAM wParam, LPARAM lParam);
  DWORD VerifyPINNumber(PIN_CHECK_JOB& job);
  void UpdateControls();
  void OnPhoneOrCountryChange();
  void OnPinChange();
  bool IsSupportVersion();
  void LoadCountryList();
  void InitCombo();
  void LoadUserInfoFromAgent();
  void StopCountdown();

  // Texts of the page (SetStaticControls).
  WCHAR m_szTimeOut[4096];
  WCHAR m_szCommonWait[1024];
  WCHAR m_szConnection[1024];
  WCHAR m_szVerifyFail[1024];
  WCHAR m_szPinMismatch[4096];
  WCHAR m_szMaxPrinters[4096];
  WCHAR m_szNotAvailable[1024];
  WCHAR m_szRegisterOnlyComplete[4096];
  WCHAR m_szPhoneRegister[4096];
  WCHAR m_szEnterPhone[1024];
  WCHAR m_szSelectCountry[1024];

  CKW3Button m_btnRequest;
  CKW3Static m_stcTimeout;
  CKW3Image m_imgTimeout;

  std::vector<COUNTRY_CODE_ITEM> m_Countries;
  PIN_REQUEST_JOB m_RequestJob;
  PIN_CHECK_JOB m_CheckJob;

  BYTE m_bRegisterOnly;
  BYTE m_bKnownUser;
  BYTE m_bPINRequested;
  BYTE m_bUnchanged;
  BYTE m_bSentBefore;
  BYTE m_bRequesting;  // a PIN request's worker has not reported yet
  WCHAR m_szLastPhone[1024];
  int m_nLastCountry;
  int m_nMinutes;
  int m_nSeconds;
  BYTE m_bTimerOn;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  void OnTimer(UINT_PTR id) override;

 private:
  void StartCountdown();
  void ShowPinControls(bool show);
  void AskNext(bool enabled);
  // Waits for the PIN worker, if one ran.
  void JoinWorker();
  // The selected entry, or null.
  const COUNTRY_CODE_ITEM* SelectedEntry() const;
  std::u16string Text(int id) const;
  void Warn(const WCHAR* pszText);

  std::thread m_Worker;
  LPARAM m_nSerial;
};
