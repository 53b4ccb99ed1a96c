// The selection page filling its list from 1,000 printers and sorting it by
// name, against the anchor of a bare list view in the same run getting the
// same 1,000 rows of three texts and the same name sort. Prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/script/ScriptManager.h"
#include "pages/GenericPages.h"
#include "pages/SelectPrinterKW3Dlg.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/support/installed_program.h"
#include "tests/support/sysroot.h"

namespace {

constexpr int kPrinters = 1000;

// 7919 and 1000 have no common factor, so the three-digit part takes each value from 0 to 999
// once, in scattered order. i = 1 gives M919-1 and i = 2 gives M838-2. The names are therefore
// distinct and unsorted, which leaves the sort real work.
std::u16string Model(int i) { return plat::Format(u"M%03d-%d", (i * 7919) % kPrinters, i % 10); }

struct Machine {
  plvtest::TempSysroot root;
  CMainInstApp app;
  CWizard wizard;
  // Borrowed from wizard.m_Pages, which owns the page. It stays null when the dialog is not found
  // or has another type, and the benchmark tests for that before it runs.
  CSelectPrinterKW3Dlg* page = nullptr;
  HWND top = 0;
  HWND bare = 0;
  std::vector<std::u16string> names;
  Machine() {
    plvtest::InstallProgram(root);
    g_ScriptManager.Load();
    g_ScriptManager.InitRegistry();
    g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
    RegisterFrameTemplates();
    RegisterPages();
    wizard.Init(0, &app.m_CmdProcessor, 0, u"caption");
    const int index = wizard.FindDialog(u"SELECT_PRINTER", false);
    if (index >= 0) page = dynamic_cast<CSelectPrinterKW3Dlg*>(wizard.m_Pages[index].get());
    CDscPnt& io = glGetIO();
    for (int i = 0; i < kPrinters; ++i) {
      __DEVICE_INFO d;
      InitDeviceInfo(&d);
      d.bFound = true;
      d.nIOType = IO_TYPE_NETWORK;
      const std::u16string model = Model(i);
      plat::CopyTruncate(d.szMDL, 256, model);
      plat::CopyTruncate(d.szModelName, 256, u"Korvane " + model);
      // With fewer than 65,536 printers the second part is 0, so these are the same addresses as
      // in AnchorRun: i = 999 gives 10.0.3.231. The hardware address below is distinct too, ending
      // in 000003E7 for that printer.
      plat::CopyTruncate(d.szIPAddress, 256, plat::Format(u"10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256));
      plat::CopyTruncate(d.szMACAddress, 256, plat::Format(u"0011%08X", i));
      plat::CopyTruncate(d.szLocation, 256, plat::Format(u"Floor %d", i % 17));
      io.AddDevice(&d);
      // The position in names must equal i, because AnchorRun stores i in its rows and
      // CompareNames looks the name up by it.
      names.push_back(u"Korvane " + model);
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"SelectBenchTop";
    RegisterClass(&wc);
    top = CreateWindowEx(0, u"SelectBenchTop", u"Bench", WS_POPUP, 0, 0, 600, 400, 0, 0, 0, nullptr);
    bare = CreateWindowEx(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 520, 130, top, 0, 0,
                          nullptr);
    // One column for each of the three texts that AnchorRun puts into a row.
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_WIDTH | LVCF_SUBITEM;
      col.cx = 150;
      col.iSubItem = c;
      SendMessage(bare, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
  }
};

Machine& TheMachine() {
  // Constructed on the first call only, so the thousand devices are added once however often the
  // benchmark function is entered.
  static Machine m;
  return m;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first two arguments are the lParam values of the rows, not their positions, so they stay
// valid while the sort moves rows about. The third is the pointer to names given with
// LVM_SORTITEMS.
int CompareNames(LPARAM a, LPARAM b, LPARAM how) {
  const auto* names = reinterpret_cast<const std::vector<std::u16string>*>(how);
  return plat::CompareNoCase((*names)[static_cast<std::size_t>(a)], (*names)[static_cast<std::size_t>(b)]);
}

// The anchor: the same rows put into a bare list view and sorted by name.
double AnchorRun(Machine& m) {
  const auto start = std::chrono::steady_clock::now();
  // Takes away the rows of the previous iteration, without which the list would grow by 1000 each
  // time. The clearing is part of the measured time.
  SendMessage(m.bare, LVM_DELETEALLITEMS, 0, 0);
  for (int i = 0; i < kPrinters; ++i) {
    std::u16string texts[3] = {Model(i), plat::Format(u"10.0.%d.%d", (i / 256) % 256, i % 256),
                               plat::Format(u"Floor %d", i % 17)};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = texts[0].data();
    item.lParam = i;
    // The returned position is the row's index, which the two further texts need. SendMessage
    // returns only after the message is handled, so the pointers into texts need to live no longer
    // than this pass of the loop.
    const auto at = SendMessage(m.bare, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int sub = 1; sub < 3; ++sub) {
      LVITEMW text{};
      // LVM_SETITEMTEXTW takes the row from wParam and reads only the column and the text from the
      // structure, so no mask is set.
      text.iSubItem = sub;
      text.pszText = texts[sub].data();
      SendMessage(m.bare, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&text));
    }
  }
  // wParam carries the value handed on to each comparison and lParam the comparison function
  // itself.
  SendMessage(m.bare, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&m.names), reinterpret_cast<LPARAM>(&CompareNames));
  return Seconds(start);
}

double PageRun(Machine& m, bool* complete) {
  const auto start = std::chrono::steady_clock::now();
  m.page->FillPrinterList(nullptr);
  m.page->SortPrinterList(0, false, false);
  // The clock is read before the rows are counted, so the completeness check does not add to the
  // page's time.
  const double t = Seconds(start);
  *complete = SendMessage(m.page->m_hList, LVM_GETITEMCOUNT, 0, 0) == kPrinters;
  return t;
}

void BM_SelectionPageFillsAndSortsAThousandPrinters(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.page) {
    state.SkipWithError("no selection page");
    return;
  }
  double page = 0, anchor = 0;
  for (auto _ : state) {
    bool complete = false;
    // Anchor and page run in turn within each iteration, so a change of load falls on both. The
    // library's own time covers the two together; only the counters tell them apart.
    anchor += AnchorRun(m);
    page += PageRun(m, &complete);
    if (!complete) state.SkipWithError("printers missing");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["page_ms"] = page / n * 1000;
  state.counters["anchor_ms"] = anchor / n * 1000;
  state.counters["ratio"] = anchor > 0 ? page / anchor : 0;
}
BENCHMARK(BM_SelectionPageFillsAndSortsAThousandPrinters)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
