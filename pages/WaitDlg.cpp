/*
 * Runs one job on a thread of its own behind a modal page that closes once the job is over. RunJob
 * builds the page; OnInitDialog starts the animation timer and then the thread; ProcWaitJob stores
 * the result, raises bReturned and posts WM_CLOSE. OnClose and OnCancel refuse to end the page
 * until that flag is up. The result is written before the flag, so code that sees the flag raised
 * can read the result.
 */
#include "pages/WaitDlg.h"

#include "foundation/log/LogWriter.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kWaitDesc = 1001;
constexpr int kImageWaiting = 1002;
constexpr UINT_PTR kAnimationTimer = 1014;

}  // namespace

CWaitDlg::CWaitDlg(HWND hParent)
    : CKW3Dlg(IDD_WAIT_DLG, hParent),
      m_pJob(std::make_shared<__WAIT_JOB_INFO>()),
      m_szDescription{},
      m_nTimer(0),
      m_hJobThread(0) {}

CWaitDlg::~CWaitDlg() { JoinJobThread(); }

// Clearing the handle makes a second call do nothing, which matters because RunJob joins and the
// destructor joins again.
void CWaitDlg::JoinJobThread() {
  if (!m_hJobThread) return;
  WaitForSingleObject(m_hJobThread, INFINITE);
  CloseHandle(m_hJobThread);
  m_hJobThread = 0;
}

void CWaitDlg::SetDescription(const WCHAR* pszText) {
  plat::CopyTruncate(m_szDescription, 1024, pszText ? pszText : u"");
  ShowDescription();
}

// A description set before the label has a window is only stored; OnInitDialog calls this again to
// show it.
void CWaitDlg::ShowDescription() {
  if (!m_stcDesc.GetSafeHwnd() || !m_szDescription[0]) return;
  m_stcDesc.SetText(m_szDescription);
  // The window's own text too, so the automation reads what the label shows.
  ::SetWindowText(m_stcDesc.GetSafeHwnd(), m_szDescription);
}

DWORD CWaitDlg::SetStaticControls() {
  try {
    if (const HWND item = GetDlgItem(kWaitDesc)) plat::ui::SetWindowName(item, u"WAIT_DESC");
    if (const HWND item = GetDlgItem(kImageWaiting)) plat::ui::SetWindowName(item, u"IMAGE_WAITING");
    m_UIManager.SetStaticControl(&m_stcDesc, kWaitDesc, u"WAIT_DESC");
    m_UIManager.SetStaticControl(&m_imgWaiting, kImageWaiting, u"IMAGE_WAITING");
    m_imgWaiting.ShowWindow(SW_SHOW);
    m_Animation.Read(m_UIManager);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWaitDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

BOOL CWaitDlg::OnInitDialog() {
  CKW3Dlg::OnInitDialog();
  try {
    m_pJob->hDlg = GetSafeHwnd();
    ShowDescription();
    m_Animation.ShowNextFrame(m_imgWaiting);
    m_nTimer = ::SetTimer(GetSafeHwnd(), kAnimationTimer, m_Animation.m_nTime, nullptr);
    // A second modal run of the same page starts a new job thread only after the old one.
    JoinJobThread();
    // The flag has to drop before the thread starts. Lowered afterwards, it could wipe out the
    // true of a very quick job, and the page would then refuse to close.
    m_pJob->bReturned = false;
    const std::shared_ptr<__WAIT_JOB_INFO> job = m_pJob;
    const UINT_PTR timer = m_nTimer;
    m_hJobThread = plat::process::StartThread([job, timer] { return ProcWaitJob(job, timer); });
    // Without a thread the job blocks this call; the WM_CLOSE it posts waits in the queue until
    // the modal loop fetches it.
    if (!m_hJobThread) {
      g_LogWriter.Write(u"CWaitDlg : the job thread could not start, the job runs here");
      ProcWaitJob(job, timer);
    }
    Invalidate(TRUE);
    UpdateWindow();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWaitDlg::OnInitDialog !!");
  }
  return TRUE;
}

DWORD CWaitDlg::ProcWaitJob(const std::shared_ptr<__WAIT_JOB_INFO>& pJob, UINT_PTR nTimer) {
  try {
    if (pJob->pfnJob) pJob->nResult = pJob->pfnJob(pJob->nParam);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWaitDlg::ProcWaitJob !!");
  }
  // Raised even after the job threw, with nResult left as it was, so the page can still close. It
  // must come before the WM_CLOSE, which OnClose ignores while the flag is down.
  pJob->bReturned = true;
  if (pJob->hDlg && IsWindow(pJob->hDlg)) {
    if (nTimer) ::KillTimer(pJob->hDlg, nTimer);
    ::PostMessage(pJob->hDlg, WM_CLOSE, 0, 0);
  }
  return 0;
}

void CWaitDlg::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) return CKW3Dlg::OnTimer(id);
  if (HasJobReturned()) return;
  m_Animation.ShowNextFrame(m_imgWaiting);
}

void CWaitDlg::OnClose() {
  if (!HasJobReturned()) return;
  ::KillTimer(GetSafeHwnd(), kAnimationTimer);
  EndDialog(IDOK);
}

void CWaitDlg::OnCancel() {
  if (!HasJobReturned()) return;
  CKW3Dlg::OnCancel();
}

int CWaitDlg::RunJob(HWND hParent, plat::ui::Window* pWizard, WAIT_JOB_FUNCTION pfnJob, INT_PTR nParam,
                     const WCHAR* pszDescription) {
  CWaitDlg page(hParent);
  page.SetJobFunction(pfnJob);
  page.SetJobParam(nParam);
  if (pszDescription) page.SetDescription(pszDescription);
  if (page.Init(hParent, pWizard, u"MAIN_WAIT", 0, nullptr) == 0) {
    page.DoModal();
    // A loop ended by WM_QUIT leaves the job running; its result is still the answer.
    page.JoinJobThread();
    // After the join a lowered flag means the job never started, so the direct run below cannot be
    // a second one.
    if (page.HasJobReturned()) return page.GetJobResult();
    g_LogWriter.Write(u"CWaitDlg : the waiting page did not run, the job runs here");
  }
  plat::ui::BeginWaitCursor();
  int result = 0;
  try {
    result = pfnJob ? pfnJob(nParam) : 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWaitDlg::RunJob !!");
  }
  plat::ui::EndWaitCursor();
  return result;
}
