/*
 * Turns Win32 error numbers into English text and keeps the last error of each thread. The texts
 * sit in a table built on first use and only read afterwards; ErrorText looks a number up and
 * returns a copy with the line ending added. The last error is a separate thread-local number:
 * looking up a text neither reads nor changes it, so a caller passes the code in explicitly.
 */
#include "platform/base/error.h"

#include <unordered_map>

namespace plat {
namespace {

// The local static is built once, even when several threads arrive together, and is const from
// then on, so lookups need no lock. The map is unordered: the order of the rows has no effect, and
// of two rows with the same number only one would be kept. The values point to string literals,
// which live as long as the program. Rows are stored without a line ending, because ErrorText adds
// it. Some numbers, such as 258 and 12150, have a row here but no constant in error.h.
const std::unordered_map<DWORD, const char16_t*>& Texts() {
  static const std::unordered_map<DWORD, const char16_t*> texts = {
      {0, u"The operation completed successfully."},
      {1, u"Incorrect function."},
      {2, u"The system cannot find the file specified."},
      {3, u"The system cannot find the path specified."},
      {4, u"The system cannot open the file."},
      {5, u"Access is denied."},
      {6, u"The handle is invalid."},
      {8, u"Not enough memory resources are available to process this command."},
      {13, u"The data is invalid."},
      {14, u"Not enough memory resources are available to complete this operation."},
      {18, u"There are no more files."},
      {24, u"The program issued a command but the command length is incorrect."},
      {32, u"The process cannot access the file because it is being used by another process."},
      {38, u"Reached the end of the file."},
      {50, u"The request is not supported."},
      {80, u"The file exists."},
      {53, u"The network path was not found."},
      {67, u"The network name cannot be found."},
      {85, u"The local device name is already in use."},
      {87, u"The parameter is incorrect."},
      {109, u"The pipe has been ended."},
      {111, u"The file name is too long."},
      {122, u"The data area passed to a system call is too small."},
      {126, u"The specified module could not be found."},
      {127, u"The specified procedure could not be found."},
      {145, u"The directory is not empty."},
      {161, u"The specified path is invalid."},
      {183, u"Cannot create a file when that file already exists."},
      {193, u"%1 is not a valid Win32 application."},
      {206, u"The filename or extension is too long."},
      {232, u"The pipe is being closed."},
      {234, u"More data is available."},
      {258, u"The wait operation timed out."},
      {259, u"No more data is available."},
      {267, u"The directory name is invalid."},
      {288, u"Attempt to release mutex not owned by caller."},
      {1009, u"The configuration registry database is corrupt."},
      {1016, u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write out, or flush, one of the files that contain the system's image of the registry."},
      {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
      {1056, u"An instance of the service is already running."},
      {1058, u"The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
      {1060, u"The specified service does not exist as an installed service."},
      {1062, u"The service has not been started."},
      {1155, u"No application is associated with the specified file for this operation."},
      {1168, u"Element not found."},
      {1223, u"The operation was canceled by the user."},
      {1400, u"Invalid window handle."},
      {1406, u"Cannot create a top-level child window."},
      {1407, u"Cannot find window class."},
      {1410, u"Class already exists."},
      {1413, u"Invalid index."},
      {1444, u"The thread identifier is invalid."},
      {1460, u"This operation returned because the timeout period expired."},
      {1797, u"The printer driver is unknown."},
      {1722, u"The RPC server is unavailable."},
      {1801, u"The printer name is invalid."},
      {3001, u"The specified printer driver is currently in use."},
      {12001, u"No more handles could be generated at this time."},
      {12002, u"The operation timed out"},
      {12004, u"An internal error occurred in the Microsoft Internet extensions"},
      {12005, u"The URL is invalid"},
      {12006, u"The URL does not use a recognized protocol"},
      {12007, u"The server name or address could not be resolved"},
      {12017, u"The operation was canceled"},
      {12019, u"The requested operation cannot be carried out because the handle supplied is not in the correct state"},
      {12029, u"A connection with the server could not be established"},
      {12030, u"The connection with the server was terminated abnormally"},
      {12031, u"The connection with the server was reset"},
      {12037, u"The date in the certificate is invalid or has expired"},
      {12038, u"The host name in the certificate is invalid or does not match"},
      {12044, u"The server is requesting client authentication"},
      {12045, u"The certificate authority is invalid or incorrect"},
      {12057, u"Revocation information for the security certificate for this site is not available"},
      {12150, u"The requested header could not be located"},
      {12152, u"The server returned an invalid or unrecognized response"},
      {12155, u"The header could not be added because it already exists"},
      {12156, u"The request could not be redirected"},
      {12157, u"An error occurred in the secure channel support"},
      {12169, u"The certificate is invalid"},
      {12175, u"A security error occurred"},
  };
  return texts;
}

// Each thread starts with 0 and sees only what it stored itself, so a failure on one thread cannot
// overwrite the code another is about to read.
thread_local DWORD t_last_error = 0;

}  // namespace

// For 5 the result is "Access is denied." followed by CR LF. The %1 in the text of 193 is returned
// as it stands, since nothing here fills in inserts.
std::optional<std::u16string> ErrorText(DWORD code) {
  auto it = Texts().find(code);
  // An unknown number gives nullopt, not an empty string, so the caller can tell that there is no
  // text and choose its own wording.
  if (it == Texts().end()) return std::nullopt;
  // Copies the literal into a string of its own, so the ending is added to the copy and the table
  // stays unchanged.
  std::u16string text = it->second;
  text += u"\r\n";
  return text;
}

}  // namespace plat

// Reading does not reset the value. A code that is needed later should be saved at once, as a
// later SetLastError on the same thread replaces it.
DWORD GetLastError() { return plat::t_last_error; }
// Any number is accepted, even one without a row in the table; storing 0 clears an earlier error.
void SetLastError(DWORD code) { plat::t_last_error = code; }
