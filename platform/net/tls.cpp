// The simulated machine's CA bundle, trusted in addition to the system's.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/net/internal.h"
#include "platform/sys/sys.h"

namespace plat::net {

void AddMachineCa(void* ssl_ctx) {
  auto bundle = sys::Machine("net", "ca_bundle");
  if (!bundle || bundle->empty()) return;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A missing or unreadable bundle adds nothing; verification stays on.
  if (store && X509_STORE_load_file(store, bundle->c_str()) != 1) ERR_clear_error();
}

}  // namespace plat::net
