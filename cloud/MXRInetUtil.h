// MXRInetUtil: one HTTP(S) request of the cloud client and the account
// sign-in result, with the whole reply collected as text.
//
// A fresh object per request on the caller's stack: Open, AddHeader ...,
// Send (once), Close. No connection reuse, no retry, no time-out of its own
// (the net layer's defaults apply). The server certificate is always
// verified. A URL without "http://" or "https://" is refused by Open before
// anything is sent. A redirect is followed only to the same scheme, host and
// port; any other redirect reply is the request's reply, so the session
// headers (the access token among them) never reach another host.
//
// Narrow texts are UTF-8 (the ANSI code page of the layer). The "Send Data"
// log line shows the values of secret body members as asterisks.
#pragma once

#include <string>

#include "platform/base/format.h"
#include "platform/base/types.h"
#include "platform/net/net.h"

// The ANSI (0, CP_ACP) and UTF-8 (65001, CP_UTF8) code pages, both UTF-8 here.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Narrow text of the ANSI code page to wide text; null gives an empty string.
std::u16string ToWideString(const char* pszText);
std::u16string ToWideString(const std::string& strText);
// Wide text to narrow text of the given code page (CP_ACP or CP_UTF8).
std::string ToNarrowString(const std::u16string& strText, UINT nCodePage);

// A copy of the text with the values of its secret JSON members
// ("pinCode", "korvaneAccessToken", "accessToken", "access_token",
// "refresh_token") replaced by asterisks; works on text that does not parse.
std::string MaskSecretMembers(const std::string& strText);

// The user agent of every request.
inline constexpr const char* MXR_USER_AGENT = "Jakarta Commons-HttpClient/3.1";

class MXRInetUtil {
 public:
  MXRInetUtil();
  ~MXRInetUtil();
  MXRInetUtil(const MXRInetUtil&) = delete;
  MXRInetUtil& operator=(const MXRInetUtil&) = delete;

  // Splits the URL and opens the session, the connection and the request.
  bool Open(const std::string& strUrl, const std::string& strMethod);
  // One request header; a header of the same name is replaced.
  void AddHeader(const std::string& strName, const std::string& strValue);
  void SetContentType(const std::string& strValue);
  // Sends the body (none when empty). True when a status line came back; the
  // reply is then appended to strReply whatever the status is. On failure the
  // status is 0 and the reply stays as it was.
  bool Send(const std::string& strBody, int& nStatus, std::string& strReply);
  // Closes the request, the connection and the session, in this order.
  void Close();

  // Reports the text of a send error on the standard error stream and the debugger output.
  void PrintErrorMessage(DWORD dwError);
  // A formatted line to the debugger output (here the standard error stream), no line end added.
  template <class... A>
  static void DebugPrint(const WCHAR* pszFormat, const A&... args) {
    WriteDebugOutput(plat::Format(pszFormat ? pszFormat : u"", args...));
  }

  int GetStatusCode() const { return m_nStatusCode; }
  DWORD GetLastErrorCode() const { return m_dwLastError; }

 private:
  static std::string MakeHeaderName(const std::string& strName);
  static void WriteDebugOutput(const std::u16string& strText);

  std::string m_strMethod;
  std::string m_strUserAgent;
  HINTERNET m_hSession;
  HINTERNET m_hConnect;
  HINTERNET m_hRequest;
  int m_nStatusCode;
  DWORD m_dwLastError;
};
