// A PIN request plus its verification against the local fake cloud service,
// over HTTPS with the test CA and over plain HTTP: the difference is the
// share of a round trip spent setting TLS up (each request opens its own
// connection, so each pays a full handshake).
#include <benchmark/benchmark.h>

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

struct Bench {
  plvtest::TempSysroot root;
  std::unique_ptr<plvpeer::TestCa> ca;
  std::unique_ptr<plvpeer::CloudPeer> secure, plain;
  std::unique_ptr<CPLVRequest> over_tls, over_tcp;

  Bench() {
    plat::program::SetHostPath(root.scratch() + "/PLVSetup");
    std::filesystem::copy(PLV_SOURCE_DIR "/data", root.scratch() + "/Data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root.scratch() + "/ca");
    ca = std::make_unique<plvpeer::TestCa>(root.scratch() + "/ca");
    plvpeer::TrustCa(*ca);
    secure = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.31", .ca = ca.get()});
    plain = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.32"});
    secure->Start();
    plain->Start();
    plat::sys::SetMachine("net", "adapters", "eth0 00:C0:FF:EE:00:02");
    g_LogWriter.Open();
    std::string data = root.scratch() + "/Data/Data.xml";
    std::string text = plvtest::ReadHostFile(data);
    text.replace(text.find("https://127.0.0.2:8443"), 22, secure->LookupUrl());
    plvtest::WriteHostFile(data, text);
    g_ScriptManager.Load();
    g_ScriptManager.InitRegistry();
    g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
    over_tls = std::make_unique<CPLVRequest>();
    over_tls->Init(u"01012345678", u"82", u"KR", nullptr);
    // The same session on the plain peer.
    over_tcp = std::make_unique<CPLVRequest>();
    PLVServer& s = over_tcp->m_server;
    s.SetServerURL(plat::Utf8ToUtf16(plain->ServiceUrl()));
    s.SetCountryCode(u"82");
    s.SetIdentifier(u"1012345678");
    s.SetDeviceId(u"00C0FFEE0002");
  }
};

Bench& Fixture() {
  static Bench* bench = new Bench;
  return *bench;
}

void RoundTrip(benchmark::State& state, CPLVRequest& request) {
  for (auto _ : state) {
    if (request.RequestPIN(false, true) != 0 || request.VerifyPIN(u"123456") != 0) {
      state.SkipWithError("the round trip failed");
      break;
    }
  }
}

void BM_PinRoundTripHttps(benchmark::State& state) { RoundTrip(state, *Fixture().over_tls); }
void BM_PinRoundTripHttp(benchmark::State& state) { RoundTrip(state, *Fixture().over_tcp); }

BENCHMARK(BM_PinRoundTripHttps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PinRoundTripHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
