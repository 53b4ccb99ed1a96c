/*
 * Checks the record that describes one discovered printer: its constants, its reset and its two
 * ways of being copied. Filled builds a record in which every text starts with a chosen letter, so
 * after a copy the first letter tells which record a text came from. CopyDeviceInfo must leave
 * some members of the target alone, while plain assignment takes everything.
 */
#include "foundation/shared/DeviceInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/text.h"

namespace {

std::u16string Text(const WCHAR* buffer, std::size_t size) { return std::u16string(plat::BufferView(buffer, size)); }

// The fill with 0x5A makes the unused tails of the text buffers and any padding non-zero, so a
// reset that misses some bytes is noticed. The fields are then set to values that differ from
// their cleared state.
__DEVICE_INFO Filled(char16_t tag) {
  __DEVICE_INFO d;
  std::memset(&d, 0x5A, sizeof d);
  auto set = [&](WCHAR* buffer, std::size_t size, const char16_t* name) {
    plat::CopyTruncate(buffer, size, std::u16string(1, tag) + name);
  };
  d.nIndex = 7;
  d.bFound = true;
  set(d.szModelName, 256, u"model name");
  set(d.szPort, 256, u"port");
  set(d.szDeviceID, 2048, u"MFG:A;MDL:B;");
  set(d.szExtDeviceID, 2048, u"ext");
  set(d.szMFG, 256, u"mfg");
  set(d.szMDL, 256, u"mdl");
  set(d.szCMD, 1024, u"cmd");
  set(d.szImageName, 1024, u"p.png");
  set(d.szSerialNumber, 256, u"serial");
  set(d.szImagePath, 1024, u"C:\\p.png");
  set(d.szModelCode, 256, u"code");
  set(d.szDevicePath, 1024, u"path");
  set(d.szSystemDeviceName, 256, u"friendly");
  d.nIOType = IO_TYPE_NETWORK;
  set(d.szIPAddress, 256, u"127.0.0.9");
  set(d.szMACAddress, 256, u"001122334455");
  set(d.szLocation, 256, u"location");
  set(d.szSystemName, 256, u"host");
  d.bIPv6 = true;
  d.bWireless = true;
  d.dwVID = 0x1234;
  d.dwPID = 0x5678;
  d.bScan = true;
  d.bFax = true;
  d.bSelected = true;
  d.nImageState = IMAGE_STATE_DONE;
  d.bPLVEnabled = true;
  d.bPLVActivated = true;
  d.bNeedPLVApp = true;
  set(d.szAdminID, 1024, u"admin");
  set(d.szAdminPassword, 1024, u"secret");
  set(d.szVendor, 256, u"vendor");
  set(d.szStatus, 256, u"Running");
  return d;
}

TEST(DeviceInfo, TheConstantsKeepTheirNumbers) {
  EXPECT_EQ(IO_TYPE_USB, 1);
  EXPECT_EQ(IO_TYPE_NETWORK, 3);
  EXPECT_EQ(IO_TYPE_UNC, 7);
  EXPECT_EQ(IMAGE_STATE_DOWNLOADING, 1);
  EXPECT_EQ(IMAGE_STATE_DONE, 2);
}

TEST(DeviceInfo, InitClearsEveryFieldAndSetsNoIndex) {
  __DEVICE_INFO d = Filled(u'x');
  InitDeviceInfo(&d);
  EXPECT_EQ(d.nIndex, -1);
  EXPECT_EQ(d.nIOType, 0);
  // Everything after the index is zero: texts empty, flags false, numbers 0.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&d);
  // Starts after nIndex, the first member, which holds -1. Every byte is compared, so clearing the
  // members one by one wouldn't be enough if padding lay between them.
  for (std::size_t i = sizeof(int); i < sizeof d; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // A null pointer must be accepted without a crash.
  InitDeviceInfo(nullptr);
}

TEST(DeviceInfo, CopyTakesTheDiscoveryDataAndKeepsSelectionPictureStateCloudFlagsAndLogin) {
  const __DEVICE_INFO source = Filled(u's');
  __DEVICE_INFO target = Filled(u't');
  // Target and source get opposite values in the members that must survive, so a copied flag can't
  // pass by being equal in both.
  target.bSelected = true;
  target.nImageState = IMAGE_STATE_DONE;
  target.bPLVEnabled = true;
  target.bPLVActivated = false;
  target.bNeedPLVApp = true;
  __DEVICE_INFO src = source;
  src.bSelected = false;
  src.nImageState = 0;
  src.bPLVEnabled = false;
  src.bPLVActivated = true;
  src.bNeedPLVApp = false;
  src.nIndex = 3;
  src.dwVID = 0x04E8;

  CopyDeviceInfo(&target, &src);

  EXPECT_EQ(target.nIndex, 3);
  EXPECT_EQ(target.dwVID, 0x04E8u);
  EXPECT_EQ(Text(target.szModelName, 256), u"smodel name");
  EXPECT_EQ(Text(target.szDeviceID, 2048), u"sMFG:A;MDL:B;");
  EXPECT_EQ(Text(target.szImagePath, 1024), u"sC:\\p.png");
  EXPECT_EQ(Text(target.szModelCode, 256), u"scode");
  EXPECT_EQ(Text(target.szIPAddress, 256), u"s127.0.0.9");
  EXPECT_EQ(Text(target.szSystemName, 256), u"shost");
  EXPECT_EQ(Text(target.szVendor, 256), u"svendor");
  EXPECT_EQ(Text(target.szStatus, 256), u"sRunning");

  EXPECT_TRUE(target.bSelected);
  EXPECT_EQ(target.nImageState, IMAGE_STATE_DONE);
  EXPECT_TRUE(target.bPLVEnabled);
  EXPECT_FALSE(target.bPLVActivated);
  EXPECT_TRUE(target.bNeedPLVApp);
  // The login keeps the target's letter t, while the texts above changed to s.
  EXPECT_EQ(Text(target.szAdminID, 1024), u"tadmin");
  EXPECT_EQ(Text(target.szAdminPassword, 1024), u"tsecret");
}

// Assignment has no exceptions: selection, picture state and login come along, unlike with
// CopyDeviceInfo.
TEST(DeviceInfo, TheStructsOwnCopyIsAFullCopy) {
  const __DEVICE_INFO source = Filled(u'c');
  __DEVICE_INFO copy = source;
  EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0);
}

}  // namespace
