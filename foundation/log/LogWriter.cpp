#include "foundation/log/LogWriter.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"

// Zero-initialised before any constructor runs; the destructor closes the file at exit.
CLogWriter g_LogWriter;

namespace {

constexpr const WCHAR* kCaption = u"Pellavo Setup Wizard";
constexpr std::size_t kBuffer = 4096;

// Keeps a line's text and its CR LF together when threads log at the same moment.
std::mutex& LineLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::u16string Cut(std::u16string s, std::size_t capacity) {
  if (s.size() > capacity - 1) s.resize(capacity - 1);
  return s;
}

void TwoDigits(std::u16string& out, int v) {
  if (v < 0 || v > 99) {
    out += plat::Format(u"%02d", v);
    return;
  }
  out += static_cast<char16_t>(u'0' + v / 10);
  out += static_cast<char16_t>(u'0' + v % 10);
}

}  // namespace

// "[HH:mm:ss]  text", cut to the line buffer, and CR LF in one write; the
// caller holds the line lock. The text ends at its first NUL, as a C string would.
BOOL CLogWriter::StampedLine(std::u16string_view text) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  text = text.substr(0, text.find(u'\0'));
  // One buffer per thread, reused: a line costs no allocation.
  static thread_local std::u16string line;
  line.clear();
  line += u'[';
  TwoDigits(line, st.wHour);
  line += u':';
  TwoDigits(line, st.wMinute);
  line += u':';
  TwoDigits(line, st.wSecond);
  line += u"]  ";
  if (line.size() < kBuffer - 1) line.append(text.substr(0, kBuffer - 1 - line.size()));
  else line.resize(kBuffer - 1);
  line += u"\r\n";
  BOOL ok = WriteUnits(line);
  if (line.capacity() > 2 * kBuffer) std::u16string().swap(line);
  return ok;
}

std::u16string& CLogWriter::MessageBuffer() {
  static thread_local std::u16string message;
  // A very long message once does not keep its memory for the thread's life.
  if (message.capacity() > 16 * kBuffer) std::u16string().swap(message);
  return message;
}

// At exit no lock is taken: a thread still logging may hold it.
CLogWriter::~CLogWriter() { CloseFile(); }

void CLogWriter::Close() {
  try {
    std::lock_guard lock(LineLock());
    CloseFile();
  } catch (...) {
  }
}

void CLogWriter::CloseFile() {
  if (m_hFile != 0 && m_hFile != INVALID_HANDLE_VALUE && m_bOpened) CloseHandle(m_hFile);
  m_hFile = 0;
}

bool CLogWriter::IsOpen() const { return m_hFile != 0 && m_hFile != INVALID_HANDLE_VALUE; }

bool CLogWriter::Open() {
  try {
    if (m_hFile != 0) return true;
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(0, path, 1024);
    if (n == 0) return false;
    std::u16string full(path, n < 1024 ? n : 1023);
    std::size_t slash = full.rfind(u'\\');
    std::u16string base = slash == std::u16string::npos ? std::u16string(u"KVLog") : full.substr(slash + 1);
    WCHAR temp[260] = {0};
    DWORD t = GetTempPathW(260, temp);
    std::u16string folder(temp, t < 260 ? t : 0);

    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = -1; i <= 99 && h == INVALID_HANDLE_VALUE; ++i) {
      std::u16string name = i < 0 ? plat::Format(u"%s%s.log", folder, base) : plat::Format(u"%s%s_%d.log", folder, base, i);
      name = Cut(name, 1024);
      h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, 0);
    }
    m_hFile = h;
    m_bOpened = true;
    m_bCut = false;
    SetTitle(kCaption);
    WriteBanner();
    return true;
  } catch (...) {
    return false;
  }
}

void CLogWriter::SetTitle(const WCHAR* text) {
  plat::CopyTruncate(m_szTitle, 256, text ? std::u16string_view(text) : std::u16string_view());
}

BOOL CLogWriter::WriteRaw(const WCHAR* text) {
  try {
    if (!text) return 0;
    return WriteUnits(text);
  } catch (...) {
    return 0;
  }
}

BOOL CLogWriter::WriteUnits(std::u16string_view text) {
  if (m_hFile == 0 || m_hFile == INVALID_HANDLE_VALUE) return 0;
  // The file is opened without truncation: the old run's text goes at the
  // first write, after which the file pointer is always at its end.
  if (!m_bCut.exchange(true)) SetEndOfFile(m_hFile);
  DWORD written = 0;
  if constexpr (std::endian::native == std::endian::little) {
    return WriteFile(m_hFile, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t)), &written, nullptr);
  } else {
    std::string bytes = plat::ToUtf16LeBytes(text);
    return WriteFile(m_hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

BOOL CLogWriter::WriteLine(const WCHAR* text) {
  try {
    std::lock_guard lock(LineLock());
    return StampedLine(text ? text : u"");
  } catch (...) {
    return 0;
  }
}

BOOL CLogWriter::WriteBanner() {
  try {
    SYSTEMTIME st;
    GetSystemTime(&st);
    const std::u16string lines[] = {
        u"////////////////////////////////////////////////////////////",
        u"//                                                        //",
        plat::Format(u"//          %s             //", kCaption),
        u"//                                                        //",
        u"////////////////////////////////////////////////////////////",
        u"",
        plat::Format(u"Data : %4d,%02d,%02d", st.wYear, st.wMonth, st.wDay),
        u"",
        u"",
    };
    std::lock_guard lock(LineLock());
    BOOL ok = 0;
    for (const auto& l : lines) ok = WriteRaw((l + u"\r\n").c_str());
    return ok;
  } catch (...) {
    return 0;
  }
}

void CLogWriter::WriteFormatted(std::u16string_view message) {
  try {
    // StampedLine cuts the line to the buffer, so the message needs no cut of its own.
    std::lock_guard lock(LineLock());
    StampedLine(message);
  } catch (...) {
  }
}

void CLogWriter::WriteErrorFormatted(DWORD error, const std::u16string& message) {
  try {
    std::u16string text = Cut(message, kBuffer);
    std::u16string second;
    if (error != 0) {
      auto sys = plat::ErrorText(error);
      if (sys) second = Cut(plat::Format(u"<<%s>> Error Code = %d :%s ", m_szTitle, error, *sys), kBuffer);
    }
    std::lock_guard lock(LineLock());
    StampedLine(text);
    if (error != 0) StampedLine(second);
  } catch (...) {
  }
}
