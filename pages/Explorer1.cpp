/*
 * Passes a page's calls to the platform browser control and the control's events back to the page.
 * Attach sets the control and the sink, Detach clears both; without a control the calls do nothing
 * or give FALSE, and without a sink the events are dropped.
 */
#include "pages/Explorer1.h"

#include "platform/ui/ui.h"

// Otherwise the control would keep a pointer to a dead object.
CExplorer1::~CExplorer1() { Detach(); }

BOOL CExplorer1::Attach(HWND hControl, CExplorer1Events* pSink) {
  // Leaves the previous control first; if the new one is refused, this object stays empty.
  Detach();
  if (!plat::browser::SetEvents(hControl, this)) return FALSE;
  m_hWnd = hControl;
  m_pSink = pSink;
  return TRUE;
}

void CExplorer1::Detach() {
  // The dialog may already have destroyed the control.
  if (m_hWnd && ::IsWindow(m_hWnd)) (void)plat::browser::SetEvents(m_hWnd, nullptr);
  m_hWnd = 0;
  m_pSink = nullptr;
}

BOOL CExplorer1::Navigate(const WCHAR* pszURL, DWORD dwFlags, const WCHAR* pszTargetFrameName,
                          const std::string& strPostData, const WCHAR* pszHeaders) {
  if (!m_hWnd) return FALSE;
  plat::browser::NavigateArgs args;
  // A null pointer must become an empty text, since a string cannot be built from null.
  args.url = pszURL ? pszURL : u"";
  args.flags = dwFlags;
  args.target = pszTargetFrameName ? pszTargetFrameName : u"";
  args.post_data = strPostData;
  args.headers = pszHeaders ? pszHeaders : u"";
  return plat::browser::Navigate(m_hWnd, args);
}

void CExplorer1::put_Silent(bool bSilent) {
  if (m_hWnd) (void)plat::browser::SetSilent(m_hWnd, bSilent);
}

bool CExplorer1::get_Silent() const { return m_hWnd && plat::browser::GetSilent(m_hWnd); }

void CExplorer1::BeforeNavigate2(const plat::browser::NavigateArgs& args, bool& cancel) {
  if (m_pSink)
    m_pSink->OnBeforeNavigate2(args.url.c_str(), args.flags, args.target.c_str(), args.post_data,
                               args.headers.c_str(), cancel);
}

void CExplorer1::NavigateComplete2(const std::u16string& url) {
  if (m_pSink) m_pSink->OnNavigateComplete2(url.c_str());
}

void CExplorer1::NavigateError(const std::u16string& url, DWORD error) {
  if (m_pSink) m_pSink->OnNavigateError(url.c_str(), error);
}
