// "check_spooler": the print spooler service is started when it is stopped.
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "platform/services/services.h"

namespace {

// Closes a service handle when it goes out of scope.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE h) : m_h(h) {}
  ~ScopedServiceHandle() {
    if (m_h) CloseServiceHandle(m_h);
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  SC_HANDLE get() const { return m_h; }

 private:
  SC_HANDLE m_h;
};

}  // namespace

BOOL CCmdProcessor::CheckWindowsServiceStatus(__COMMAND_INFO*, LONG*) {
  try {
    ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.get()) {
      g_LogWriter.WriteError(GetLastError(), u"Fail to open Service");
      return FALSE;
    }
    ScopedServiceHandle service(OpenServiceW(manager.get(), u"Spooler", SERVICE_ALL_ACCESS));
    SERVICE_STATUS status{};
    if (!service.get() || !QueryServiceStatus(service.get(), &status)) {
      g_LogWriter.WriteError(GetLastError(), u"Fail to open Service");
      return FALSE;
    }
    // The start is asked for and not waited for; its refusal does not fail the command.
    if (status.dwCurrentState == SERVICE_STOPPED && !StartServiceW(service.get(), 0, nullptr))
      g_LogWriter.WriteError(GetLastError(), u"Fail to start Service [%s]", u"Spooler");
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::CheckWindowsServiceStatus!!!");
    return TRUE;
  }
}
