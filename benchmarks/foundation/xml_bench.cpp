// The node path of an element with 20,000 attributes, against reading those
// attributes once (the anchor). Counter "ratio": path time / anchor time; it
// stays a small constant when the path looks each attribute up once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "foundation/xml/KWXML.h"

namespace {

constexpr int kAttributes = 20000;

std::u16string Document() {
  std::string text = "<ROOT><ITEM";
  for (int i = 0; i < kAttributes; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  text += "/><ITEM a0=\"v\"/></ROOT>";
  return std::u16string(text.begin(), text.end());
}

void BM_NodePathOfAWideElement(benchmark::State& state) {
  CKWXML doc;
  if (doc.LoadFile(Document().c_str(), false) != 0) {
    state.SkipWithError("document did not load");
    return;
  }
  XMLNODE root;
  doc.GetRootNode(&root);
  XMLNODE item = root ? root.FirstChild() : XMLNODE();
  if (!item) {
    state.SkipWithError("no element");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double path_s = 0, anchor_s = 0;
  static WCHAR buffer[1024];
  for (auto _ : state) {
    auto t0 = Clock::now();
    XML_ATTR_MAP attrs;
    benchmark::DoNotOptimize(doc.GetAllAttribute(item, &attrs, false));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(doc.GetNodePath(item, buffer, 1024));
    auto t2 = Clock::now();
    anchor_s += std::chrono::duration<double>(t1 - t0).count();
    path_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = anchor_s > 0 ? path_s / anchor_s : 0;
  state.counters["path_ms"] = path_s * 1000 / static_cast<double>(state.iterations());
  state.counters["anchor_ms"] = anchor_s * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NodePathOfAWideElement)->Unit(benchmark::kMillisecond);

}  // namespace
