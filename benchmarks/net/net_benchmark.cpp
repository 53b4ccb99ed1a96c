// Sequential printer-style requests to a local peer: the program's request
// path against plain libcurl on the same peer in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/http/HttpDownloader.h"
#include "platform/net/net.h"
#include "tests/peers/peers.h"
#include "tests/support/sysroot.h"

namespace {

// Must be a multiple of kChunk: 200 / 20 gives ten turns for each path per iteration. Otherwise
// the loop would send more requests than the counters divide by.
constexpr int kRequests = 200;
// The three paths take turns in chunks this long, so a change of load on the
// machine falls on all of them alike.
constexpr int kChunk = 20;
constexpr const char* kPath = "/jxp/app/settings/network/plv/plv.json";

struct World {
  plvtest::TempSysroot root;
  plvpeer::PrinterPeer printer{{.address = "127.0.0.5"}};
  World() { printer.Start(); }
};

// Built on the first call and deliberately left on the heap, so the peer is not torn down among
// the other statics at exit.
World& TheWorld() {
  static auto* w = new World();
  return *w;
}

// libcurl takes a return value other than size * n as a write error and aborts the transfer, so
// the whole block is appended and reported.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request as the program sends it, by libcurl alone.
bool PlainCurl(const std::string& url, curl_slist* headers) {
  // A fresh handle for each request means that no connection is carried over from the one before,
  // since libcurl keeps its connection cache in the handle.
  CURL* e = curl_easy_init();
  std::string reply;
  static const char zero = 0;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
  // Setting a body turns the request into a POST, and CURLOPT_CUSTOMREQUEST above puts the verb
  // back to GET. libcurl does not copy the body, so it must outlive the transfer. The size is
  // given because a zero byte measured as a string would have length 0.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, &zero);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  long status = 0;
  bool ok = curl_easy_perform(e) == CURLE_OK;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  // CURLE_OK says only that the transfer worked; an HTTP error also returns it, hence the check of
  // the status and of the reply.
  return ok && status == 200 && !reply.empty();
}

// Seconds for count requests through one shared CHttpDownloader, or -1 as soon as one fails. A
// real duration is not negative, so the caller can tell them apart; InetSeconds and CurlSeconds
// keep the same rule.
double LayerSeconds(int count) {
  CHttpDownloader d;
  WCHAR reply[1024];
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"admin", u"secret", 10,
                                 FALSE, FALSE, 0, reply, 1024, 0, TRUE, TRUE))
      return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same request through the layer's WinINet-shaped calls alone.
double InetSeconds(int count) {
  // The header block handed to HttpSendRequestW carries its own line end. The like cookie in
  // CurlSeconds has none, because libcurl adds it.
  std::string cookie = "Cookie: Authentication=Basic " + plvpeer::BasicToken("admin", "secret") + "\r\n";
  std::u16string headers(cookie.begin(), cookie.end());
  const WCHAR* types[] = {u"text/*", u"application/*", nullptr};
  const char body = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET c = InternetConnectW(s, u"127.0.0.5", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET r = HttpOpenRequestW(c, u"GET", u"/jxp/app/settings/network/plv/plv.json", u"HTTP/1.0", nullptr, types,
                                   INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    // The length -1 means that the headers end at their null. The body is a single zero byte, as
    // in PlainCurl.
    bool ok = HttpSendRequestW(r, headers.c_str(), static_cast<DWORD>(-1), const_cast<char*>(&body), 1);
    char buffer[4096];
    // got is what one read returned, and 0 marks the end of the reply; total only serves to tell
    // an empty reply from a real one.
    DWORD got = 0, total = 0;
    while (ok && InternetReadFile(r, buffer, sizeof buffer, &got) && got) total += got;
    // Closed from the request up to the session, and before the failure check, so an early return
    // leaves no handle open.
    InternetCloseHandle(r);
    InternetCloseHandle(c);
    InternetCloseHandle(s);
    if (!ok || total == 0) return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CurlSeconds(int count) {
  std::string url = TheWorld().printer.http().Url(kPath);
  curl_slist* headers = nullptr;
  // A name with nothing after the colon makes libcurl leave out a header it would add by itself.
  // That drops the Expect and Content-Type headers that come with a POST body.
  for (const char* h : {"Accept: text/*, application/*", "Pragma: no-cache", "Connection: Keep-Alive", "Expect:",
                        "Content-Type:"})
    headers = curl_slist_append(headers, h);
  std::string cookie = "Cookie: Authentication=Basic " + plvpeer::BasicToken("admin", "secret");
  headers = curl_slist_append(headers, cookie.c_str());
  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) ok = PlainCurl(url, headers);
  // Each transfer reads this list, so it is freed only after the last one, and before either
  // return.
  curl_slist_free_all(headers);
  if (!ok) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool WarmUp() {
  // The initialiser of the static runs once; later calls return the stored result without a
  // request. If the layer's request fails, the libcurl one is not tried.
  static const bool ok = [] {
    CHttpDownloader d;
    WCHAR reply[1024];
    return d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"admin", u"secret",
                                   10, FALSE, FALSE, 0, reply, 1024, 0, TRUE, TRUE) &&
           PlainCurl(TheWorld().printer.http().Url(kPath), nullptr);
  }();
  return ok;
}

// Processor seconds of the calling thread alone, so waiting for the reply and work on other
// threads do not count. For example, 1 s and 500,000,000 ns give 1.5.
double Cpu() { timespec t; clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t); return t.tv_sec + t.tv_nsec * 1e-9; }
// Indexed in the order of the turns: 0 for LayerSeconds, 1 for InetSeconds, 2 for CurlSeconds.
double g_cpu[3];
// All in one run, taking turns, so the ratios compare like with like.
void BM_PrinterRequests200(benchmark::State& state) {
  TheWorld();
  // First use opens the registry and loads libraries: not part of a request's cost.
  if (!WarmUp()) {
    state.SkipWithError("a request failed");
    return;
  }
  double layer = 0, inet = 0, curl = 0;
  for (auto _ : state) {
    for (int done = 0; done < kRequests; done += kChunk) {
      double t0 = Cpu();
      double l = LayerSeconds(kChunk);
      double t1 = Cpu();
      double w = InetSeconds(kChunk);
      double t2 = Cpu();
      double c = CurlSeconds(kChunk);
      double t3 = Cpu();
      g_cpu[0] += t1 - t0; g_cpu[1] += t2 - t1; g_cpu[2] += t3 - t2;
      // Checked before the sums, since a -1 added to them would falsify the ratios unnoticed.
      if (l < 0 || w < 0 || c < 0) {
        state.SkipWithError("a request failed");
        return;
      }
      layer += l;
      inet += w;
      curl += c;
    }
  }
  // Requests per path over the whole run: 5 iterations of 200 make 1000. A path that took 0.5 s in
  // all then shows 500 microseconds per request.
  double n = static_cast<double>(state.iterations()) * kRequests;
  state.counters["layer_req_per_s"] = n / layer;
  state.counters["curl_req_per_s"] = n / curl;
  // Curl's time stands on top, so the figure is the layer's relative speed: 2 s for the layer
  // against 1 s for curl gives 0.5, half of curl's throughput.
  state.counters["layer_vs_curl"] = curl / layer;
  state.counters["inet_vs_curl"] = curl / inet;
  state.counters["us_layer"] = layer / n * 1e6;
  state.counters["us_curl"] = curl / n * 1e6;
  state.counters["cpu_layer"] = g_cpu[0] / n * 1e6;
  state.counters["cpu_inet"] = g_cpu[1] / n * 1e6;
  state.counters["cpu_curl"] = g_cpu[2] / n * 1e6;
}
BENCHMARK(BM_PrinterRequests200)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
