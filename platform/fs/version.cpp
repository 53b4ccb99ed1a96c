// A small PE resource reader for version blocks.
#include "platform/fs/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"
#include "platform/fs/own_version.h"

using namespace plat::fs::detail;

namespace {

constexpr DWORD kRtVersion = 16;
// The size comes from the file, so it is capped at 1 MiB before memory is reserved for it.
constexpr std::uint32_t kMaxBlock = 1u << 20;

// Offsets need no check against the file size beforehand: a read past the end comes back short and
// counts as failed. The descriptor stays the caller's to close.
class PeReader {
 public:
  explicit PeReader(int fd) : fd_(fd) {}
  std::optional<std::uint32_t> U32(std::uint64_t off) const {
    unsigned char b[4];
    if (!Read(off, b, 4)) return std::nullopt;
    // The top byte is widened first, because shifting it by 24 as an int could reach the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::optional<std::uint16_t> U16(std::uint64_t off) const {
    unsigned char b[2];
    if (!Read(off, b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  bool Read(std::uint64_t off, void* out, std::size_t n) const {
    return pread(fd_, out, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
  }

 private:
  int fd_;
};

struct Section {
  std::uint32_t va, vsize, raw_size, raw_off;
};

// The version block of a PE file, or the Win32 error.
DWORD ReadVersionBlock(int fd, std::string& out) {
  PeReader pe(fd);
  auto mz = pe.U16(0);
  auto lfanew = pe.U32(0x3C);
  if (!mz || *mz != 0x5A4D || !lfanew) return ERROR_BAD_EXE_FORMAT;
  std::uint64_t nt = *lfanew;
  // Offsets from the signature: 4 bytes of signature, then a 20-byte file header with the section
  // count at 6 and the optional header's size at 20. The optional header starts at 24.
  auto sig = pe.U32(nt);
  auto nsec = pe.U16(nt + 6);
  auto opt_size = pe.U16(nt + 20);
  std::uint64_t opt = nt + 24;
  auto magic = pe.U16(opt);
  if (!sig || *sig != 0x00004550 || !nsec || !opt_size || !magic) return ERROR_BAD_EXE_FORMAT;
  std::uint64_t dirs, count_at;
  // 0x10b is PE32 and 0x20b is PE32+, whose wider address fields move the directory list 16 bytes
  // further on.
  if (*magic == 0x10b) {
    count_at = opt + 92;
    dirs = opt + 96;
  } else if (*magic == 0x20b) {
    count_at = opt + 108;
    dirs = opt + 112;
  } else {
    return ERROR_BAD_EXE_FORMAT;
  }
  auto count = pe.U32(count_at);
  // Resources are directory entry 2 at 8 bytes an entry, hence the offset 16 below. The list must
  // hold at least three entries, 24 bytes, inside the optional header.
  if (!count || *count < 3 || dirs + 24 > opt + *opt_size) return plat::fs::kErrorResourceTypeNotFound;
  auto res_rva = pe.U32(dirs + 16);
  if (!res_rva || *res_rva == 0) return plat::fs::kErrorResourceTypeNotFound;

  std::vector<Section> sections;
  // The section table starts where the optional header ends by its declared size, not by a fixed
  // one.
  std::uint64_t table = opt + *opt_size;
  for (std::uint16_t i = 0; i < *nsec && i < 96; ++i) {
    std::uint64_t s = table + 40ull * i;
    auto vsize = pe.U32(s + 8), va = pe.U32(s + 12), raw_size = pe.U32(s + 16), raw_off = pe.U32(s + 20);
    if (!vsize || !va || !raw_size || !raw_off) return ERROR_BAD_EXE_FORMAT;
    sections.push_back({*va, *vsize, *raw_size, *raw_off});
  }
  // A file offset for an RVA, when `n` bytes from there lie in a section's raw data.
  auto offset = [&](std::uint32_t rva, std::uint32_t n) -> std::optional<std::uint64_t> {
    for (const auto& s : sections) {
      // For a section at va 0x3000 with raw_off 0x1200, rva 0x3010 gives in = 0x10 and file offset
      // 0x1210. With a smaller rva the subtraction wraps, but the test of rva against va comes
      // first. The 64-bit sum with `n` cannot overflow.
      std::uint64_t in = static_cast<std::uint64_t>(rva) - s.va;
      if (rva >= s.va && in + n <= s.raw_size) return s.raw_off + in;
    }
    return std::nullopt;
  };
  auto root = offset(*res_rva, 16);
  if (!root) return ERROR_BAD_EXE_FORMAT;

  // Walks type, name and language: the entry `id` at the first level, then the first entry.
  std::uint32_t node = 0;
  // Offsets in the tree count from the resource root, not from the current directory, so `node` is
  // added to `*root` each time. The fixed three levels also end the walk when a directory points
  // back to itself.
  for (int level = 0; level < 3; ++level) {
    std::uint64_t dir = *root + node;
    auto named = pe.U16(dir + 12), ids = pe.U16(dir + 14);
    if (!named || !ids) return ERROR_BAD_EXE_FORMAT;
    std::optional<std::uint32_t> next;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(*named) + *ids; ++i) {
      auto name = pe.U32(dir + 16 + 8ull * i), off = pe.U32(dir + 20 + 8ull * i);
      if (!name || !off) return ERROR_BAD_EXE_FORMAT;
      // The high bit marks an entry named by a string, which cannot be the numeric version type.
      if (level == 0 && ((*name & 0x80000000u) || *name != kRtVersion)) continue;
      bool subdir = (*off & 0x80000000u) != 0;
      // The first two levels must lead to another directory and the third to a data entry; the
      // high bit of the offset tells which it is.
      if (subdir != (level < 2)) return ERROR_BAD_EXE_FORMAT;
      next = *off & 0x7FFFFFFFu;
      break;
    }
    if (!next) return plat::fs::kErrorResourceTypeNotFound;
    node = *next;
  }
  // The data entry gives an RVA, unlike the tree's own offsets, so it goes through the section
  // table again. Fewer than 6 bytes could not hold a node header.
  auto data_rva = pe.U32(*root + node), data_size = pe.U32(*root + node + 4);
  if (!data_rva || !data_size || *data_size < 6 || *data_size > kMaxBlock) return ERROR_BAD_EXE_FORMAT;
  auto at = offset(*data_rva, *data_size);
  if (!at) return ERROR_BAD_EXE_FORMAT;
  out.resize(*data_size);
  if (!pe.Read(*at, out.data(), out.size())) return ERROR_BAD_EXE_FORMAT;
  return 0;
}

DWORD LoadBlock(const WCHAR* name, std::string& block) {
  if (IsOwnProgram(name)) {
    block = OwnVersionBlock();
    return 0;
  }
  auto host = Host(name);
  if (!host) return ERROR_PATH_NOT_FOUND;
  int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MissingError(*host) : ErrorFromErrno(errno);
  struct stat st;
  // Opening a folder for reading succeeds on this host, so the file type is checked here and
  // anything but a regular file gets access denied.
  DWORD e = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ReadVersionBlock(fd, block) : ERROR_ACCESS_DENIED;
  close(fd);
  return e;
}

// One node of a version block: its key, value and children, bounded by its length.
struct Node {
  const unsigned char* base;
  std::size_t size;
  std::u16string key;
  std::size_t value_off, value_bytes, value_len, children_off;
};

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Reads three 16-bit words (length, value length, type), a zero-terminated UTF-16 key, then the
// value at the next multiple of 4. For the key "VS_VERSION_INFO" the text ends at 6 + 32 = 38, the
// value starts at 40, and with 52 value bytes the children start at 92.
std::optional<Node> ParseNode(const unsigned char* p, std::size_t avail) {
  if (avail < 6) return std::nullopt;
  std::size_t len = Le16(p), value_len = Le16(p + 2), type = Le16(p + 4);
  if (len < 6 || len > avail) return std::nullopt;
  Node n{p, len, {}, 0, 0, value_len, 0};
  std::size_t i = 6;
  while (true) {
    if (i + 2 > len) return std::nullopt;
    char16_t c = Le16(p + i);
    i += 2;
    if (c == 0) break;
    n.key.push_back(c);
  }
  n.value_off = Align4(i);
  // Type 1 is text, whose length is counted in 16-bit characters; other values are counted in
  // bytes.
  n.value_bytes = type == 1 ? value_len * 2 : value_len;
  // A node without a value may end right after its key, before the padding. Its value offset is
  // then pulled back to the end, which leaves no room for children.
  if (n.value_off + n.value_bytes > len) {
    if (value_len != 0) return std::nullopt;
    n.value_off = len;
  }
  n.children_off = Align4(n.value_off + n.value_bytes);
  return n;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(const WCHAR* name, DWORD* handle) {
  if (handle) *handle = 0;
  if (auto e = plat::fail::Check("GetFileVersionInfoSize")) {
    SetLastError(*e);
    return 0;
  }
  std::string block;
  if (DWORD e = LoadBlock(name, block)) {
    SetLastError(e);
    return 0;
  }
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(const WCHAR* name, DWORD, DWORD size, void* data) {
  if (auto e = plat::fail::Check("GetFileVersionInfo")) return Fail(*e);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  std::string block;
  if (DWORD e = LoadBlock(name, block)) return Fail(e);
  // A smaller `size` gives a cut block and still TRUE; with a larger one the rest of `data` is
  // left as it was.
  std::memcpy(data, block.data(), std::min<std::size_t>(size, block.size()));
  return TRUE;
}

// No size is passed in, so the root's own length word bounds the search and the block has to be
// whole. The result points into `block` and lasts no longer than it does.
BOOL VerQueryValueW(const void* block, const WCHAR* sub_block, void** buffer, UINT* length) {
  if (!block || !sub_block || !buffer || !length) return FALSE;
  auto* p = static_cast<const unsigned char*>(block);
  auto node = ParseNode(p, Le16(p));
  if (!node) return FALSE;
  std::u16string path(sub_block);
  std::size_t pos = 0;
  while (node && pos < path.size()) {
    std::size_t next = path.find(u'\\', pos);
    if (next == std::u16string::npos) next = path.size();
    std::u16string_view want = std::u16string_view(path).substr(pos, next - pos);
    pos = next + 1;
    // Skips the empty parts made by a leading, doubled or trailing backslash.
    if (want.empty()) continue;
    std::optional<Node> found;
    // Siblings start at multiples of 4. ParseNode accepts no length below 6, so each step moves
    // forward; a malformed child ends the search.
    for (std::size_t off = node->children_off; off + 6 <= node->size;) {
      auto child = ParseNode(node->base + off, node->size - off);
      if (!child) break;
      if (plat::EqualsNoCase(child->key, want)) {
        found = child;
        break;
      }
      off = Align4(off + child->size);
    }
    node = found;
  }
  // A container such as StringFileInfo can be found and still give FALSE, because it has no value
  // of its own.
  if (!node || node->value_len == 0) return FALSE;
  if (node->base == p && path.find_first_not_of(u'\\') == std::u16string::npos) {
    // The root's value is the fixed record, and only a whole one counts.
    VS_FIXEDFILEINFO info;
    if (node->value_bytes < sizeof info) return FALSE;
    std::memcpy(&info, node->base + node->value_off, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE) return FALSE;
  }
  *buffer = const_cast<unsigned char*>(node->base + node->value_off);
  *length = static_cast<UINT>(node->value_len);
  return TRUE;
}
