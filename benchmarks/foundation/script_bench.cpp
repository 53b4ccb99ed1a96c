// Loading the five sample data files and expanding the tokens they hold.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace {

// A scratch machine with the program beside a copy of the sample data, made
// before the program's globals read the machine.
struct Machine {
  Machine() {
    char tmpl[] = "/tmp/plvbench.XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("PLV_SYSROOT", (dir + "/sysroot").c_str(), 1);
    std::filesystem::create_directories(dir + "/prog");
    std::filesystem::copy(PLV_SOURCE_DIR "/data", dir + "/prog/Data", std::filesystem::copy_options::recursive);
    plat::program::SetHostPath(dir + "/prog/PLVSetup");
  }
  ~Machine() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// Every text and attribute of a document, as the getters hand them out.
std::size_t ExpandAll(CKWXML& doc, const XMLNODE& node) {
  std::size_t n = 0;
  WCHAR buf[4096];
  for (XMLNODE c = node.FirstChild(); c; c = c.NextSibling()) {
    if (c.Type() != plat::xml::kElement) continue;
    if (doc.GetNodeValue(c, buf, 4096) == 0) ++n;
    XML_ATTR_MAP attrs;
    if (doc.GetAllAttribute(c, &attrs, true) == 0) n += attrs.size();
    n += ExpandAll(doc, c);
  }
  return n;
}

Machine machine __attribute__((init_priority(101)));

void BM_LoadAndExpandSampleData(benchmark::State& state) {
  std::size_t values = 0;
  for (auto _ : state) {
    CScriptManager m;
    if (m.Load() != 0) {
      state.SkipWithError("sample data did not load");
      return;
    }
    // Tokens resolve through the global manager, as in the program.
    g_ScriptManager.Load();
    g_ScriptManager.m_String.SetLanguageID(0x0012);
    values = 0;
    for (int i = SCRIPT_SETUP; i <= SCRIPT_STRING; ++i) {
      XMLNODE root;
      m.GetScript(i)->GetRootNode(&root);
      values += ExpandAll(*m.GetScript(i), root);
    }
    benchmark::DoNotOptimize(values);
  }
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_LoadAndExpandSampleData)->Unit(benchmark::kMillisecond);

}  // namespace
