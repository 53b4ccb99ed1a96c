/*
 * Downloads web files to disk and sends form, PUT, GET and file-upload requests to a printer
 * through WinINet. A download opens its request, checks the status and streams the body to the
 * target while posting progress to a window. Another thread can stop it: Cancel sets the caller's
 * flag and closes the request listed under that flag, so a waiting call fails and is reported as
 * cancelled. The printer requests share the same steps for opening, sending and reading, and one
 * object closes their handles. A 302 is repeated at most once, by a recursive call that has
 * following switched off.
 */
#include "foundation/http/HttpDownloader.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/fileop/FileOperation.h"
#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace {

// Appears in both the Content-Type header and the multipart body, which must agree. It must not
// occur in the uploaded data, or the receiver would end the part early.
constexpr const char* kBoundary = "AgentKitFormBoundaryE19zNvXGzXaLvS5C";
constexpr DWORD kPrinterFlags = 0x4400100;   // no cache write, keep connection, no-cache pragma
// Differs from kPrinterFlags in the single bit 0x200000 and is chosen when the caller does not
// want automatic redirects.
constexpr DWORD kNoRedirectFlags = 0x4600100;

bool Empty(const WCHAR* s) { return !s || !*s; }

// Another thread sets the flag while the download runs.
bool Cancelled(int* cancel) { return cancel && std::atomic_ref<int>(*cancel).load(std::memory_order_acquire) != 0; }

// The requests of the downloads running with a cancel flag, for Cancel.
struct ActiveDownload {
  // The flag's address identifies the download, so a flag should serve one download at a time. A
  // second one with the same flag would take over the entry.
  int* cancel;
  // Becomes 0 once Cancel has closed the handle.
  HINTERNET request;
};
// Guards the list and is held while Cancel closes a handle, so Untrack cannot finish in the middle
// of that.
std::mutex g_activeLock;
std::vector<ActiveDownload> g_active;

// A download that falls back to a second request replaces its entry instead of adding another.
// Failed opens are not recorded, and a download without a flag cannot be cancelled, so it needs no
// entry.
void Track(int* cancel, HINTERNET request) {
  if (!cancel || !request) return;
  std::lock_guard lock(g_activeLock);
  for (auto& d : g_active)
    if (d.cancel == cancel) {
      d.request = request;
      return;
    }
  g_active.push_back({cancel, request});
}

// Must run before the downloader closes its own request; otherwise Cancel could still find and
// close a handle that is already gone.
void Untrack(int* cancel) {
  if (!cancel) return;
  std::lock_guard lock(g_activeLock);
  std::erase_if(g_active, [cancel](const ActiveDownload& d) { return d.cancel == cancel; });
}

// Zero seconds means one second, not an unlimited wait: 0 gives 1000 and 30 gives 30000.
DWORD TimeoutMs(DWORD seconds) { return seconds ? seconds * 1000 : 1000; }

// A reply that is not 2xx, as the download's error.
DWORD StatusError(DWORD status) {
  // Missing pages and refused access get their own codes. The remaining statuses, such as 500 or a
  // redirect that was not followed, become ERROR_INVALID_DATA.
  if (status == 404 || status == 410) return ERROR_FILE_NOT_FOUND;
  if (status == 401 || status == 403 || status == 407) return ERROR_ACCESS_DENIED;
  return ERROR_INVALID_DATA;
}

// UTF-8 of at most `limit` bytes, cut at a character boundary.
std::string Utf8Cut(std::u16string_view text, std::size_t limit) {
  std::string s = plat::Utf16ToUtf8(text);
  if (s.size() <= limit) return s;
  // Indexing s[limit] is valid because the string is longer than the limit. If that byte continues
  // a character, the cut moves back to where the character starts: the two bytes C3 A9 with a
  // limit of 1 give an empty string.
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Replies are UTF-8 unless a byte-order mark says UTF-16.
std::u16string DecodeReply(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return plat::FromUtf16LeBytes(bytes.substr(2));
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::string le = bytes.substr(2);
    // Big-endian text is turned into little-endian by swapping each pair, so 00 41 becomes 41 00.
    // The loop bound leaves an odd last byte alone.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    return plat::FromUtf16LeBytes(le);
  }
  // The three marker bytes are dropped so that they don't turn into an invisible first character.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return plat::Utf8ToUtf16(bytes.substr(3));
  return plat::Utf8ToUtf16(bytes);
}

// The whole body, or nothing when a read failed.
bool ReadWhole(HINTERNET request, std::string& out) {
  // Each round waits for data and appends it; zero bytes available means the end of the body. On
  // false, the output may already hold the blocks read before the failure.
  for (;;) {
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) return false;
    if (available == 0) return true;
    std::string block(available + 2, '\0');
    DWORD read = 0;
    if (!InternetReadFile(request, block.data(), available, &read)) {
      g_LogWriter.WriteError(GetLastError(), u"Read file data from URL fail!!");
      return false;
    }
    if (read == 0) return true;
    // Only the bytes actually read are appended, as the block is larger than the request and a
    // read may return less than was available.
    out.append(block, 0, read);
  }
}

// Owns the three handles of one printer request. The destructor closes them on early returns and
// exceptions alike, from the request up to the session it depends on.
struct Handles {
  HINTERNET session = 0, connect = 0, request = 0;
  void Close() {
    if (request) {
      InternetCloseHandle(request);
      g_LogWriter.Write(u"Close Request handle");
    }
    if (connect) {
      InternetCloseHandle(connect);
      g_LogWriter.Write(u"Close Connect handle");
    }
    if (session) {
      InternetCloseHandle(session);
      g_LogWriter.Write(u"Close Open handle");
    }
    // Clearing the handles makes Close repeatable: SendForStatus closes early for a redirect, and
    // the destructor then finds nothing to do.
    session = connect = request = 0;
  }
  ~Handles() { Close(); }
};

// Secured when the Location's scheme contains "https"; a Location that cannot be split is not.
bool LocationIsSecure(const WCHAR* location) {
  WCHAR scheme[64] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = 64;
  // Only the scheme is taken from the Location, because the repeat goes to the original host and
  // path. A relative Location such as "/login" has no scheme and cannot be split, so it counts as
  // not secured.
  if (!InternetCrackUrlW(location, 0, 0, &parts)) return false;
  return plat::FindNoCase(scheme, u"https") != std::u16string_view::npos;
}

// Opens the session with its connect time-out, the connection and the request.
bool OpenPrinterRequest(Handles& h, const WCHAR* host, const WCHAR* path, const WCHAR* verb, DWORD seconds,
                        BOOL autoRedirect, BOOL secured, bool accept, bool upload) {
  DWORD flags = autoRedirect ? kPrinterFlags : kNoRedirectFlags;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
  if (secured) {
    flags |= INTERNET_FLAG_SECURE;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  }
  h.session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!h.session) {
    g_LogWriter.Write(u"InternetOpen() is failed : GetLastError : %d", GetLastError());
    return false;
  }
  DWORD ms = TimeoutMs(seconds);
  // Time-outs go on the session before the connection is made, because handles created from it
  // inherit them. An upload sets all three here and ignores failures. For the other requests a
  // failure ends the call, and the caller sets the send or receive time-out on the request.
  if (upload) {
    InternetSetOptionW(h.session, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
    InternetSetOptionW(h.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    InternetSetOptionW(h.session, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms);
  } else if (!InternetSetOptionW(h.session, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms)) {
    g_LogWriter.WriteError(GetLastError(), u"Set connect time out fail!");
    return false;
  } else {
    g_LogWriter.Write(u"Set connect time out success : %d", ms);
  }
  // For HTTP this only prepares the connection; the server is contacted when the request is sent.
  h.connect = InternetConnectW(h.session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!h.connect) {
    g_LogWriter.Write(u"InternetConnect() is failed : GetLastError : %d\n", GetLastError());
    return false;
  }
  // WinINet reads the list of types up to the null pointer, so the last entry is required.
  const WCHAR* types[] = {u"text/*", u"application/*", nullptr};
  h.request = HttpOpenRequestW(h.connect, verb, path, u"HTTP/1.0", nullptr, accept ? types : nullptr, flags, 0);
  if (!h.request) {
    if (upload)
      g_LogWriter.Write(u" HttpOpenRequest is failed : GetLastError : %d\n", GetLastError());
    else
      g_LogWriter.Write(u"pszAcceptTypes() is failed : GetLastError : %d\n", GetLastError());
    return false;
  }
  // Automatic redirects, when asked for, never leave the printer.
  (void)plat::net::SetRedirectPolicy(h.request, plat::net::RedirectPolicy::SameOrigin);
  return true;
}

// "Basic <base64 of user:password>", or empty without both.
std::string BasicCredentials(const WCHAR* user, const WCHAR* password) {
  // Both parts must be present, since a user without a password yields no credentials. The result
  // is the Base64 text alone; callers put the word "Basic" in front of it. The pair is cut to 1024
  // bytes before it is encoded.
  if (Empty(user) || Empty(password)) return {};
  std::string pair = Utf8Cut(plat::Format(u"%s:%s", user, password), 1024);
  return plat::Base64Encode(pair);
}

// The status, or nothing when it could not be read.
bool QueryStatus(HINTERNET request, DWORD& status) {
  // With the number flag WinINet writes a DWORD instead of text, and the length passed in must be
  // the size of that DWORD.
  DWORD length = sizeof status;
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr)) {
    g_LogWriter.Write(u"HttpQueryInfo() is failed : GetLastError : %d\n", GetLastError());
    return false;
  }
  g_LogWriter.Write(u"HTTP STATUS : %d\n", status);
  return true;
}

// The Location of a 302, for the repeat.
bool QueryLocation(HINTERNET request, WCHAR* location, DWORD chars) {
  // WinINet counts this buffer in bytes, so 1024 characters are passed as 2048.
  DWORD length = chars * sizeof(WCHAR);
  if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &length, nullptr)) {
    g_LogWriter.Write(u"HttpQueryInfo2() is failed : GetLastError : %d\n", GetLastError());
    return false;
  }
  return true;
}

// Step 11: a 200's reply into the buffer.
bool ReadOkReply(HINTERNET request, WCHAR* reply, DWORD size) {
  g_LogWriter.Write(u"HTTP_STATUS_OK !!!");
  // A caller that gives no buffer wants only the outcome, so the 200 itself is the success.
  if (!reply || size == 0) {
    g_LogWriter.Write(u"Not try to query data !! Just get return value !!!");
    return true;
  }
  std::string bytes;
  // With a buffer given, an empty body counts as a failure even though the status was 200. Text
  // longer than the buffer is cut to fit.
  if (!ReadWhole(request, bytes) || bytes.empty()) return false;
  plat::CopyTruncate(reply, size, DecodeReply(bytes));
  return true;
}

// Sends a printer request and reads its status; for a 302 that is to be
// repeated, also its Location, and the handles are closed. False when the send
// or a query failed.
bool SendForStatus(Handles& h, const std::u16string& headers, std::string& body, BOOL follow302, DWORD& status,
                   WCHAR* location, DWORD chars) {
  // The header length is in characters and the body length in bytes.
  if (!HttpSendRequestW(h.request, headers.c_str(), static_cast<DWORD>(headers.size()), body.data(),
                        static_cast<DWORD>(body.size()))) {
    g_LogWriter.Write(u"HttpSendRequest() is failed : GetLastError : %d\n", GetLastError());
    return false;
  }
  if (!QueryStatus(h.request, status)) return false;
  if (status == HTTP_STATUS_REDIRECT && follow302) {
    g_LogWriter.Write(u"HTTP_STATUS_REDIRECT !!!");
    if (!QueryLocation(h.request, location, chars)) return false;
    // The Location is already in the caller's buffer, so the handles can go before the repeat
    // opens its own. The request handle is then 0, and the caller must go straight to the repeat.
    h.Close();
  }
  return true;
}

}  // namespace

// The caller's buffer needs four characters for every started group of three bytes, plus the
// ending zero: 5 bytes take 8 + 1 = 9. Null input writes an empty string.
char* CHttpDownloader::Base64Encode(char* out, DWORD count, const BYTE* bytes) {
  if (!out) return out;
  std::string text = plat::Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes), bytes ? count : 0));
  text.copy(out, text.size());
  out[text.size()] = 0;
  return out;
}

// The flag is set before the handle is closed, so the download sees the cancel as soon as its call
// fails. A request that isn't listed yet is not closed; the flag checks in DownLoadWebFile stop
// that one.
void CHttpDownloader::Cancel(int* cancel) {
  if (!cancel) return;
  std::lock_guard lock(g_activeLock);
  // The release store pairs with the acquire load in Cancelled.
  std::atomic_ref<int>(*cancel).store(1, std::memory_order_release);
  for (auto& d : g_active)
    if (d.cancel == cancel && d.request) {
      // Handles are never reused, so the downloader's own close later only fails.
      InternetCloseHandle(d.request);
      // A second Cancel with the same flag finds 0 here and doesn't close the handle again.
      d.request = 0;
    }
}

// Returns 0 or a Windows error code. The flag and the window are optional: without the flag the
// download cannot be stopped, and without a valid window no progress is posted.
DWORD CHttpDownloader::DownLoadWebFile(int* cancel, const WCHAR* target, const WCHAR* url, DWORD seconds, HWND window) {
  if (Empty(url) || Empty(target)) return ERROR_INVALID_PARAMETER;
  g_LogWriter.Write(u"Download File [%s] to [%s]", url, target);
  DWORD result = 0;
  HINTERNET session = 0, connect = 0, request = 0;
  try {
    // The loop runs once; each break leads to the single cleanup below, with the error already in
    // result.
    do {
      session = InternetOpenW(u"__DownLoadWebFile__", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
      if (!session) {
        result = GetLastError();
        g_LogWriter.WriteError(result, u"Open Internet session fail!!");
        break;
      }
      // Unlike the printer requests, a download goes on with the default time-outs when these
      // cannot be set.
      DWORD ms = TimeoutMs(seconds);
      if (InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms))
        g_LogWriter.Write(u"Set connect time out success : %d", ms);
      else
        g_LogWriter.WriteError(GetLastError(), u"Set connect time out fail!");
      if (InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms))
        g_LogWriter.Write(u"Set receive time out success : %d", ms);
      else
        g_LogWriter.WriteError(GetLastError(), u"Set receive time out fail!");

      // The flag is tested again between the steps that may wait, because Cancel can only
      // interrupt a request that has been listed.
      if (Cancelled(cancel)) {
        result = ERROR_CANCELLED;
        break;
      }
      // The whole address is tried in one call first. If that fails, the address is split and a
      // request is opened and sent step by step, with its own flags and accepted types.
      request = InternetOpenUrlW(session, url, nullptr, 0, 0, 0);
      Track(cancel, request);
      if (!request) {
        g_LogWriter.WriteError(GetLastError(), u"Open URL[%s] fail!!", url);
        if (Cancelled(cancel)) {
          result = ERROR_CANCELLED;
          break;
        }
        WCHAR host[1024] = {}, path[1024] = {};
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        parts.lpszHostName = host;
        parts.dwHostNameLength = 1024;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = 1024;
        if (!InternetCrackUrlW(url, 0, 0, &parts)) {
          result = GetLastError();
          g_LogWriter.WriteError(result, u"CrackUrl fail!!");
          break;
        }
        connect = InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        if (!connect) {
          result = GetLastError();
          g_LogWriter.WriteError(result, u"InternetConnect fail!!");
          break;
        }
        if (Cancelled(cancel)) {
          result = ERROR_CANCELLED;
          break;
        }
        const WCHAR* types[] = {u"text/*", u"image/*", nullptr};
        DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                      INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS | INTERNET_FLAG_PRAGMA_NOCACHE;
        // Security follows the scheme of the address, and the port comes from the same split, so
        // both match the URL.
        if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
        request = HttpOpenRequestW(connect, u"GET", path, nullptr, nullptr, types, flags, 0);
        Track(cancel, request);
        if (!request) {
          result = GetLastError();
          g_LogWriter.WriteError(result, u"HttpOpenRequest fail!!");
          break;
        }
        // Covers a Cancel that arrived after the request was opened but before Track listed it;
        // nothing would have been closed in that case.
        if (Cancelled(cancel)) {
          result = ERROR_CANCELLED;
          break;
        }
        if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
          result = GetLastError();
          g_LogWriter.WriteError(result, u"HttpSendRequest fail!!   1");
          break;
        }
      }

      // An error page is never saved as the file.
      DWORD status = 0, length = sizeof status;
      if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr)) {
        result = GetLastError();
        g_LogWriter.Write(u"HttpQueryInfo() is failed : GetLastError : %d\n", result);
        break;
      }
      // This check comes before DownloadFile creates the target, so an error reply leaves an
      // existing file untouched.
      if (status < 200 || status > 299) {
        result = StatusError(status);
        g_LogWriter.WriteError(result, u"HTTP STATUS : %d\n", status);
        break;
      }

      WCHAR text[256] = {};
      // The length is in bytes: 256 characters take 512.
      DWORD text_length = 512;
      // A reply without Content-Length is no error; the window just gets no total.
      if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &text_length, nullptr) && IsWindow(window)) {
        unsigned long long total = std::strtoull(plat::Utf16ToUtf8(text).c_str(), nullptr, 10);
        // Message kind 4 carries the expected total in whole kilobytes, so 1,048,576 bytes are
        // posted as 1024. DownloadFile posts the amounts written as kind 1.
        PostMessage(window, WM_USER_DOWNLOAD, 4, static_cast<LPARAM>(total / 1024));
      }
      if (Cancelled(cancel)) {
        result = ERROR_CANCELLED;
        break;
      }
      result = DownloadFile(window, target, request, cancel);
    } while (false);
  } catch (...) {
    // Whatever was thrown is reported under this one code, so no exception leaves the method.
    result = ERROR_NOT_ENOUGH_MEMORY;
  }
  // From here Cancel can no longer reach the request, which makes the closes below the owner's
  // alone. A download that had already succeeded stays a success even if the flag is set by now.
  Untrack(cancel);
  // A request closed under it by Cancel fails its call: that is the cancel.
  if (result != 0 && Cancelled(cancel)) result = ERROR_CANCELLED;
  if (request) InternetCloseHandle(request);
  if (connect) InternetCloseHandle(connect);
  if (session) InternetCloseHandle(session);
  if (result != 0) g_LogWriter.WriteError(result, u"DownloadWebFile Fail!!");
  return result;
}

// Creates the folder and the file, then copies the body block by block. The request must already
// be sent and stays open, because the caller closes it. After a failure, what has been written so
// far remains at the target path.
DWORD CHttpDownloader::DownloadFile(HWND window, const WCHAR* target, HINTERNET request, int* cancel) {
  std::u16string path(target);
  std::size_t slash = path.rfind(u'\\');
  // C:\Temp\a.bin needs the folder C:\Temp. A name without a backslash, or with one only at the
  // start, has no folder to create.
  if (slash != std::u16string::npos && slash > 0) {
    std::u16string folder = path.substr(0, slash);
    if (DWORD e = CFileOperation::CreateDir(folder.c_str())) {
      g_LogWriter.WriteError(e, u"Could not create directory [%s]", folder);
      return e;
    }
  }
  // An existing file is emptied, and the share mode of 0 keeps others from opening it until the
  // copy is done.
  HANDLE file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    g_LogWriter.WriteError(e, u"Could not create File [%s]", target);
    return e;
  }
  DWORD result = 0;
  for (;;) {
    if (Cancelled(cancel)) {
      result = ERROR_CANCELLED;
      break;
    }
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      result = GetLastError();
      break;
    }
    if (available == 0) break;
    // The non-throwing form turns a failed allocation into an error code. An exception here would
    // leave the loop without reaching CloseHandle.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[available]());
    if (!block) {
      result = ERROR_INSUFFICIENT_BUFFER;
      break;
    }
    DWORD read = 0;
    if (!InternetReadFile(request, block.get(), available, &read)) {
      result = GetLastError();
      g_LogWriter.WriteError(result, u"Read file data from URL fail!!");
      break;
    }
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(file, block.get(), read, &written, nullptr)) {
      result = GetLastError();
      g_LogWriter.WriteError(result, u"Write file data fail!!");
      break;
    }
    // Each block is rounded down by itself: 1500 bytes post 1 and 1000 bytes post 0. The sum can
    // therefore stay below the total posted at the start.
    if (IsWindow(window)) PostMessage(window, WM_USER_DOWNLOAD, 1, static_cast<LPARAM>(written / 1024));
  }
  CloseHandle(file);
  return result;
}

// Method 1 is POST, 2 is PUT and any other value GET. True means a 200, with a body that could be
// read if a reply buffer was given. The number is not used for the request itself, only passed on
// to the repeat.
bool CHttpDownloader::RequestServerWithAuth(const WCHAR* host, const WCHAR* path, const WCHAR* data, const WCHAR* user,
                                            const WCHAR* password, DWORD seconds, BOOL autoRedirect, BOOL secured,
                                            int method, WCHAR* reply, DWORD size, int number, BOOL follow302,
                                            BOOL cookie) {
  try {
    g_LogWriter.Write(u"RequestServer URL : %s, AutoRedirect :%d, SecuredConnection :%d\n", host, autoRedirect, secured);
    const WCHAR* verb = method == 1 ? u"POST" : method == 2 ? u"PUT" : u"GET";
    bool sending = method == 1 || method == 2;
    Handles h;
    if (!OpenPrinterRequest(h, host, path, verb, seconds, autoRedirect, secured, true, false)) return false;
    DWORD ms = TimeoutMs(seconds);
    // POST and PUT set the send time-out and GET the receive time-out. Here a failure to set it
    // ends the request.
    if (sending) {
      if (!InternetSetOptionW(h.request, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms)) {
        g_LogWriter.WriteError(GetLastError(), u"Set send time out fail!");
        return false;
      }
      g_LogWriter.Write(u"Set send time out success : %d", ms);
    } else {
      if (!InternetSetOptionW(h.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms)) {
        g_LogWriter.WriteError(GetLastError(), u"Set receive time out fail!");
        return false;
      }
      g_LogWriter.Write(u"Set receive time out success : %d", ms);
    }

    std::string basic = BasicCredentials(user, password);
    // The cookie belongs to this request only; a POST carries credentials only in cookie form.
    std::u16string headers;
    if (cookie && !basic.empty()) headers = plat::Format(u"Cookie: Authentication=Basic %s\r\n", basic);
    if (method == 1) {
      headers += u"Content-Type:application/x-www-form-urlencoded\r\n";
    } else if (!cookie) {
      // Plain assignment loses nothing, because the cookie header is only filled in when this
      // branch is not taken.
      if (!basic.empty()) headers = plat::Format(u"Authorization: Basic %s", basic);
      headers += u"\r\n";
    }

    // Form data is cut to 1023 bytes, and the zero added next is part of the length sent, so the
    // body is at most 1024 bytes.
    std::string body = method == 1 ? Utf8Cut(data ? data : u"", 1023) : std::string();
    body.push_back('\0');
    DWORD status = 0;
    WCHAR location[1024] = {};
    if (!SendForStatus(h, headers, body, follow302, status, location, 1024)) return false;
    // The repeat keeps the host, path and data but takes its security from the Location. It also
    // turns the cookie on, so a POST that carried no credentials the first time now sends them.
    if (status == HTTP_STATUS_REDIRECT && follow302) {
      // The repeat follows no redirect of its own, so a second 302 ends it.
      return RequestServerWithAuth(host, path, data, user, password, seconds, FALSE, LocationIsSecure(location), method,
                                   reply, size, number, FALSE, TRUE);
    }
    if (status == HTTP_STATUS_OK) return ReadOkReply(h.request, reply, size);
    // Refused and missing pages leave a short marker text in the reply although the result is
    // false, which lets a caller tell them apart. Other statuses don't write to the buffer.
    if (reply && size) {
      if (status == HTTP_STATUS_DENIED) plat::CopyTruncate(reply, size, u"HTTP_STATUS_DENIED");
      if (status == HTTP_STATUS_NOT_FOUND) plat::CopyTruncate(reply, size, u"HTTP_STATUS_NOT_FOUND");
    }
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CHttpDownloader::RequestServerWithAuth!!");
    return false;
  }
}

// Reads the whole file into memory and posts it as one multipart part. Redirects and replies are
// handled as in RequestServerWithAuth, except that the credentials stay in the Authorization
// header on the repeat.
bool CHttpDownloader::RequestServerWithFileAndAuth(const WCHAR* host, const WCHAR* path, const WCHAR* file,
                                                   const WCHAR* user, const WCHAR* password, DWORD seconds,
                                                   BOOL autoRedirect, BOOL secured, WCHAR* reply, DWORD size,
                                                   int number, BOOL follow302) {
  // File errors and exceptions end the same way, with this log line and false.
  auto gpf = [] {
    g_LogWriter.Write(u"GPF !!! CHttpDownloader::RequestServerWithFileAndAuth!!");
    return false;
  };
  try {
    g_LogWriter.Write(u"RequestServer URL : %s, AutoRedirect :%d, SecuredConnection :%d\n", host, autoRedirect, secured);
    Handles h;
    if (!OpenPrinterRequest(h, host, path, u"POST", seconds, autoRedirect, secured, false, true)) return false;

    std::string basic = BasicCredentials(user, password);
    std::u16string headers;
    if (!basic.empty()) headers = plat::Format(u"Authorization: Basic %s", basic);
    headers += u"\r\n";
    headers += plat::Format(u"Content-Type: multipart/form-data; boundary=%s\r\n", kBoundary);

    HANDLE f = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) {
      g_LogWriter.Write(u"Fail to open file : (%s) in RequestServerWithFileAndAuth!!", file);
      return gpf();
    }
    DWORD file_size = GetFileSize(f, nullptr);
    // An empty file still gets one byte of memory. It then passes the size check below with 0
    // bytes read and is sent as an empty part.
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[file_size ? file_size : 1]);
    if (!bytes) {
      CloseHandle(f);
      g_LogWriter.Write(u"Fail to allocate memory : (%s) in RequestServerWithFileAndAuth!!", file);
      return gpf();
    }
    DWORD read = 0;
    BOOL ok = ReadFile(f, bytes.get(), file_size, &read, nullptr);
    // Closing before the result is examined means that neither outcome has to release the file.
    CloseHandle(f);
    if (!ok || read < file_size) {
      g_LogWriter.Write(u"Fail to error memory size : (%s) in RequestServerWithFileAndAuth!!", file);
      return gpf();
    }

    // The ANSI code page is UTF-8.
    std::string body = plat::FormatA("\r\n--%s\r\n", kBoundary);
    body += "Content-Type: application/octet-stream\r\n";
    // The file name is sent as the caller gave it, while the part's name is fixed. The empty line
    // at the end separates the part's headers from its data.
    body += plat::FormatA("Content-Disposition: form-data; filename=\"%s\"; name=\"%s\"\r\n\r\n", file, "package.par");
    // The explicit length keeps zero bytes inside the file from ending the text.
    body.append(reinterpret_cast<const char*>(bytes.get()), read);
    // The two dashes after the boundary mark the end of the multipart body; without them the
    // receiver would expect another part.
    body += "\r\n--";
    body += kBoundary;
    body += "--\r\n\r\n";
    body.push_back('\0');

    DWORD status = 0;
    WCHAR location[1024] = {};
    if (!SendForStatus(h, headers, body, follow302, status, location, 1024)) return false;
    if (status == HTTP_STATUS_REDIRECT && follow302) {
      // The repeat reads the file again and builds a new body, so the file must still be there.
      return RequestServerWithFileAndAuth(host, path, file, user, password, seconds, FALSE, LocationIsSecure(location),
                                          reply, size, number, FALSE);
    }
    if (status == HTTP_STATUS_OK) return ReadOkReply(h.request, reply, size);
    return false;
  } catch (...) {
    return gpf();
  }
}
