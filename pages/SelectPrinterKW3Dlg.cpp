/*
 * Shows the printers held by the shared discovery object and lets the user search, filter, sort
 * and pick one before the wizard moves on. Start either fills the list at once or runs
 * StartSearching, whose worker thread posts a message that brings OnSearchEnd to rebuild the list.
 * A row carries only its printer's map key, so handlers look the device up again and must cope
 * with it being gone. Selecting a row shows its details and a picture, fetched by a second kind of
 * thread and matched through a job number. Workers leave the controls alone and only post, and End
 * records the choice and works out the page result.
 */
#include "pages/SelectPrinterKW3Dlg.h"

#include <algorithm>

#include "cloud/PLVPrinter.h"
#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/PLVCloudState.h"
#include "pages/PageSupport.h"
#include "pages/WaitDlg.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace {

constexpr UINT_PTR kAnimationTimer = 1014;
// AppendRow takes an array of exactly 3 texts and the constructor sets three sort directions, so
// those have to change together with this number.
constexpr int kColumns = 3;
// Another search may hold the list for at most this many one-second steps.
constexpr int kOtherSearchSteps = 60;

std::u16string_view View(const WCHAR* text, std::size_t size) { return plat::BufferView(text, size); }

// USB printers and printer shares: their details give the port and the model.
bool IsLocal(const __DEVICE_INFO& info) { return info.nIOType == IO_TYPE_USB || info.nIOType == IO_TYPE_UNC; }

// Everything CompareRows needs, passed through its single LPARAM. It can live on SortPrinterList's
// stack because SendMessage returns only when the sort is done.
struct SortContext {
  const std::unordered_map<LPARAM, __PRINTER_SORT_KEY>* records;
  int column;
  bool descending;
  bool plain;
};

// The list passes the lParam of two rows here, which AppendRow set to the printers' map keys.
int CompareRows(LPARAM a, LPARAM b, LPARAM how) {
  const auto* ctx = reinterpret_cast<const SortContext*>(how);
  const auto ia = ctx->records->find(a);
  const auto ib = ctx->records->find(b);
  // A row whose printer has left the map has no record, so it compares as equal instead of reading
  // a missing entry.
  if (ia == ctx->records->end() || ib == ctx->records->end()) return 0;
  return CSelectPrinterKW3Dlg::ComparePrinterItems(ia->second, ib->second, ctx->column, ctx->descending, ctx->plain);
}

// A directory with that name does not count, because the path is going to be loaded as a picture
// file.
bool FileExists(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Puts a colon between pairs of characters: 001122AABBCC becomes 00:11:22:AA:BB:CC. Empty input
// stays empty, and an odd last character stands alone, so ABC becomes AB:C.
std::u16string MacText(const WCHAR* mac) {
  std::u16string out;
  const std::u16string_view text = View(mac, 256);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!out.empty()) out += u':';
    out += text.substr(i, 2);
  }
  return out;
}

}  // namespace

// The list starts out as complete, because OnItemChanged ignores selections while that flag is
// false.
CSelectPrinterKW3Dlg::CSelectPrinterKW3Dlg(HWND hParent)
    : CKW3Dlg(IDD_SELECT_PRINTER_DLG, hParent),
      m_hList(0),
      m_szColumnName{},
      m_szColumnPort{},
      m_szColumnLocation{},
      m_szNoPrinterAll{},
      m_szUnsupported{},
      m_szModelInfo{},
      m_szLocalModelInfo{},
      m_szDefaultImage{},
      m_bDirectInput(0),
      m_dwSearchMode(0),
      m_bSortDescending{false, false, false},
      m_bListComplete(true),
      m_nStopFlag(0),
      m_bSearching(false),
      m_bNextEnabled(false),
      m_hSearchThread(0),
      m_nNextJob(1) {}

// The search thread holds a pointer to m_nStopFlag, so the object must outlive it. The flag is
// raised before the wait, otherwise the wait would last for the whole search.
CSelectPrinterKW3Dlg::~CSelectPrinterKW3Dlg() {
  std::atomic_ref<int>(m_nStopFlag).store(1);
  JoinThreads();
}

void CSelectPrinterKW3Dlg::JoinThreads() {
  // The threads only post to the page, so waiting here cannot block them.
  if (m_hSearchThread) {
    WaitForSingleObject(m_hSearchThread, INFINITE);
    CloseHandle(m_hSearchThread);
    m_hSearchThread = 0;
  }
  std::vector<HANDLE> images;
  {
    std::lock_guard lock(m_ThreadLock);
    // The handles are moved out under the lock and waited for outside it, so the lock is not held
    // during the waits and a second call finds nothing left to close.
    images.swap(m_ImageThreads);
  }
  for (HANDLE h : images) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}

// Only asks the search to stop; the waiting is left to the destructor. The flag is a plain int
// shared with the worker, hence the atomic_ref at each access.
void CSelectPrinterKW3Dlg::OnDestroy() {
  std::atomic_ref<int>(m_nStopFlag).store(1);
  ::KillTimer(GetSafeHwnd(), kAnimationTimer);
  CKW3Dlg::OnDestroy();
}

// The order of the blocks matters: the texts are read before the columns use them as titles, and
// the default picture's path is worked out before ShowDefaultPicture needs it. Returns 1 after a
// fault.
DWORD CSelectPrinterKW3Dlg::SetStaticControls() {
  try {
    // The automation finds the template's items by their layout names.
    const struct {
      int id;
      const WCHAR* name;
    } names[] = {{IDC_SELECT_LIST, u"IDC_LIST"},
                 {IDC_SELECT_SEARCHING, u"IDC_STATIC_SEARCHING"},
                 {IDC_SELECT_FOUND, u"IDC_STATIC_FOUND"},
                 {IDC_SELECT_PRINT_INFO, u"IDC_STATIC_PRINT_INFO"},
                 {IDC_SELECT_NOT_FOUND, u"IDC_STATIC_NOT_FOUND_ITEM"},
                 {IDC_SELECT_ANIMATION, u"IDC_STATIC_IMAGE"},
                 {IDC_SELECT_PRINTER_IMG, u"IDC_PRINTER_IMG"},
                 {IDC_SELECT_RECT, u"IDC_STATIC_RECT"},
                 {IDC_SELECT_FILTER, u"IDC_EDIT_FILTERING"}};
    for (const auto& n : names)
      if (const HWND item = GetDlgItem(n.id)) plat::ui::SetWindowName(item, n.name);
    m_hList = GetDlgItem(IDC_SELECT_LIST);
    m_UIManager.SetStaticControl(m_hList, u"IDC_LIST");
    pages::BindButton(*this, m_btnSearchAgain, IDC_SELECT_SEARCH_AGAIN, u"IDC_BUTTON_SEARCH_AGAIN");
    pages::BindButton(*this, m_btnDirect, IDC_SELECT_DIRECT, u"IDC_BUTTON_DIRECT");
    pages::BindButton(*this, m_btnStop, IDC_SELECT_STOP, u"IDC_BUTTON_STOP_SEARCH");
    m_UIManager.SetStaticControl(&m_stcSearching, IDC_SELECT_SEARCHING, u"IDC_STATIC_SEARCHING");
    m_UIManager.SetStaticControl(&m_stcFound, IDC_SELECT_FOUND, u"IDC_STATIC_FOUND");
    m_UIManager.SetStaticControl(&m_stcPrintInfo, IDC_SELECT_PRINT_INFO, u"IDC_STATIC_PRINT_INFO");
    m_UIManager.SetStaticControl(&m_stcNotFound, IDC_SELECT_NOT_FOUND, u"IDC_STATIC_NOT_FOUND_ITEM");
    m_UIManager.SetStaticControl(&m_imgAnimation, IDC_SELECT_ANIMATION, u"IDC_STATIC_IMAGE");
    m_UIManager.SetStaticControl(&m_imgPrinter, IDC_SELECT_PRINTER_IMG, u"IDC_PRINTER_IMG");
    m_UIManager.SetStaticControl(GetDlgItem(IDC_SELECT_RECT), u"IDC_STATIC_RECT");
    m_UIManager.SetStaticControl(&m_edtFilter, IDC_SELECT_FILTER, u"IDC_EDIT_FILTERING");
    // Twenty typed characters fit into the 32-character buffers that later read the filter back.
    if (m_edtFilter.GetSafeHwnd()) ::SendMessage(m_edtFilter.GetSafeHwnd(), EM_LIMITTEXT, 20, 0);
    // The "nothing listed" label lives inside the list, at the same place on the page.
    if (const HWND label = m_stcNotFound.GetSafeHwnd(); label && m_hList) {
      RECT rc{};
      ::GetWindowRect(label, &rc);
      // The label becomes a child of the list, so its screen position has to be turned into list
      // coordinates. With the label at screen (300, 200) and the list's client area starting at
      // (250, 150), it is placed at (50, 50).
      POINT at{rc.left, rc.top};
      ::ScreenToClient(m_hList, &at);
      ::SetParent(label, m_hList);
      ::SetWindowPos(label, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE);
      ::ShowWindow(label, SW_HIDE);
    }

    const struct {
      const WCHAR* id;
      WCHAR* out;
      DWORD size;
    } texts[] = {{u"LIST_COLUMN_NAME", m_szColumnName, 256},
                 {u"LIST_COLUMN_PORT", m_szColumnPort, 256},
                 {u"LIST_COLUMN_LOCATION", m_szColumnLocation, 256},
                 {u"MSG_NO_PRINTER_ALL", m_szNoPrinterAll, 4096},
                 {u"MSG_PRINTER_UNSUPPORT", m_szUnsupported, 1024},
                 {u"MODEL_INFO", m_szModelInfo, 1024},
                 {u"LOCAL_MODEL_INFO", m_szLocalModelInfo, 1024}};
    // A text that cannot be read becomes empty, which ShowMessageBox and the list accept, instead
    // of keeping a partial result.
    for (const auto& t : texts)
      if (m_UIManager.GetDialogString(t.id, t.out, t.size) != 0) t.out[0] = 0;
    WCHAR szImage[1024] = {};
    if (m_UIManager.GetDialogString(u"DEFAULT_PRINTER_IMAGE", szImage, 1024) != 0) szImage[0] = 0;
    // If ChangeString fails, the path is used just as the page text gave it.
    if (g_ScriptManager.ChangeString(szImage, m_szDefaultImage, 1024) != 0)
      plat::CopyTruncate(m_szDefaultImage, 1024, szImage);
    m_Animation.Read(m_UIManager);

    if (m_hList) {
      HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
      ::SendMessage(m_hList, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(images));
      ::SendMessage(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
      // Deletes the first column until none is left, so a repeated call does not add the three
      // columns a second time.
      while (::SendMessage(m_hList, LVM_DELETECOLUMN, 0, 0)) {
      }
      RECT client{};
      ::GetClientRect(m_hList, &client);
      // The columns take 40, 30 and 30 percent of the width, the last one less 15 pixels. A width
      // of 500 gives 200, 150 and 135, which leaves 15 free.
      const int width = client.right - client.left;
      const struct {
        WCHAR* title;
        int cx;
      } columns[kColumns] = {{m_szColumnName, width * 4 / 10},
                             {m_szColumnPort, width * 3 / 10},
                             {m_szColumnLocation, width * 3 / 10 - 15}};
      for (int i = 0; i < kColumns; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = columns[i].cx;
        col.pszText = columns[i].title;
        col.iSubItem = i;
        ::SendMessage(m_hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
      }
    }
    ShowDefaultPicture();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSelectPrinterKW3Dlg::InitPrinterList !!!!!!!");
    return 1;
  }
  return 0;
}

// The message is sent, not posted, so the wizard has handled the code when this returns. Without a
// living wizard window nothing happens.
void CSelectPrinterKW3Dlg::Navigation(LPARAM code) {
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (wizard && ::IsWindow(wizard)) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, code);
}

// The state is kept as well as sent, because OnUserEvent checks it before Enter may act as Next.
// Note the codes: 0 turns Next on and 1 turns it off.
void CSelectPrinterKW3Dlg::EnableNext(bool bEnable) {
  m_bNextEnabled = bEnable;
  Navigation(bEnable ? 0 : 1);
}

// A null or empty text shows no box, so a message missing from the page texts is passed over
// silently.
void CSelectPrinterKW3Dlg::ShowMessageBox(const WCHAR* pszText) {
  if (pszText && *pszText) m_UIManager.ShowMessage(pszText, MB_OK | MB_ICONWARNING, 0);
}

// There are three ways in. Coming back keeps the list as it was, an idle search state starts a new
// search, and direct input or a search state other than idle fills the list from the printers
// already known. Returns 1 after a fault.
DWORD CSelectPrinterKW3Dlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    m_bDirectInput = 0;
    if (CPLVRequest* request = glGetPLVRequest()) request->m_bAgentBound = 0;
    CDscPnt& io = glGetIO();
    if (m_bBackward) {
      // On the way back Next needs both a stored choice and a row that is still highlighted.
      EnableNext(io.GetSelectPrinter().nIndex >= 0 && SelectedRow() >= 0);
      m_edtFilter.ShowWindow(SW_SHOW);
      return 0;
    }
    if (pszText && plat::EqualsNoCase(pszText, u"DIRECT_INPUT")) m_bDirectInput = 1;
    m_dwSearchMode = CUtl::GetSearchPrinterData(u"mode");
    EnableNext(false);
    if (!m_bDirectInput && io.GetSearchState() == SEARCH_STATE_IDLE) {
      StartSearching();
      return 0;
    }
    FillPrinterList(nullptr);
    m_edtFilter.ShowWindow(SW_SHOW);
    m_btnStop.ShowWindow(SW_HIDE);
    m_stcSearching.ShowWindow(SW_HIDE);
    m_imgAnimation.ShowWindow(SW_HIDE);
    const int rows = m_hList ? static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0)) : 0;
    if (rows == 0) ShowMessageBox(m_szNoPrinterAll);
    else m_stcFound.ShowWindow(SW_SHOW);
    // Every second visit sorts the other way round.
    const bool descending = m_bSortDescending[0];
    m_bSortDescending[0] = !descending;
    SortPrinterList(0, descending, false);
    if (rows > 0) {
      // Selecting the first row makes the list send LVN_ITEMCHANGED, and through it OnItemChanged
      // turns Next on and shows the preview. This has to follow the sort, so that the row chosen
      // is the one that ends up on top.
      LVITEMW item{};
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      item.state = LVIS_SELECTED | LVIS_FOCUSED;
      ::SendMessage(m_hList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
      ::SendMessage(m_hList, LVM_ENSUREVISIBLE, 0, FALSE);
      ::SetFocus(m_hList);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSelectPrinterKW3Dlg::Start !!");
    return 1;
  }
  return 0;
}

// Puts the page into its searching state and then starts the worker. OnSearchEnd undoes that
// state, so each path from here must lead to a WM_USER_SEARCH_END message.
void CSelectPrinterKW3Dlg::StartSearching() {
  g_LogWriter.Write(u"CSelectPrinterKW3Dlg::StartSearching() start!!");
  m_Animation.Rewind();
  ::SetTimer(GetSafeHwnd(), kAnimationTimer, m_Animation.m_nTime, nullptr);
  m_edtFilter.ShowWindow(SW_HIDE);
  m_stcFound.ShowWindow(SW_HIDE);
  m_btnSearchAgain.EnableWindow(FALSE);
  m_btnDirect.EnableWindow(FALSE);
  m_btnStop.ShowWindow(SW_SHOW);
  m_btnStop.EnableWindow(TRUE);
  m_stcSearching.ShowWindow(SW_SHOW);
  m_imgAnimation.ShowWindow(SW_SHOW);
  ShowPrinterPreview(nullptr, -1);
  EnableNext(false);
  Navigation(5);
  m_bSearching = true;
  std::atomic_ref<int>(m_nStopFlag).store(0);
  // Rows are cleared only when this page is going to search itself. If a search is already under
  // way elsewhere, the rows stay until OnSearchEnd rebuilds them.
  if (glGetIO().GetSearchState() == SEARCH_STATE_IDLE && m_hList) {
    // While this is false, OnItemChanged ignores the notices that deleting rows can cause.
    m_bListComplete = false;
    ::SendMessage(m_hList, LVM_DELETEALLITEMS, 0, 0);
    m_bListComplete = true;
    ::ShowWindow(m_stcNotFound.GetSafeHwnd(), SW_HIDE);
  }
  // Search again is offered only after the previous search's end.
  if (m_hSearchThread) {
    // The worker posts its end message just before it returns, so after that message only a moment
    // of its run is left to wait for.
    WaitForSingleObject(m_hSearchThread, INFINITE);
    CloseHandle(m_hSearchThread);
  }
  const HWND page = GetSafeHwnd();
  int* stop = &m_nStopFlag;
  // The thread gets the window handle and the flag's address instead of the page object. The
  // address stays valid because the destructor joins the thread.
  m_hSearchThread = plat::process::StartThread([page, stop] { return ProcStartSearching(page, stop); });
  if (!m_hSearchThread) {
    g_LogWriter.Write(u"CSelectPrinterKW3Dlg::StartSearching() : the search thread could not start!!");
    ::PostMessage(page, WM_USER_SEARCH_END, 0, 0);
  }
}

// Runs on the worker thread. An idle state means it searches itself, a running search is waited
// for, and in other states it reports the end at once.
DWORD CSelectPrinterKW3Dlg::ProcStartSearching(HWND hPage, int* pStopFlag) {
  try {
    CDscPnt& io = glGetIO();
    const int state = io.GetSearchState();
    if (state == SEARCH_STATE_IDLE) {
      io.SearchPrinter(0, pStopFlag, false);
    } else if (state == SEARCH_STATE_SEARCHING) {
      // The state is polled once a second, so a stop is noticed within about a second. After 60
      // steps, about a minute, the page goes on with what is known, even if the other search is
      // still running.
      for (int step = 0; step < kOtherSearchSteps && io.GetSearchState() == SEARCH_STATE_SEARCHING &&
                         std::atomic_ref<int>(*pStopFlag).load() == 0;
           ++step)
        Sleep(1000);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSelectPrinterKW3Dlg::ProcStartSearching !!!");
  }
  // Posted after a fault too, since otherwise the page would stay in its searching state with its
  // buttons disabled.
  if (::IsWindow(hPage)) ::PostMessage(hPage, WM_USER_SEARCH_END, 0, 0);
  return 0;
}

// The first message clears m_bSearching, so a further end message for the same search does
// nothing.
void CSelectPrinterKW3Dlg::OnSearchEnd() {
  if (!m_bSearching) return;
  m_bSearching = false;
  WCHAR szFilter[32] = {};
  if (m_edtFilter.GetSafeHwnd()) ::GetWindowText(m_edtFilter.GetSafeHwnd(), szFilter, 32);
  FillPrinterList(szFilter);
  SortPrinterList(0, false, false);
  StopAnimation();
  if (m_hList) ::SetFocus(m_hList);
  // End takes 2 as the direct route and skips its checks, so a 2 left by an earlier press of the
  // direct button must not outlast a new search.
  m_nResult = 0;
  m_btnStop.ShowWindow(SW_HIDE);
  m_stcSearching.ShowWindow(SW_HIDE);
  m_imgAnimation.ShowWindow(SW_HIDE);
  const int rows = m_hList ? static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0)) : 0;
  if (rows > 0) {
    m_stcFound.ShowWindow(SW_SHOW);
    m_edtFilter.ShowWindow(SW_SHOW);
  }
  m_btnSearchAgain.EnableWindow(TRUE);
  m_btnDirect.EnableWindow(TRUE);
  Navigation(4);
  // The box comes last because it holds up this function until it is closed; by then the controls
  // are already back in their resting state.
  if (rows == 0) ShowMessageBox(m_szNoPrinterAll);
}

// The first Rewind makes the resting picture the first frame, and the second lets the next run
// begin from that frame again.
void CSelectPrinterKW3Dlg::StopAnimation() {
  ::KillTimer(GetSafeHwnd(), kAnimationTimer);
  m_Animation.Rewind();
  m_Animation.ShowNextFrame(m_imgAnimation);
  m_Animation.Rewind();
}

void CSelectPrinterKW3Dlg::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) return CKW3Dlg::OnTimer(id);
  m_Animation.ShowNextFrame(m_imgAnimation);
}

// The name falls back to szMDL when the system device name is empty. The port column shows the
// port for USB and the address for other kinds, printer shares included.
std::u16string CSelectPrinterKW3Dlg::ColumnText(const __DEVICE_INFO& info, int nColumn) {
  switch (nColumn) {
    case 0:
      return std::u16string(info.szSystemDeviceName[0] ? View(info.szSystemDeviceName, 256) : View(info.szMDL, 256));
    case 1:
      return std::u16string(info.nIOType == IO_TYPE_USB ? View(info.szPort, 256) : View(info.szIPAddress, 256));
    case 2:
      return std::u16string(View(info.szLocation, 256));
    default:
      return {};
  }
}

// Ignores case, so "lab" matches "2nd LAB". An empty filter matches nothing here, which is why
// FillPrinterList tests for one before it calls this.
bool CSelectPrinterKW3Dlg::CompareFilter(const WCHAR* pszFilter, const WCHAR* pszText) {
  try {
    if (!pszFilter || !*pszFilter || !pszText || !*pszText) return false;
    return plat::FindNoCase(pszText, pszFilter) != std::u16string_view::npos;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSelectPrinterKW3Dlg::CompareFilter()!!!");
    return false;
  }
}

// Rebuilds the rows from the found and supported printers. The result says whether a supported
// printer was there at all, so a filter that hides each of them still gives true. An empty map
// returns false and leaves the list untouched.
bool CSelectPrinterKW3Dlg::FillPrinterList(const WCHAR* pszFilter) {
  if (!m_hList) return false;
  struct Row {
    int key;
    std::u16string text[kColumns];
    std::u16string model;
  };
  std::vector<Row> rows;
  {
    CDscPnt& io = glGetIO();
    // The texts are copied under the lock and the list is filled after its release, so the
    // discovery lock is not held during window messages.
    std::lock_guard<std::recursive_mutex> lock(io.m_Lock);
    if (io.m_mapDevice.empty()) return false;
    rows.reserve(io.m_mapDevice.size());
    for (const auto& [key, info] : io.m_mapDevice) {
      if (!info.bFound) continue;
      Row row{key, {ColumnText(info, 0), ColumnText(info, 1), ColumnText(info, 2)},
              std::u16string(View(info.szMDL, 256))};
      rows.push_back(std::move(row));
    }
  }
  const bool filtered = pszFilter && *pszFilter;
  bool anySupported = false;
  m_bListComplete = false;
  ::SendMessage(m_hList, LVM_DELETEALLITEMS, 0, 0);
  int added = 0;
  for (Row& row : rows) {
    if (!CPLVPrinter::IsPLVSupportModel(row.model.c_str())) continue;
    anySupported = true;
    // One matching column is enough: "10.0" keeps a printer whose address contains it, whatever
    // its name or location.
    if (filtered && !CompareFilter(pszFilter, row.text[0].c_str()) && !CompareFilter(pszFilter, row.text[1].c_str()) &&
        !CompareFilter(pszFilter, row.text[2].c_str()))
      continue;
    if (AppendRow(row.key, row.text) >= 0) ++added;
  }
  // The new rows are in the map's order, so an arrow from an earlier sort would no longer be true.
  for (int c = 0; c < kColumns; ++c) SetSortArrow(c, 0);
  ::ShowWindow(m_stcNotFound.GetSafeHwnd(), added == 0 ? SW_SHOW : SW_HIDE);
  m_bListComplete = true;
  return anySupported;
}

// Adds the row at the end and returns its index, or a negative value when the list refuses it. The
// texts are taken by non-const reference because LVITEMW wants writable pointers.
int CSelectPrinterKW3Dlg::AppendRow(int nKey, std::u16string (&texts)[3]) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = texts[0].data();
  // The key, not the row number, identifies the printer, since sorting and refilling move rows.
  // RowKey and CompareRows read it back.
  item.lParam = nKey;
  const int at = static_cast<int>(::SendMessage(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return at;
  for (int sub = 1; sub < kColumns; ++sub) {
    LVITEMW text{};
    text.iSubItem = sub;
    text.pszText = texts[sub].data();
    ::SendMessage(m_hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&text));
  }
  return at;
}

// Adds one printer while the search is still running, without applying the filter; OnSearchEnd
// rebuilds the list with it. A printer that already has a row is not added twice.
void CSelectPrinterKW3Dlg::OnPrinterFound(int nKey) {
  if (!m_hList) return;
  __DEVICE_INFO info;
  if (!glGetIO().GetDevice(nKey, &info) || !info.bFound) return;
  if (!CPLVPrinter::IsPLVSupportModel(std::u16string(View(info.szMDL, 256)).c_str())) return;
  const int rows = static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r)
    if (RowKey(r) == nKey) return;
  std::u16string texts[kColumns] = {ColumnText(info, 0), ColumnText(info, 1), ColumnText(info, 2)};
  // The former value is put back instead of true, so a rebuild that is already in progress is not
  // marked complete too early.
  const bool complete = m_bListComplete;
  m_bListComplete = false;
  if (AppendRow(nKey, texts) >= 0) ::ShowWindow(m_stcNotFound.GetSafeHwnd(), SW_HIDE);
  m_bListComplete = complete;
}

// The format is read first because it also holds the alignment, which writing the arrow bits alone
// would lose. A fmt of 0 removes both arrows.
void CSelectPrinterKW3Dlg::SetSortArrow(int nColumn, int fmt) {
  LVCOLUMNW col{};
  col.mask = LVCF_FMT;
  if (!::SendMessage(m_hList, LVM_GETCOLUMNW, static_cast<WPARAM>(nColumn), reinterpret_cast<LPARAM>(&col))) return;
  col.fmt = (col.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | fmt;
  ::SendMessage(m_hList, LVM_SETCOLUMNW, static_cast<WPARAM>(nColumn), reinterpret_cast<LPARAM>(&col));
}

int CSelectPrinterKW3Dlg::CompareVersion(const WCHAR* pszA, const WCHAR* pszB) {
  const std::u16string_view a = pszA ? pszA : u"";
  const std::u16string_view b = pszB ? pszB : u"";
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  std::size_t ia = 0, ib = 0;
  // Reads one dot-separated number and steps past its dot.
  const auto next = [](std::u16string_view text, std::size_t* at) {
    unsigned long long value = 0;
    for (; *at < text.size() && text[*at] != u'.'; ++*at) {
      const WCHAR c = text[*at];
      // Other characters are skipped, so "1a2" reads as 12. Once the value reaches 100000000000
      // further digits are dropped, which keeps it from overflowing.
      if (c >= u'0' && c <= u'9' && value < 100000000000ULL) value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    // This also steps at the end of the text, leaving the position one past its size, so the loop
    // below has to test with less-than.
    ++*at;
    return value;
  };
  while (ia < a.size() && ib < b.size()) {
    const unsigned long long va = next(a, &ia);
    const unsigned long long vb = next(b, &ib);
    if (va != vb) return va > vb ? 1 : -1;
  }
  return 0;
}

// Copies what the comparison needs, so sorting can run after the discovery lock is released.
__PRINTER_SORT_KEY CSelectPrinterKW3Dlg::SortKey(const __DEVICE_INFO& info) {
  __PRINTER_SORT_KEY key;
  key.szModelName = View(info.szModelName, 256);
  key.szPort = View(info.szPort, 256);
  key.szIPAddress = View(info.szIPAddress, 256);
  key.szLocation = View(info.szLocation, 256);
  key.nIOType = info.nIOType;
  key.bSelected = info.bSelected;
  return key;
}

int CSelectPrinterKW3Dlg::ComparePrinterItems(const __PRINTER_SORT_KEY& a, const __PRINTER_SORT_KEY& b, int nColumn,
                                              bool bDescending, bool bPlain) {
  const auto directed = [bDescending](int r) { return bDescending ? -r : r; };
  switch (nColumn) {
    case 0:
      // Chosen printers lead whichever way the names run.
      if (!bPlain && a.bSelected != b.bSelected) return a.bSelected ? -1 : 1;
      return directed(plat::CompareNoCase(a.szModelName, b.szModelName));
    case 1:
      // The kinds of connection keep their order in both directions; descending only turns round
      // the printers within one kind.
      if (a.nIOType != b.nIOType) return a.nIOType < b.nIOType ? -1 : 1;
      if (a.nIOType == IO_TYPE_USB) return directed(plat::CompareNoCase(a.szPort, b.szPort));
      if (a.nIOType == IO_TYPE_NETWORK) return directed(CompareVersion(a.szIPAddress.c_str(), b.szIPAddress.c_str()));
      // Kinds other than USB and network compare as equal among themselves.
      return 0;
    case 2:
      return directed(plat::CompareNoCase(a.szLocation, b.szLocation));
    default:
      return 0;
  }
}

void CSelectPrinterKW3Dlg::SortPrinterList(int nColumn, bool bDescending, bool bPlain) {
  if (!m_hList) return;
  const int rows = static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0));
  std::vector<int> keys;
  keys.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) keys.push_back(RowKey(r));
  std::unordered_map<LPARAM, __PRINTER_SORT_KEY> records;
  records.reserve(keys.size());
  CDscPnt& io = glGetIO();
  {
    // Held only while the records are copied. A key missing from the map gets no record, and
    // CompareRows copes with that.
    std::lock_guard<std::recursive_mutex> lock(io.m_Lock);
    for (int key : keys) {
      const auto it = io.m_mapDevice.find(key);
      if (it != io.m_mapDevice.end()) records.emplace(key, SortKey(it->second));
    }
  }
  SortContext ctx{&records, nColumn, bDescending, bPlain};
  ::SendMessage(m_hList, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&ctx), reinterpret_cast<LPARAM>(&CompareRows));
}

// The stored flag is the direction for the next click. The first click finds false, sorts
// ascending and stores true; the second sorts descending. The plain sort lets chosen printers fall
// in with the rest, unlike the sort after a search.
void CSelectPrinterKW3Dlg::OnColumnClick(int nColumn) {
  if (nColumn < 0 || nColumn >= kColumns) return;
  const bool previous = m_bSortDescending[nColumn];
  m_bSortDescending[nColumn] = !previous;
  SortPrinterList(nColumn, previous, true);
  for (int c = 0; c < kColumns; ++c) SetSortArrow(c, c == nColumn ? (previous ? HDF_SORTDOWN : HDF_SORTUP) : 0);
}

// Returns -1 for a missing list, a negative row or a row the list does not know.
int CSelectPrinterKW3Dlg::RowKey(int nRow) const {
  if (!m_hList || nRow < 0) return -1;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nRow;
  if (!::SendMessage(m_hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return static_cast<int>(item.lParam);
}

int CSelectPrinterKW3Dlg::SelectedRow() const {
  if (!m_hList) return -1;
  return static_cast<int>(::SendMessage(m_hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CSelectPrinterKW3Dlg::OnItemChanged(int nRow, UINT uOldState, UINT uNewState) {
  if (!m_bListComplete) return;
  // Only a row that has just become selected counts. Moving from row 2 to row 5 reports a loss for
  // 2 and a gain for 5, and only the second passes.
  if (!(uNewState & LVIS_SELECTED) || (uOldState & LVIS_SELECTED)) return;
  __DEVICE_INFO info;
  if (!glGetIO().GetDevice(RowKey(nRow), &info)) {
    // A printer gone from the list since its row was made is no printer.
    g_LogWriter.Write(u"CSelectPrinterKW3Dlg : the printer of row %d is no longer listed", nRow);
    ShowPrinterPreview(nullptr, nRow);
    EnableNext(false);
    return;
  }
  EnableNext(true);
  ShowPrinterPreview(&info, nRow);
}

void CSelectPrinterKW3Dlg::ShowDefaultPicture() {
  if (m_imgPrinter.GetSafeHwnd() && m_szDefaultImage[0]) m_imgPrinter.SetImage(m_szDefaultImage);
}

// A nonzero answer from SetImage means the file did not load. Then, as with an empty path, the
// default picture takes its place.
void CSelectPrinterKW3Dlg::ShowPicture(const WCHAR* pszFile) {
  if (!pszFile || !*pszFile) {
    ShowDefaultPicture();
  } else if (!m_imgPrinter.GetSafeHwnd() || m_imgPrinter.SetImage(pszFile) != 0) {
    g_LogWriter.Write(u"CSelectPrinterKW3Dlg : the picture [%s] does not load, the default picture shows",
                      pszFile ? pszFile : u"");
    ShowDefaultPicture();
  }
  m_imgPrinter.Invalidate(TRUE);
}

// Fetches the picture in the background so the page stays responsive. The job keeps the printer's
// address, by which OnImageReady can tell whether the row still shows the same printer.
void CSelectPrinterKW3Dlg::StartImageThread(const __DEVICE_INFO& info, int nRow) {
  __IMAGE_JOB job;
  job.nRow = nRow;
  job.nKey = info.nIndex;
  plat::CopyTruncate(job.szIPAddress, 1024, View(info.szIPAddress, 256));
  LPARAM number;
  {
    std::lock_guard lock(m_ThreadLock);
    number = m_nNextJob++;
    // The job is entered before the thread starts, so its message will find it however fast the
    // download is.
    m_ImageJobs[number] = std::make_unique<__IMAGE_JOB>(job);
  }
  const HWND page = GetSafeHwnd();
  HANDLE h = plat::process::StartThread([page, job, number] { return ProcDownloadImage(page, job, number); });
  if (h) {
    std::lock_guard lock(m_ThreadLock);
    // Threads that have ended are forgotten here; the rest are waited for when the page goes.
    std::erase_if(m_ImageThreads, [](HANDLE t) {
      // A timeout of 0 only asks whether the thread has ended and never waits.
      if (WaitForSingleObject(t, 0) != WAIT_OBJECT_0) return false;
      CloseHandle(t);
      return true;
    });
    m_ImageThreads.push_back(h);
    return;
  }
  {
    std::lock_guard lock(m_ThreadLock);
    // No thread means no message will collect this job, so it is removed here and the picture is
    // fetched directly, which blocks the page for that time.
    m_ImageJobs.erase(number);
  }
  __DEVICE_INFO copy = info;
  glGetIO().DownloadDeviceImage(&copy);
  ShowPicture(copy.szImagePath);
}

// Runs on a worker thread with its own copy of the job. The message carries only the row and the
// job number; the page reads the picture's path from the discovery object again.
DWORD CSelectPrinterKW3Dlg::ProcDownloadImage(HWND hPage, __IMAGE_JOB job, LPARAM nJob) {
  try {
    CDscPnt& io = glGetIO();
    __DEVICE_INFO copy;
    if (job.nKey >= 0 && io.GetDevice(job.nKey, &copy)) io.DownloadDeviceImage(&copy);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSelectPrinterKW3Dlg::ProcDownloadImage !!!");
  }
  // Posted even when nothing was fetched, so that OnImageReady takes the job out of the table.
  if (::IsWindow(hPage)) ::PostMessage(hPage, WM_USER_IMAGE_READY, static_cast<WPARAM>(job.nRow), nJob);
  return 0;
}

void CSelectPrinterKW3Dlg::OnImageReady(int nRow, LPARAM nJob) {
  std::unique_ptr<__IMAGE_JOB> job;
  {
    std::lock_guard lock(m_ThreadLock);
    const auto it = m_ImageJobs.find(nJob);
    if (it == m_ImageJobs.end()) return;
    job = std::move(it->second);
    m_ImageJobs.erase(it);
  }
  if (!m_hList || nRow < 0 || nRow >= static_cast<int>(::SendMessage(m_hList, LVM_GETITEMCOUNT, 0, 0))) return;
  if (!(::SendMessage(m_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(nRow), LVIS_SELECTED) & LVIS_SELECTED)) return;
  __DEVICE_INFO info;
  if (!glGetIO().GetDevice(RowKey(nRow), &info)) return;
  if (!plat::EqualsNoCase(View(info.szIPAddress, 256), View(job->szIPAddress, 1024)) || !info.szImagePath[0]) return;
  ShowPicture(info.szImagePath);
}

// Local printers show port and model, network printers show address and MAC, and other kinds leave
// the details empty. A null pInfo clears the text and shows the default picture.
void CSelectPrinterKW3Dlg::ShowPrinterPreview(const __DEVICE_INFO* pInfo, int nRow) {
  if (!pInfo) {
    SetPrintInfo(u"");
    ShowDefaultPicture();
    return;
  }
  plat::ui::BeginWaitCursor();
  std::u16string details;
  if (IsLocal(*pInfo)) details = plat::Format(m_szLocalModelInfo, pInfo->szPort, pInfo->szModelName);
  else if (pInfo->nIOType == IO_TYPE_NETWORK)
    details = plat::Format(m_szModelInfo, pInfo->szIPAddress, MacText(pInfo->szMACAddress));
  SetPrintInfo(details.c_str());
  // State 0 shows the default picture at once and starts a download. A finished download is shown
  // only if its file is still there, and in other states ShowPicture falls back to the default by
  // itself.
  switch (pInfo->nImageState) {
    case 0:
      ShowDefaultPicture();
      StartImageThread(*pInfo, nRow);
      break;
    case IMAGE_STATE_DONE:
      if (pInfo->szImagePath[0] && FileExists(pInfo->szImagePath)) ShowPicture(pInfo->szImagePath);
      else ShowDefaultPicture();
      break;
    default:
      ShowPicture(pInfo->szImagePath);
      break;
  }
  plat::ui::EndWaitCursor();
}

void CSelectPrinterKW3Dlg::SetPrintInfo(const WCHAR* pszText) {
  m_stcPrintInfo.SetText(pszText);
  // The window's own text too, so the automation reads what the label shows.
  if (m_stcPrintInfo.GetSafeHwnd()) ::SetWindowText(m_stcPrintInfo.GetSafeHwnd(), pszText);
}

void CSelectPrinterKW3Dlg::OnFilterChange() {
  WCHAR szValue[32] = {};
  ::GetWindowText(m_edtFilter.GetSafeHwnd(), szValue, 32);
  g_LogWriter.Write(u"[CSelectPrinterKW3Dlg::OnEnChangeEditFiltering()] szValue : [%s]", szValue);
  // Refilling the list drops the selection, so Next has to wait for a new one.
  EnableNext(false);
  FillPrinterList(szValue);
}

// The command's own answer stands if the command failed or found something other than
// PLV_NOT_DETECTED. Otherwise the request's check decides, and without a request object the
// printer counts as unsupported.
int CSelectPrinterKW3Dlg::CheckFwSupportPlvApi() {
  LONG out = 0;
  const DWORD run = ExecuteCmdWithParam(glGetCmdProcessor(), &out, u"check_fw_support_plv_api", u"", 0);
  if (run != 0 || out != PLV_NOT_DETECTED) return static_cast<int>(out);
  CPLVRequest* request = glGetPLVRequest();
  return request && request->CheckPrinterSupportPLV() ? PLV_NOT_DETECTED : PLV_PRINTER_UNSUPPORTED;
}

// Going back only runs the base class. Going forward stores the selected row's printer, checks it
// and sets m_nResult. Returns 13 when that printer is gone or unsupported, and 1 after a fault.
DWORD CSelectPrinterKW3Dlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    if (!bForward) return 0;
    CDscPnt& io = glGetIO();
    if (const int row = SelectedRow(); row >= 0) {
      __DEVICE_INFO info;
      const int key = RowKey(row);
      if (!io.GetDevice(key, &info)) {
        // The row's printer went with a search since: there is nothing to check.
        g_LogWriter.Write(u"CSelectPrinterKW3Dlg::End : the printer of row %d is no longer listed", row);
        FillPrinterList(nullptr);
        EnableNext(false);
        return 13;
      }
      // Marks the stored entry, since info is only a copy. The mark is what puts the printer first
      // in the non-plain sort by name.
      io.ChangeDevice(info, [](__DEVICE_INFO& entry) { entry.bSelected = true; });
      io.SetSelectPrinter(key);
    }
    // The direct button set 2, and that route skips the status updates and the firmware check.
    if (m_nResult == 2) return 0;
    __DEVICE_INFO selected = io.GetSelectPrinter();
    UpdatePLVEnableStatus(&io, &selected);
    UpdatePLVActivateStatus(&io, &selected);
    const int answer = CWaitDlg::RunJob(GetSafeHwnd(), m_UIManager.m_pWizard,
                                        [this](INT_PTR) { return CheckFwSupportPlvApi(); }, 0);
    if (answer == PLV_PRINTER_UNSUPPORTED) {
      ShowMessageBox(m_szUnsupported);
      return 13;
    }
    // A cancelled login gives the same page result as PLV_NOT_DETECTED; other answers pass through
    // unchanged.
    m_nResult = answer == PLV_LOGIN_CANCELLED ? PLV_NOT_DETECTED : answer;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSelectPrinterKW3Dlg::End !!");
    return 1;
  }
  return 0;
}

// Events are ignored while the page is not active. 0 and 1 refill the list with the current
// filter, which also loses the selection, so Next goes off.
LRESULT CSelectPrinterKW3Dlg::OnUserEvent(WPARAM wParam, LPARAM) {
  try {
    g_LogWriter.Write(u"OnUserEvent [%d]", static_cast<int>(wParam));
    if (!m_bActive) return 0;
    if (wParam == 0 || wParam == 1) {
      WCHAR szFilter[32] = {};
      if (m_edtFilter.GetSafeHwnd()) ::GetWindowText(m_edtFilter.GetSafeHwnd(), szFilter, 32);
      EnableNext(false);
      FillPrinterList(szFilter);
    } else if (wParam == 2) {
      // Enter follows Next: nothing while Next is off or a search runs.
      if (m_bNextEnabled && !m_bSearching) GoNext(this, FALSE);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSelectPrinterKW3Dlg::OnUserEvent!!!");
  }
  return 0;
}

BOOL CSelectPrinterKW3Dlg::OnCommand(WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  const UINT code = HIWORD(wp);
  if (code == BN_CLICKED && id == IDC_SELECT_SEARCH_AGAIN) {
    CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_NETWORK);
    m_dwSearchMode = SEARCH_MODE_NETWORK;
    // This must come before StartSearching: both it and the worker test for the idle state, and
    // without the reset the old rows would stay and no new search would run.
    glGetIO().SetSearchState(SEARCH_STATE_IDLE);
    StartSearching();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_SELECT_DIRECT) {
    // The result has to be set before GoNext, because End reads it to recognise the direct route.
    m_nResult = 2;
    GoNext(this, FALSE);
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_SELECT_STOP) {
    // Only raises the flag. The page leaves its searching state when the worker's end message
    // arrives, and StartSearching enables the button again for the next search.
    std::atomic_ref<int>(m_nStopFlag).store(1);
    m_btnStop.EnableWindow(FALSE);
    return TRUE;
  }
  if (code == EN_CHANGE && id == IDC_SELECT_FILTER) {
    OnFilterChange();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

BOOL CSelectPrinterKW3Dlg::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
  // A missing list is refused as well, since a zero m_hList could equal a zero hwndFrom.
  if (!hdr || hdr->hwndFrom != m_hList || !m_hList) return CKW3Dlg::OnNotify(wp, lp, result);
  // The wider structure is read only for the two codes below, which come with an NMLISTVIEW; other
  // notices go to the base class.
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lp);
  if (hdr->code == LVN_ITEMCHANGED) {
    OnItemChanged(nm->iItem, nm->uOldState, nm->uNewState);
  } else if (hdr->code == LVN_COLUMNCLICK) {
    OnColumnClick(nm->iSubItem);
  } else {
    return CKW3Dlg::OnNotify(wp, lp, result);
  }
  *result = 0;
  return TRUE;
}

// Posted results are handled here on the page's own thread, so the handlers may use the controls.
// For WM_USER_PRINTER_FOUND wp is a map key, while for WM_USER_IMAGE_READY it is a row and lp the
// job number.
LRESULT CSelectPrinterKW3Dlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_SEARCH_END:
      OnSearchEnd();
      return 0;
    case WM_USER_IMAGE_READY:
      OnImageReady(static_cast<int>(wp), lp);
      return 0;
    case WM_USER_PRINTER_FOUND:
      OnPrinterFound(static_cast<int>(wp));
      return 0;
    default:
      return CKW3Dlg::WindowProc(msg, wp, lp);
  }
}
