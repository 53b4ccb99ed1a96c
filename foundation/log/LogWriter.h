// The one log file of the process, written through g_LogWriter by every thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/base/format.h"
#include "platform/base/types.h"

class CLogWriter {
 public:
  ~CLogWriter();

  // Chooses and opens the file, sets the title and writes the banner.
  bool Open();
  // Closes the file; a later Open starts it again from empty.
  void Close();
  void SetTitle(const WCHAR* text);

  // One time-stamped line from a Windows-style format and its arguments.
  template <class... A>
  void Write(const WCHAR* format, const A&... args) {
    if (!IsOpen()) return;
    std::u16string& message = MessageBuffer();
    message.clear();
    plat::AppendFormat(message, format ? format : u"", args...);
    WriteFormatted(message);
  }

  // The line, and for a non-zero error a second line with the system's English text.
  template <class... A>
  void WriteError(DWORD error, const WCHAR* format, const A&... args) {
    if (!IsOpen()) return;
    WriteErrorFormatted(error, plat::Format(format ? format : u"", args...));
  }

  BOOL WriteLine(const WCHAR* text);
  BOOL WriteBanner();
  BOOL WriteRaw(const WCHAR* text);

 private:
  bool IsOpen() const;
  void CloseFile();
  BOOL StampedLine(std::u16string_view text);
  BOOL WriteUnits(std::u16string_view text);
  void WriteFormatted(std::u16string_view message);
  // The calling thread's buffer for a message, reused from line to line.
  static std::u16string& MessageBuffer();
  void WriteErrorFormatted(DWORD error, const std::u16string& message);

  HANDLE m_hFile;
  WCHAR m_szTitle[256];
  bool m_bOpened;
  std::atomic<bool> m_bCut;  // the old file's text was cut, once after Open
};

extern CLogWriter g_LogWriter;
