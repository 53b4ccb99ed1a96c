// The foundation's small HTTP client: file downloads with progress posted to
// a window, and single authenticated requests to a printer's web service.
#pragma once

#include "platform/base/types.h"
#include "platform/net/net.h"

class CHttpDownloader {
 public:
  // Downloads url into the file target. seconds: connect and receive time-out
  // (0 = 1 s). Posts WM_USER_DOWNLOAD (4, length KB) once when the reply has
  // a length and (1, KB written) per block to window when it is a window.
  // A set *cancel ends it with 1223 (a partly written file stays). 0, 87 for
  // an empty url or target, or the failing step's error; a reply that is not
  // 2xx fails (2 for 404 and 410, 5 for 401, 403 and 407, 13 for the rest)
  // and leaves no file.
  DWORD DownLoadWebFile(int* cancel, const WCHAR* target, const WCHAR* url, DWORD seconds, HWND window);
  DWORD DownloadFile(HWND window, const WCHAR* target, HINTERNET request, int* cancel);
  // Sets *cancel from another thread and closes the request of a download
  // running with that flag, so a read waiting on a silent server ends now
  // instead of at its time-out.
  static void Cancel(int* cancel);

  // One request to http(s)://host/path (port 80, or 443 when secured).
  // method: 0 GET, 1 POST, 2 PUT, other GET. Credentials (both non-empty) go
  // in an "Authorization: Basic" header, or with cookie set in the
  // "Authentication=Basic ..." cookie. A 302 with follow set is sent once
  // more to the same host and path in cookie form, secured when the
  // Location's scheme is https; that repeat follows no further redirect.
  // True for a 200 (with a non-empty reply when a buffer is given); 401 and
  // 404 put "HTTP_STATUS_DENIED" / "HTTP_STATUS_NOT_FOUND" into reply.
  bool RequestServerWithAuth(const WCHAR* host, const WCHAR* path, const WCHAR* data, const WCHAR* user,
                             const WCHAR* password, DWORD seconds, BOOL autoRedirect, BOOL secured, int method,
                             WCHAR* reply, DWORD size, int number, BOOL follow302, BOOL cookie);
  // The printer-application upload: a multipart POST of the local file.
  bool RequestServerWithFileAndAuth(const WCHAR* host, const WCHAR* path, const WCHAR* file, const WCHAR* user,
                                    const WCHAR* password, DWORD seconds, BOOL autoRedirect, BOOL secured,
                                    WCHAR* reply, DWORD size, int number, BOOL follow302);

  // RFC 4648 Base64 with "=" padding of count bytes into out, which holds at
  // least 4 * ((count + 2) / 3) + 1 characters; returns out.
  static char* Base64Encode(char* out, DWORD count, const BYTE* bytes);
};
