// CExplorer1: a page's handle on the embedded browser control of its dialog
// template. It makes the two calls the pages use (Navigate and the Silent
// property) and hands the two events they take (BeforeNavigate2 and
// NavigateComplete2) to the page, on the page's own thread, while the
// control's load waits for the answer.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/browser/browser.h"

// What a page hears of its browser.
class CExplorer1Events {
 public:
  virtual ~CExplorer1Events() = default;
  virtual void OnBeforeNavigate2(const WCHAR* pszURL, DWORD dwFlags, const WCHAR* pszTargetFrameName,
                                 const std::string& strPostData, const WCHAR* pszHeaders, bool& bCancel) = 0;
  virtual void OnNavigateComplete2(const WCHAR* pszURL) = 0;
  // A navigation that reached no page; the control shows why.
  virtual void OnNavigateError(const WCHAR* pszURL, DWORD dwError) = 0;
};

class CExplorer1 : private plat::browser::Events {
 public:
  CExplorer1() = default;
  ~CExplorer1() override;
  CExplorer1(const CExplorer1&) = delete;
  CExplorer1& operator=(const CExplorer1&) = delete;

  // Takes the control the template made and sends its events to pSink:
  // FALSE when the window is not a browser control.
  BOOL Attach(HWND hControl, CExplorer1Events* pSink);
  // No more events; the control stays with its dialog.
  void Detach();
  HWND GetSafeHwnd() const { return m_hWnd; }

  // FALSE without a control or for an address that is not http(s).
  BOOL Navigate(const WCHAR* pszURL, DWORD dwFlags, const WCHAR* pszTargetFrameName, const std::string& strPostData,
                const WCHAR* pszHeaders);
  void put_Silent(bool bSilent);
  bool get_Silent() const;

 private:
  void BeforeNavigate2(const plat::browser::NavigateArgs& args, bool& cancel) override;
  void NavigateComplete2(const std::u16string& url) override;
  void NavigateError(const std::u16string& url, DWORD error) override;

  HWND m_hWnd = 0;
  CExplorer1Events* m_pSink = nullptr;
};
