// The script command that reads the cloud request object's choice to reuse the user data.
#include <gtest/gtest.h>

#include "cloud/PLVRequest.h"
#include "engine/flow/CmdProcessor.h"
#include "tests/support/sysroot.h"

namespace {

TEST(CloudCommands, CheckUseExistDataGivesTheFlag) {
  plvtest::TempSysroot root;
  CCmdProcessor processor;
  LONG result = 7;
  // Without a cloud request object the answer is "no".
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &result, u"check_use_exist_data", u"", 0), 0u);
  EXPECT_EQ(result, 0);
  CPLVRequest request;
  for (BYTE flag : {1, 0}) {
    request.m_bUseExistData = flag;
    result = 7;
    EXPECT_EQ(ExecuteCmdWithParam(&processor, &result, u"CHECK_USE_EXIST_DATA", u"", 0), 0u);
    EXPECT_EQ(result, flag);
  }
}

}  // namespace
