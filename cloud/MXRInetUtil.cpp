/*
 * Sends an HTTP request through WinINet and masks secret JSON members in text meant for the log.
 * Open splits the URL and makes the session, connection and request handles. AddHeader and Send
 * use the request handle, so they need an Open that succeeded. Close releases the handles and also
 * runs from the destructor. The masking is a flat scan over the text, built from small helpers
 * that each take an index and return the one where the scan goes on.
 */
#include "cloud/MXRInetUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "foundation/log/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/text.h"

namespace {

// Sizes in characters of the buffers Open gives to InternetCrackUrlW. A URL part that does not fit
// makes the split fail, and Open returns false.
constexpr DWORD kSchemeSize = 260;
constexpr DWORD kHostSize = 260;
constexpr DWORD kUserSize = 260;
constexpr DWORD kPasswordSize = 260;
constexpr DWORD kExtraSize = 260;
constexpr DWORD kPathSize = 1040;

// FormatMessage's own error when a number has no text.
constexpr DWORD kErrorMessageNotFound = 317;

// Compared exactly, case included, so each spelling in use needs its own entry, as accessToken and
// access_token have.
constexpr const char* kSecretMembers[] = {"pinCode",       "korvaneAccessToken", "accessToken", "access_token",
                                          "refresh_token", "refreshToken",       "password"};
constexpr std::string_view kMask = "********";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns the text's size when only blanks are left, so callers check the index before they read
// at it.
std::size_t SkipBlanks(const std::string& text, std::size_t p) {
  while (p < text.size() && IsBlank(text[p])) ++p;
  return p;
}

// Past the closing quote of the string whose opening quote is at p (the
// text's end when it is not closed).
std::size_t StringEnd(const std::string& text, std::size_t p) {
  // The character after a backslash is stepped over, so an escaped quote does not end the string.
  // In "a\"b" with the opening quote at 0, the quote at 3 is skipped and the one at 5 ends it,
  // giving 6.
  for (++p; p < text.size(); ++p) {
    if (text[p] == '\\') ++p;
    else if (text[p] == '"') return p + 1;
  }
  return text.size();
}

// Gives -1 for anything but a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string's body with its escapes resolved, as UTF-8.
std::string Unescape(std::string_view body) {
  std::u16string out;
  std::size_t plain = 0;
  auto flush = [&](std::size_t to) { out += plat::Utf8ToUtf16(std::string(body.substr(plain, to - plain))); };
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and stays as plain text.
    if (body[i] != '\\' || i + 1 >= body.size()) continue;
    flush(i);
    const char e = body[i + 1];
    std::size_t used = 2;
    switch (e) {
      case 'b': out += u'\b'; break;
      case 'f': out += u'\f'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'u': {
        char16_t unit = 0;
        // Four digits must follow the u. If one is missing or wrong, only the backslash is
        // dropped, and the u and what follows stay as text.
        bool ok = i + 6 <= body.size();
        for (std::size_t k = 2; ok && k < 6; ++k) {
          const int d = HexDigit(body[i + k]);
          ok = d >= 0;
          unit = static_cast<char16_t>(unit * 16 + (d < 0 ? 0 : d));
        }
        if (ok) {
          // Appended as a UTF-16 unit, so a surrogate pair written as two escapes joins up before
          // the conversion to UTF-8.
          out += unit;
          used = 6;
        } else {
          out += u'u';
        }
        break;
      }
      // Covers the quote, the backslash and the slash. An unknown escape also yields its own
      // character.
      default: out += static_cast<char16_t>(static_cast<unsigned char>(e)); break;
    }
    // The loop's own increment adds the last step. With i = 4 and six characters used, i becomes 9
    // and plain 10.
    i += used - 1;
    plain = i + 1;
  }
  flush(body.size());
  return plat::Utf16ToUtf8(out);
}

bool IsSecretName(const std::string& name) {
  for (const char* secret : kSecretMembers)
    if (name == secret) return true;
  return false;
}

// Past the object or array opening at p, strings inside skipped.
std::size_t NestedEnd(const std::string& text, std::size_t p) {
  // Braces and brackets share one count. For {"a":[1]} it runs 1, 2, 1, 0 and the result is 9, the
  // text's length.
  int depth = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      p = StringEnd(text, p);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return p + 1;
    ++p;
  }
  // An object that is never closed reaches to the end, so a cut-off text is masked in full from
  // there.
  return text.size();
}

// Masks the value at p in place: a string's body, each element of an array,
// a whole object, a number or word. Returns the index past the masked value.
std::size_t MaskValue(std::string& text, std::size_t p) {
  // The caller makes sure that p lies inside the text. The text grows or shrinks here, so indexes
  // taken before the call no longer hold behind p.
  const char c = text[p];
  if (c == '"') {
    const std::size_t end = StringEnd(text, p);
    // A single quote at the end of the text gives end = p + 1, and the opening quote must not be
    // taken for the closing one.
    const bool closed = end > p + 1 && text[end - 1] == '"' && end - 1 > p;
    const std::size_t body_end = closed ? end - 1 : end;
    text.replace(p + 1, body_end - (p + 1), kMask);
    // Counted from the mask, not from the old end. For "abc" at 0 the three letters become eight
    // asterisks and the result is 0 + 1 + 8 + 1 = 10.
    return p + 1 + kMask.size() + (closed ? 1 : 0);
  }
  if (c == '[') {
    // Elements are masked by recursion, so nested arrays are covered too. The size is read anew on
    // each pass because every element may change the length.
    std::size_t q = SkipBlanks(text, p + 1);
    while (q < text.size() && text[q] != ']') {
      q = SkipBlanks(text, MaskValue(text, q));
      if (q < text.size() && text[q] == ',') q = SkipBlanks(text, q + 1);
      else break;
    }
    return q < text.size() && text[q] == ']' ? q + 1 : q;
  }
  std::size_t end = p;
  if (c == '{') {
    // The whole object gives way to a bare mask without quotes, so the result is text for a log
    // and no longer valid JSON.
    end = NestedEnd(text, p);
  } else {
    while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' && !IsBlank(text[end]))
      ++end;
    if (end == p) return p + 1;  // no value here: go on after it
  }
  text.replace(p, end - p, kMask);
  return p + kMask.size();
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
  // A scan of the tokens rather than a parse: text that does not parse is
  // masked as well.
  std::string masked = strText;
  // A string counts as a member name only when a colon follows it. Since nesting is ignored, a
  // secret member is found at any depth, also inside an object with a harmless name.
  std::size_t p = 0;
  while (p < masked.size()) {
    if (masked[p] != '"') {
      ++p;
      continue;
    }
    const std::size_t end = StringEnd(masked, p);
    const std::size_t body_end = end > p + 1 && masked[end - 1] == '"' ? end - 1 : end;
    std::size_t q = SkipBlanks(masked, end);
    if (q < masked.size() && masked[q] == ':' && IsSecretName(Unescape(std::string_view(masked).substr(p + 1, body_end - p - 1)))) {
      q = SkipBlanks(masked, q + 1);
      // Goes on behind the masked value, so the mask itself is not scanned again.
      p = q < masked.size() ? MaskValue(masked, q) : q;
      continue;
    }
    p = end;
  }
  return masked;
}

// The handles start at zero, which lets Close run on an object that was never opened.
MXRInetUtil::MXRInetUtil()
    : m_strUserAgent(MXR_USER_AGENT), m_hSession(0), m_hConnect(0), m_hRequest(0), m_nStatusCode(0), m_dwLastError(0) {}

MXRInetUtil::~MXRInetUtil() { Close(); }

std::string MXRInetUtil::MakeHeaderName(const std::string& strName) { return strName + ": "; }

void MXRInetUtil::WriteDebugOutput(const std::u16string& strText) {
  // Each message stands on its own line, as a debugger lists them.
  std::string text = plat::Utf16ToUtf8(strText) + "\n";
  // Written by length and not as a format string, so percent signs in a message come out as they
  // are.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// When a later step fails, the handles already made stay in the members until Close. Call Close
// before opening again on the same object, as the members are simply overwritten.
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

  // The port comes from the split URL, which supplies the scheme's default when none is written.
  m_hConnect = InternetConnectW(m_hSession, szHost, parts.nPort, szUser, szPassword, INTERNET_SERVICE_HTTP, 0, 0);
  if (!m_hConnect) {
    m_dwLastError = GetLastError();
    return false;
  }

  // The split puts the query in its own buffer, while the request takes path and query as one.
  // From /done?x=1 come "/done" and "?x=1", and without the second the query would be lost.
  std::u16string object =
      std::u16string(plat::BufferView(szPath, kPathSize)) + std::u16string(plat::BufferView(szExtra, kExtraSize));

  // INTERNET_FLAG_SECURE is what turns on TLS. The https port alone would not do it.
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS
                    ? INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS
                    : INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  // WinINet reads this list up to the null pointer.
  const WCHAR* accept[] = {u"*/*", nullptr};
  m_hRequest = HttpOpenRequestW(m_hConnect, ToWideString(m_strMethod).c_str(), object.c_str(), nullptr, nullptr,
                                accept, flags, 1);
  if (!m_hRequest) {
    m_dwLastError = GetLastError();
    return false;
  }
  // If the redirect policy cannot be set, Open fails, so the request is not sent under another
  // one.
  if (!plat::net::SetRedirectPolicy(m_hRequest, plat::net::RedirectPolicy::SameOrigin)) return false;
  return true;
}

void MXRInetUtil::AddHeader(const std::string& strName, const std::string& strValue) {
  std::string line = MakeHeaderName(strName) + strValue;
  // The two flags together set a header: an existing value is replaced and a missing header is
  // added.
  HttpAddRequestHeadersA(m_hRequest, line.c_str(), static_cast<DWORD>(line.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
}

void MXRInetUtil::SetContentType(const std::string& strValue) { AddHeader("Content-Type", strValue); }

bool MXRInetUtil::Send(const std::string& strBody, int& nStatus, std::string& strReply) {
  // Cleared first, so a failed send reports status 0. The reply is appended to strReply, which the
  // caller should pass in empty. True means that an answer came, whatever its status, 404 or 500
  // included.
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
  // This length is in bytes, not characters: five of two bytes make 10.
  DWORD length = sizeof szStatus;
  if (HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE, szStatus, &length, nullptr)) {
    std::string digits = plat::Utf16ToUtf8(plat::BufferView(szStatus, 5));
    m_nStatusCode = std::atoi(digits.c_str());
  }
  nStatus = m_nStatusCode;
  DebugPrint(u"[MXR][MXRInetUtil] HTTP return status code(%d)", m_nStatusCode);

  // Each pass asks how much is waiting and reads at most that. Zero available bytes mark the end
  // of the reply, and only the bytes really read are appended.
  DWORD available = 0;
  while (InternetQueryDataAvailable(m_hRequest, &available, 0, 0) && available > 0) {
    std::string block(available, '\0');
    DWORD read = 0;
    if (!InternetReadFile(m_hRequest, block.data(), available, &read) || read == 0) break;
    strReply.append(block.data(), read);
  }
  return true;
}

// Released from the request up to the session, each before the handle it was made from. Setting
// them to zero makes a second call harmless, such as the destructor's after an explicit Close.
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
  // Without a text for the code, the trace line carries both numbers, the lookup's own error and
  // the code that was asked for.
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
