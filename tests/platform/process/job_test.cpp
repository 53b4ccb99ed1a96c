/*
 * Checks the Win32 job object calls against jobs that the tests themselves create and remove by
 * name through plat::process. A test first calls CreateJob, then opens the same name and works on
 * the handle it gets. Flags set through the handle are read back by name, which shows that both
 * ways reach the same job.
 */
#include "platform/process/job.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "tests/support/sysroot.h"

namespace {

TEST(Jobs, NoJobExistsByDefault) {
  plvtest::TempSysroot root;
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_QUERY | JOB_OBJECT_SET_ATTRIBUTES, FALSE, u"ARP Job"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Jobs, ACreatedJobKeepsTheLimitFlagsItIsGiven) {
  plvtest::TempSysroot root;
  plat::process::CreateJob(u"ARP Job", 0x2000);
  HANDLE job = OpenJobObjectW(JOB_OBJECT_QUERY | JOB_OBJECT_SET_ATTRIBUTES, FALSE, u"ARP Job");
  ASSERT_NE(job, 0u);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  DWORD len = 0;
  ASSERT_TRUE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info, &len));
  EXPECT_EQ(len, sizeof info);
  EXPECT_EQ(info.BasicLimitInformation.LimitFlags, 0x2000u);
  info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info));
  // The breakaway flag is 0x800, so 0x2000 | 0x800 gives 0x2800: the flag given at creation
  // survives the update.
  EXPECT_EQ(plat::process::JobLimitFlags(u"ARP Job"), 0x2800u);
  // A buffer one byte short of the structure is refused outright, not filled in part.
  EXPECT_FALSE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info - 1, &len));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  CloseHandle(job);
  plat::process::RemoveJob(u"ARP Job");
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, u"ARP Job"), 0u);
}

TEST(Jobs, EachCallCanBeMadeToFail) {
  plvtest::TempSysroot root;
  plat::process::CreateJob(u"ARP Job");
  // The handle must be opened before the failures are set, because the last of them makes this
  // very call fail. Failpoints are named without the W suffix of the function.
  HANDLE job = OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, u"ARP Job");
  ASSERT_NE(job, 0u);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  plat::fail::Set("QueryInformationJobObject", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  plat::fail::Set("SetInformationJobObject", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info));
  plat::fail::Set("OpenJobObject", ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, u"ARP Job"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
