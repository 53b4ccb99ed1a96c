// The service manager of a fresh machine: access rights, errors as Windows
// gives them, and the state kept in the system root for every program.
#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/services/services.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the temporary root, and the service
// state kept in it, starts anew each time. Failure switches live outside the fixture and are
// cleared by hand.
class Services : public testing::Test {
 protected:
  void TearDown() override { plat::fail::ClearAll(); }
  plvtest::TempSysroot root_;
};

TEST_F(Services, TheSpoolerRunsByDefaultAndNamesCompareWithoutCase) {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, 0u);
  // The handle gets the query right only. The manager handle was opened with full access, so the
  // refused start below comes from the rights of the service handle.
  const SC_HANDLE service = OpenServiceW(manager, u"spooler", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, 0u);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // A handle opened for querying cannot start the service.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseServiceHandle(service));
  // Closing takes the handle out of use, so the second close must report it as invalid.
  EXPECT_FALSE(CloseServiceHandle(service));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseServiceHandle(manager));
}

TEST_F(Services, ErrorsAsWindowsGivesThem) {
  EXPECT_EQ(OpenSCManagerW(u"\\\\OTHER", nullptr, SC_MANAGER_CONNECT), 0u);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, 0u);
  EXPECT_EQ(OpenServiceW(manager, u"NoSuchService", SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // An empty name is a bad argument, not a service that could not be found.
  EXPECT_EQ(OpenServiceW(manager, u"", SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const SC_HANDLE service = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, 0u);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  // The service is changed behind the open handle. The next start must give the new reason, which
  // shows that the state is looked up at the call and not kept from the time of opening.
  ASSERT_EQ(plat::services::SetService({u"Spooler", u"Print Spooler", SERVICE_STOPPED, SERVICE_DISABLED}), 0u);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(Services, AStartIsKeptInTheSystemRootAndOnlyAnAdministratorMayAskForIt) {
  // The spooler runs by default, so it is stopped first; otherwise the start below would answer
  // that it is already running.
  ASSERT_EQ(plat::services::SetService({u"Spooler", u"Print Spooler", SERVICE_STOPPED, SERVICE_DEMAND_START}), 0u);
  plat::sys::SetMachine("user", "admin", "0");
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A user without administration rights may still connect; the refusal comes when the service is
  // opened with the start right.
  const SC_HANDLE plain = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(OpenServiceW(plain, u"Spooler", SERVICE_START), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(plain);

  // The same machine now has an administrator as its user, and the same requests go through.
  plat::sys::SetMachine("user", "admin", "1");
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  const SC_HANDLE service = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Another program of the machine reads the same file.
  EXPECT_NE(plvtest::ReadHostFile(root_.path() + "/services.ini").find("state=4"), std::string::npos);
  // SERVICE_RUNNING is 4, the number looked for in the file above, so the file and the lookup must
  // agree after the start.
  EXPECT_EQ(plat::services::Find(u"SPOOLER")->state, SERVICE_RUNNING);
}

}  // namespace
