// A PIN request plus its verification against the local fake cloud service,
// over HTTPS with the test CA and over plain HTTP; and, as the anchor, the
// same pair against two TLS handshakes of a minimal OpenSSL client (the
// certificate checked) on the same peer in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "cloud/PLVRequest.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/support/sysroot.h"

namespace {

// The machine, the two peers and the two client sessions that the benchmarks share. The CA is
// declared ahead of the secure peer, which is handed a raw pointer to it, so it would also be
// destroyed after that peer.
struct Bench {
  plvtest::TempSysroot root;
  std::unique_ptr<plvpeer::TestCa> ca;
  std::unique_ptr<plvpeer::CloudPeer> secure, plain;
  std::unique_ptr<CPLVRequest> over_tls, over_tcp;

  Bench() {
    // The program is placed in the scratch folder, and the data files are copied to "Data" next to
    // it, so the edit of Data.xml below touches the copy and not the source tree.
    plat::program::SetHostPath(root.scratch() + "/PLVSetup");
    std::filesystem::copy(PLV_SOURCE_DIR "/data", root.scratch() + "/Data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root.scratch() + "/ca");
    ca = std::make_unique<plvpeer::TestCa>(root.scratch() + "/ca");
    plvpeer::TrustCa(*ca);
    secure = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.31", .ca = ca.get()});
    plain = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.32"});
    secure->Start();
    plain->Start();
    // The address of this adapter without its colons, 00C0FFEE0002, is the device id set by hand
    // for the plain session below.
    plat::sys::SetMachine("net", "adapters", "eth0 00:C0:FF:EE:00:02");
    g_LogWriter.Open();
    std::string data = root.scratch() + "/Data/Data.xml";
    std::string text = plvtest::ReadHostFile(data);
    text.replace(text.find("https://127.0.0.2:8443"), 22, secure->LookupUrl());
    plvtest::WriteHostFile(data, text);
    // Loading has to follow the rewrite of Data.xml, or the scripts would still hold the old
    // lookup URL.
    g_ScriptManager.Load();
    g_ScriptManager.InitRegistry();
    g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
    over_tls = std::make_unique<CPLVRequest>();
    over_tls->Init(u"01012345678", u"82", u"KR", nullptr);
    // The same session on the plain peer.
    over_tcp = std::make_unique<CPLVRequest>();
    // The server fields are filled in directly because the loaded data names the secure peer's
    // lookup URL. The identifier is the phone number given to Init above without its leading 0.
    PLVServer& s = over_tcp->m_server;
    s.SetServerURL(plat::Utf8ToUtf16(plain->ServiceUrl()));
    s.SetCountryCode(u"82");
    s.SetIdentifier(u"1012345678");
    s.SetDeviceId(u"00C0FFEE0002");
  }
};

// Built on first use and never deleted, so the peers stay up for every benchmark in the process.
// Callers obtain it before their timing loop starts, which keeps the setup out of the
// measurements.
Bench& Fixture() {
  static Bench* bench = new Bench;
  return *bench;
}

void RoundTrip(benchmark::State& state, CPLVRequest& request) {
  for (auto _ : state) {
    // Both calls must return 0. The verification runs only after its PIN request succeeded, and a
    // failure leaves the loop, as SkipWithError does not end it by itself.
    if (request.RequestPIN(false, true) != 0 || request.VerifyPIN(u"123456") != 0) {
      state.SkipWithError("the round trip failed");
      break;
    }
  }
}

// One full handshake to the peer, its certificate checked against the test CA alone.
bool Handshake(SSL_CTX* ctx, const std::string& address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    SSL* ssl = SSL_new(ctx);
    // Ties the check to the address: a certificate from the right CA that does not name this IP is
    // refused.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str());
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK;
    // SSL_set_fd does not hand over ownership of the socket, so it is closed separately below,
    // also when connect failed.
    SSL_free(ssl);
  }
  close(fd);
  return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The round trip against two bare handshakes, alternating, so the ratio compares like with like.
void BM_PinRoundTripVsTwoHandshakes(benchmark::State& state) {
  Bench& b = Fixture();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // No default certificate store is loaded, so the test CA is the only root this context accepts.
  SSL_CTX_load_verify_file(ctx, b.ca->cert_path().c_str());
  // With SSL_VERIFY_PEER a bad certificate makes SSL_connect itself fail.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const std::string address = b.secure->server().address();
  const int port = b.secure->server().port();
  constexpr int kRounds = 20;
  double pin = 0, bare = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Each iteration runs a block of 20 PIN pairs and then 20 pairs of handshakes, so slow drift
    // of the machine falls on both sums alike. The context is freed on the early returns as well.
    for (int i = 0; i < kRounds; ++i) {
      if (b.over_tls->RequestPIN(false, true) != 0 || b.over_tls->VerifyPIN(u"123456") != 0) {
        state.SkipWithError("the round trip failed");
        SSL_CTX_free(ctx);
        return;
      }
    }
    pin += Seconds(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      if (!Handshake(ctx, address, port) || !Handshake(ctx, address, port)) {
        state.SkipWithError("a handshake failed");
        SSL_CTX_free(ctx);
        return;
      }
    }
    bare += Seconds(start);
  }
  SSL_CTX_free(ctx);
  // The number of pairs over the whole run: 10 iterations of 20 rounds make 200, so 1 second in
  // total would show as 5 ms per pair. The ratio below needs no such division, as both sums cover
  // the same number of rounds.
  double n = static_cast<double>(state.iterations()) * kRounds;
  state.counters["pin_ms"] = pin * 1000 / n;
  state.counters["two_handshakes_ms"] = bare * 1000 / n;
  state.counters["pin_vs_handshakes"] = pin / bare;
}

void BM_PinRoundTripHttps(benchmark::State& state) { RoundTrip(state, *Fixture().over_tls); }
void BM_PinRoundTripHttp(benchmark::State& state) { RoundTrip(state, *Fixture().over_tcp); }

// Real time is used because much of a round trip is spent waiting for the peer, which the CPU time
// of this thread would leave out.
BENCHMARK(BM_PinRoundTripHttps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PinRoundTripHttp)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count gives 200 PIN pairs against 400 handshakes.
BENCHMARK(BM_PinRoundTripVsTwoHandshakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
