// Certificates made at test time with OpenSSL: a CA and the server certificates it signs.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "tests/peers/peers.h"

namespace plvpeer {
namespace {

// Makes a new P-256 key that the caller owns and has to free.
EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

// The value uses OpenSSL's configuration syntax. The context supplies both certificates, because
// "hash" and "keyid" are worked out from them, so the public key must be set beforehand.
// X509_add_ext stores a copy, which is why the extension is freed here.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The times are seconds relative to now. The issuer stays unset and nothing is signed: the caller
// does both. The certificate holds its own reference to the key.
X509* NewCert(EVP_PKEY* key, const std::string& cn, int serial, long from_s, long to_s) {
  X509* cert = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), from_s);
  X509_gmtime_adj(X509_getm_notAfter(cert), to_s);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

// Writes the certificate if there is one, otherwise the private key, unencrypted. The file is
// closed before a failure is thrown.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

struct TestCa::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Keys() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCa::TestCa(std::string dir, std::string name) : keys_(std::make_unique<Keys>()), dir_(std::move(dir)), name_(std::move(name)) {
  keys_->key = NewKey();
  keys_->cert = NewCert(keys_->key, name_, serial_++, -3600, 86400L * 30);
  // Issuer and subject are the same, which makes this the self-signed root.
  X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
  AddExt(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The "keyid" of the issued certificates is copied from this identifier.
  AddExt(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the names and extensions.
  if (X509_sign(keys_->cert, keys_->key, EVP_sha256()) == 0) throw std::runtime_error("CA signing failed");
  // The object's address in the name keeps two CAs living in the same directory apart.
  std::string base = dir_ + "/" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  cert_path_ = base + "-ca.pem";
  WritePem(cert_path_, keys_->cert, nullptr);
}

// Defined here because unique_ptr needs the complete Keys type to delete it.
TestCa::~TestCa() = default;

TestCa::Leaf TestCa::Issue(const std::string& ip, Flaw flaw) {
  EVP_PKEY* key = NewKey();
  bool expired = flaw == Flaw::Expired;
  // An expired certificate was valid from two days ago until one day ago.
  X509* cert = NewCert(key, ip, serial_, expired ? -86400L * 2 : -3600, expired ? -86400L : 86400L * 7);
  X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
  // WrongName changes only the alternative name; the common name remains the requested address.
  std::string san = "IP:" + (flaw == Flaw::WrongName ? std::string("127.0.0.254") : ip);
  AddExt(cert, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert, keys_->cert, NID_key_usage, "critical,digitalSignature");
  AddExt(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
  AddExt(cert, keys_->cert, NID_subject_alt_name, san.c_str());
  AddExt(cert, keys_->cert, NID_authority_key_identifier, "keyid");
  if (X509_sign(cert, keys_->key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");
  // Cuts the seven characters of "-ca.pem" and adds the serial. It is raised only here, so file
  // name and certificate share it.
  std::string base = cert_path_.substr(0, cert_path_.size() - 7) + "-" + std::to_string(serial_++);
  Leaf leaf{base + "-cert.pem", base + "-key.pem"};
  WritePem(leaf.cert_path, cert, nullptr);
  WritePem(leaf.key_path, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return leaf;
}

}  // namespace plvpeer
