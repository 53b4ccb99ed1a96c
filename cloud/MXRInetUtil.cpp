#include "cloud/MXRInetUtil.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/log/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/text.h"

namespace {

constexpr DWORD kSchemeSize = 260;
constexpr DWORD kHostSize = 260;
constexpr DWORD kUserSize = 260;
constexpr DWORD kPasswordSize = 260;
constexpr DWORD kExtraSize = 260;
constexpr DWORD kPathSize = 1040;

// FormatMessage's own error when a number has no text.
constexpr DWORD kErrorMessageNotFound = 317;

constexpr const char* kSecretMembers[] = {"pinCode", "korvaneAccessToken", "accessToken", "access_token",
                                          "refresh_token"};
constexpr const char* kMask = "********";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Masks every value of the member `name` in place.
void MaskMember(std::string& text, const std::string& name) {
  const std::string quoted = "\"" + name + "\"";
  std::size_t from = 0;
  while ((from = text.find(quoted, from)) != std::string::npos) {
    std::size_t p = from + quoted.size();
    from = p;
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || text[p] != ':') continue;
    ++p;
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) break;
    std::size_t start = p, end = p;
    if (text[p] == '"') {
      start = p + 1;
      end = start;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end, text.size());
    } else {
      while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' && !IsBlank(text[end]))
        ++end;
    }
    text.replace(start, end - start, kMask);
    from = start + std::char_traits<char>::length(kMask);
  }
}

}  // namespace

std::u16string ToWideString(const char* pszText) {
  if (!pszText) return {};
  return plat::Utf8ToUtf16(pszText);
}

std::u16string ToWideString(const std::string& strText) { return plat::Utf8ToUtf16(strText); }

std::string ToNarrowString(const std::u16string& strText, UINT nCodePage) {
  // Both code pages the client passes are UTF-8 on this layer.
  (void)nCodePage;
  return plat::Utf16ToUtf8(strText);
}

std::string MaskSecretMembers(const std::string& strText) {
  std::string masked = strText;
  for (const char* name : kSecretMembers) MaskMember(masked, name);
  return masked;
}

MXRInetUtil::MXRInetUtil()
    : m_strUserAgent(MXR_USER_AGENT), m_hSession(0), m_hConnect(0), m_hRequest(0), m_nStatusCode(0), m_dwLastError(0) {}

MXRInetUtil::~MXRInetUtil() { Close(); }

std::string MXRInetUtil::MakeHeaderName(const std::string& strName) { return strName + ": "; }

void MXRInetUtil::WriteDebugOutput(const std::u16string& strText) {
  // Each message stands on its own line, as a debugger lists them.
  std::string text = plat::Utf16ToUtf8(strText) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool MXRInetUtil::Open(const std::string& strUrl, const std::string& strMethod) {
  g_LogWriter.Write(u"Open Http method : [%s] Url : [%s]", ToWideString(strMethod), ToWideString(strUrl));
  m_strMethod = strMethod;

  std::u16string url = ToWideString(strUrl);
  WCHAR szScheme[kSchemeSize] = {}, szHost[kHostSize] = {}, szUser[kUserSize] = {}, szPassword[kPasswordSize] = {},
        szExtra[kExtraSize] = {}, szPath[kPathSize] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszScheme = szScheme;
  parts.dwSchemeLength = kSchemeSize;
  parts.lpszHostName = szHost;
  parts.dwHostNameLength = kHostSize;
  parts.lpszUserName = szUser;
  parts.dwUserNameLength = kUserSize;
  parts.lpszPassword = szPassword;
  parts.dwPasswordLength = kPasswordSize;
  parts.lpszUrlPath = szPath;
  parts.dwUrlPathLength = kPathSize;
  parts.lpszExtraInfo = szExtra;
  parts.dwExtraInfoLength = kExtraSize;
  // A URL that cannot be split (no http or https scheme among them) is never sent.
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    m_dwLastError = GetLastError();
    return false;
  }

  m_hSession = InternetOpenW(ToWideString(m_strUserAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hSession) return false;

  m_hConnect = InternetConnectW(m_hSession, szHost, parts.nPort, szUser, szPassword, INTERNET_SERVICE_HTTP, 0, 0);
  if (!m_hConnect) {
    m_dwLastError = GetLastError();
    return false;
  }

  std::u16string object =
      std::u16string(plat::BufferView(szPath, kPathSize)) + std::u16string(plat::BufferView(szExtra, kExtraSize));

  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS
                    ? INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS
                    : INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  const WCHAR* accept[] = {u"*/*", nullptr};
  m_hRequest = HttpOpenRequestW(m_hConnect, ToWideString(m_strMethod).c_str(), object.c_str(), nullptr, nullptr,
                                accept, flags, 1);
  if (!m_hRequest) {
    m_dwLastError = GetLastError();
    return false;
  }
  if (!plat::net::SetRedirectPolicy(m_hRequest, plat::net::RedirectPolicy::SameOrigin)) return false;
  return true;
}

void MXRInetUtil::AddHeader(const std::string& strName, const std::string& strValue) {
  std::string line = MakeHeaderName(strName) + strValue;
  HttpAddRequestHeadersA(m_hRequest, line.c_str(), static_cast<DWORD>(line.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
}

void MXRInetUtil::SetContentType(const std::string& strValue) { AddHeader("Content-Type", strValue); }

bool MXRInetUtil::Send(const std::string& strBody, int& nStatus, std::string& strReply) {
  nStatus = 0;
  g_LogWriter.Write(u"Send Data: [%s]", ToWideString(MaskSecretMembers(strBody)));

  BOOL sent = HttpSendRequestA(m_hRequest, nullptr, 0, strBody.empty() ? nullptr : strBody.data(),
                               static_cast<DWORD>(strBody.size()));
  WriteDebugOutput(u"[MXR][MXRInetUtil] HttpSendRequest... ");
  if (!sent) {
    m_dwLastError = GetLastError();
    PrintErrorMessage(m_dwLastError);
    return false;
  }

  WCHAR szStatus[5] = {};
  DWORD length = sizeof szStatus;
  if (HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE, szStatus, &length, nullptr)) {
    std::string digits = plat::Utf16ToUtf8(plat::BufferView(szStatus, 5));
    m_nStatusCode = std::atoi(digits.c_str());
  }
  nStatus = m_nStatusCode;
  DebugPrint(u"[MXR][MXRInetUtil] HTTP return status code(%d)", m_nStatusCode);

  DWORD available = 0;
  while (InternetQueryDataAvailable(m_hRequest, &available, 0, 0) && available > 0) {
    std::string block(available, '\0');
    DWORD read = 0;
    if (!InternetReadFile(m_hRequest, block.data(), available, &read) || read == 0) break;
    strReply.append(block.data(), read);
  }
  return true;
}

void MXRInetUtil::Close() {
  if (m_hRequest) {
    InternetCloseHandle(m_hRequest);
    m_hRequest = 0;
  }
  if (m_hConnect) {
    InternetCloseHandle(m_hConnect);
    m_hConnect = 0;
  }
  if (m_hSession) {
    InternetCloseHandle(m_hSession);
    m_hSession = 0;
  }
}

void MXRInetUtil::PrintErrorMessage(DWORD dwError) {
  auto text = plat::ErrorText(dwError);
  if (text) {
    std::u16string line = plat::Format(u"%ws: %ws\n", u"HttpSendRequestA", *text);
    std::string narrow = plat::Utf16ToUtf8(line);
    std::fwrite(narrow.data(), 1, narrow.size(), stderr);
    DebugPrint(u"[MXR][MXRInetUtil][errorcode=%d] %ws: %ws", dwError, u"HttpSendRequestA", *text);
  } else {
    DebugPrint(u"[MXR][MXRInetUtil] Error %d while formatting message for %d in %ws", kErrorMessageNotFound, dwError,
               u"HttpSendRequestA");
  }
}
