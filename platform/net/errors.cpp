// libcurl results as the WinINet error numbers the program branches on.
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "platform/net/internal.h"

namespace plat::net {

// Callers test for 0 as success, so every failing libcurl code must come out nonzero.
// `verify_result` is consulted for a failed peer check alone, `os_errno` for failed sends and
// receives alone.
DWORD MapCurlError(int curl_code, long verify_result, int os_errno) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl has one code for every certificate failure; OpenSSL's result tells an expired
      // date, a wrong name and an unknown issuer apart.
      switch (verify_result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        // libcurl checks the name itself after a chain that verified, and
        // then reports no verification error or the unspecified one.
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        // The chain does not lead to a CA in the store. A self-signed server certificate, for
        // example, gives DEPTH_ZERO_SELF_SIGNED_CERT and ends up here.
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_CERT_UNTRUSTED: return ERROR_INTERNET_INVALID_CA;
        // Other chain faults, such as a revoked certificate.
        default: return ERROR_INTERNET_SEC_INVALID_CERT;
      }
    // TLS failures other than a rejected peer certificate share one number, whether the handshake
    // or the local setup failed.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // Just a reset by the peer counts as one; another errno, 0 included, is reported as an
      // abort.
      return os_errno == ECONNRESET ? ERROR_INTERNET_CONNECTION_RESET : ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    // A code without a case of its own must still read as a failure.
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

}  // namespace plat::net
