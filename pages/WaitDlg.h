// CWaitDlg ("MAIN_WAIT"): a modal waiting page that runs one job on a worker
// thread while its animation plays and closes itself when the job returns.
// The caller sets the job (and a description), initialises the page with the
// layout "MAIN_WAIT", runs it modally on any thread and reads the job's
// result; RunJob does all of that, and runs the job directly under the wait
// cursor when the page cannot be set up.
//
// Esc, Enter and the close box do nothing until the job has returned, so the
// caller never reads a result that is not there yet. The job's record is
// shared between the page and the job thread, and the page waits for that
// thread before it goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "pages/WaitingAnimation.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// The waiting page's dialog template.
inline constexpr UINT IDD_WAIT_DLG = 2411;

// A job: takes its argument, returns its result.
using WAIT_JOB_FUNCTION = std::function<int(INT_PTR)>;

struct __WAIT_JOB_INFO {
  WAIT_JOB_FUNCTION pfnJob;
  INT_PTR nParam = 0;
  // The page's window, which the job thread closes when the job returns.
  HWND hDlg = 0;
  int nResult = 0;
  std::atomic<bool> bReturned{false};
};

class CWaitDlg : public CKW3Dlg {
 public:
  explicit CWaitDlg(HWND hParent);
  ~CWaitDlg() override;

  void SetJobFunction(WAIT_JOB_FUNCTION pfnJob) { m_pJob->pfnJob = std::move(pfnJob); }
  void SetJobParam(INT_PTR nParam) { m_pJob->nParam = nParam; }
  // At most 1023 characters; shown in "WAIT_DESC" when not empty.
  void SetDescription(const WCHAR* pszText);
  // The job's result; 0 before it has returned.
  int GetJobResult() const { return m_pJob->nResult; }
  bool HasJobReturned() const { return m_pJob->bReturned.load(); }

  DWORD SetStaticControls() override;

  // Runs the job inside a waiting page owned by hParent (a page or panel of
  // the wizard) with the layout "MAIN_WAIT", on the calling thread's loop,
  // and returns the job's result. When the page cannot be set up the job
  // runs directly between the wait cursor on and off.
  static int RunJob(HWND hParent, plat::ui::Window* pWizard, WAIT_JOB_FUNCTION pfnJob, INT_PTR nParam,
                    const WCHAR* pszDescription = nullptr);

  // The job thread's body.
  static DWORD ProcWaitJob(const std::shared_ptr<__WAIT_JOB_INFO>& pJob, UINT_PTR nTimer);

  std::shared_ptr<__WAIT_JOB_INFO> m_pJob;
  WCHAR m_szDescription[1024];
  CKW3Static m_stcDesc;
  CKW3Image m_imgWaiting;
  CWaitingAnimation m_Animation;
  UINT_PTR m_nTimer;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnClose() override;
  void OnCancel() override;

 private:
  void ShowDescription();
  // Waits for the job thread and forgets it.
  void JoinJobThread();
  HANDLE m_hJobThread;
};
