/*
 * Seals bytes with AES-256-GCM under a key file in the system root, and opens them again. A sealed
 * blob is one version byte, a 12-byte IV, the ciphertext and a 16-byte tag, so it is 29 bytes
 * longer than its plain text. Both directions ask MachineKey for the key on each call, which reads
 * the file or creates it. The text functions wrap the byte functions: UTF-16LE bytes are sealed,
 * Base64 encoded and given a prefix, and opening undoes these steps in reverse. Failures come back
 * as nullopt.
 */
#include "platform/sys/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::sys {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kIvSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr char kVersion = 1;
constexpr std::u16string_view kTextPrefix = u"PLVDP1:";

std::mutex g_key_mutex;

// Stops once more than `limit` bytes have arrived, so an oversized file is not read whole: with a
// limit of 32, a 300-byte file fails after the first 256-byte read.
bool ReadAll(int fd, std::string& out, std::size_t limit) {
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return false;
  }
}

std::optional<std::string> ReadKey(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string key;
  bool ok = ReadAll(fd, key, kKeySize);
  close(fd);
  // ReadAll has already refused longer files; this refuses shorter ones, such as a 31-byte key.
  if (!ok || key.size() != kKeySize) return std::nullopt;
  return key;
}

// The machine's key; made on first use. A key made by another process at the
// same time wins over ours, so every process ends with the same key.
std::optional<std::string> MachineKey() {
  // Orders the threads of this process only; other processes are settled by link() below.
  std::lock_guard lock(g_key_mutex);
  const std::string path = RootHost() + "/protect.key";
  if (auto key = ReadKey(path)) return key;
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeySize)) != 1) return std::nullopt;
  // The temporary file lies beside the key because link() cannot cross file systems. mkostemp
  // writes the chosen name back into tmp.
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  fchmod(fd, 0600);
  // A short write counts as failure, and the key is flushed before it gets its final name.
  bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  close(fd);
  // link() does not replace an existing key.
  bool placed = written && link(tmp.c_str(), path.c_str()) == 0;
  // After a successful link the file lives on under `path`, so the temporary name can go in either
  // case.
  unlink(tmp.c_str());
  if (placed) return key;
  return ReadKey(path);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* U(char* p) { return reinterpret_cast<unsigned char*>(p); }

}  // namespace

std::optional<std::string> ProtectData(std::string_view plain) {
  std::optional<std::string> key = MachineKey();
  // The size cap keeps the casts to int below in range.
  if (!key || plain.size() > (1u << 30)) return std::nullopt;
  std::string out(1 + kIvSize + plain.size() + kTagSize, '\0');
  out[0] = kVersion;
  char* iv = out.data() + 1;
  char* body = iv + kIvSize;
  // GCM must not reuse an IV under one key, so each call draws a new one.
  if (RAND_bytes(U(iv), static_cast<int>(kIvSize)) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key->data()), U(iv)) != 1) return std::nullopt;
  // The version byte is authenticated with the data.
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(out.data()), 1) != 1) return std::nullopt;
  if (EVP_EncryptUpdate(ctx.get(), U(body), &len, U(plain.data()), static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  // GCM adds no padding: the ciphertext is as long as the plain text, and the tag therefore starts
  // at body + plain.size().
  if (EVP_EncryptFinal_ex(ctx.get(), U(body) + len, &fin) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + plain.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> UnprotectData(std::string_view blob) {
  // The minimum of 29 bytes is a sealed empty text. It also keeps the subtraction for body_size
  // from wrapping.
  if (blob.size() < 1 + kIvSize + kTagSize || blob[0] != kVersion) return std::nullopt;
  std::optional<std::string> key = MachineKey();
  if (!key) return std::nullopt;
  const char* iv = blob.data() + 1;
  const char* body = iv + kIvSize;
  std::size_t body_size = blob.size() - 1 - kIvSize - kTagSize;
  std::string tag(blob.substr(blob.size() - kTagSize));
  std::string out(body_size, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key->data()), U(iv)) != 1) return std::nullopt;
  // The version byte must be fed in here just as it was when sealing, or the tag will not match.
  if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(blob.data()), 1) != 1) return std::nullopt;
  if (EVP_DecryptUpdate(ctx.get(), U(out.data()), &len, U(body), static_cast<int>(body_size)) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return std::nullopt;
  // The tag is checked here. Until this succeeds `out` holds unverified bytes, so it must not be
  // returned earlier.
  if (EVP_DecryptFinal_ex(ctx.get(), U(out.data()) + len, &fin) != 1) return std::nullopt;
  return out;
}

// The two characters "ab" become 4 bytes, then a 33-byte blob, then 44 Base64 characters after the
// 7-character prefix.
std::optional<std::u16string> ProtectText(std::u16string_view plain) {
  std::optional<std::string> blob = ProtectData(ToUtf16LeBytes(plain));
  if (!blob) return std::nullopt;
  std::string b64 = Base64Encode(*blob);
  return std::u16string(kTextPrefix) + std::u16string(b64.begin(), b64.end());
}

std::optional<std::u16string> UnprotectText(std::u16string_view sealed) {
  if (!IsProtectedText(sealed)) return std::nullopt;
  std::string blob;
  if (!Base64Decode(Utf16ToUtf8(sealed.substr(kTextPrefix.size())), blob)) return std::nullopt;
  std::optional<std::string> plain = UnprotectData(blob);
  if (!plain) return std::nullopt;
  return FromUtf16LeBytes(*plain);
}

bool IsProtectedText(std::u16string_view text) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
  return text.substr(0, kTextPrefix.size()) == kTextPrefix;
}

}  // namespace plat::sys
