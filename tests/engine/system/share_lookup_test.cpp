// The printer list's share look-up: print servers of the simulated
// machine, connections added to its spooler, and the share records listed
// by their path.
#include <algorithm>

#include "engine/discovery/DscPnt.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/devices/shares.h"
#include "platform/devices/spooler.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;

// Tests how a record that carries a share path is looked up: the path is checked, the share
// connected, the printer opened and read, and the record filled and listed. GetUNCInfo does the
// look-up and returns its own codes, while GetDeviceInfo also lists the record, returns 13 on
// failure and leaves the index at -1. The printer list is shared by the whole process, so the
// fixture empties it before each test; the connect journal shows whether and how often a
// connection was tried. This share is the one most tests use.
constexpr const char16_t* kShare = u"\\\\PRINTSRV\\XY10";

class ShareLookup : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The parts are model, location and port. The second share gives only the model, so its
    // location reads back empty.
    plat::sys::SetMachine("print_shares", "PRINTSRV\\XY10", "Korvane XY-10|Floor 2|IP_127.0.0.9");
    plat::sys::SetMachine("print_shares", "PRINTSRV\\Plain", "Korvane Plain");
    plat::shares::ClearConnectJournal();
    glGetIO().SetSelectPrinter(-1);
    // The map belongs to the shared list, so it is cleared under the list's own lock, held until
    // SetUp ends.
    std::lock_guard lock(glGetIO().m_Lock);
    glGetIO().m_mapDevice.clear();
  }
  void TearDown() override {
    plat::fail::ClearAll();
    CommandTest::TearDown();
  }
  bool Mentioned(std::u16string_view text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  // The least a look-up needs: the UNC type and the path. Model, location and index are left for
  // the look-up to fill.
  static __DEVICE_INFO ShareRecord(const std::u16string& path) {
    __DEVICE_INFO r;
    InitDeviceInfo(&r);
    r.nIOType = IO_TYPE_UNC;
    plat::CopyTruncate(r.szDevicePath, 1024, path);
    return r;
  }
  // One code per connection attempt, in order, with 0 for success.
  static std::vector<DWORD> ConnectErrors() {
    std::vector<DWORD> out;
    for (const auto& c : plat::shares::ConnectJournal()) out.push_back(c.error);
    return out;
  }
};

// The network printer added first holds key 0, so the share gets the next one, 1.
TEST_F(ShareLookup, AFoundShareIsConnectedAndListedAfterTheHighestKey) {
  __DEVICE_INFO network;
  InitDeviceInfo(&network);
  plat::CopyTruncate(network.szIPAddress, 256, u"127.0.0.9");
  plat::CopyTruncate(network.szMACAddress, 256, u"001122334455");
  glGetIO().AddDevice(&network);
  __DEVICE_INFO record = ShareRecord(kShare);
  EXPECT_EQ(glGetIO().GetDeviceInfo(&record), 0u);
  EXPECT_EQ(record.nIOType, IO_TYPE_UNC);
  EXPECT_EQ(record.nIndex, 1);
  EXPECT_TRUE(record.bFound);
  EXPECT_EQ(std::u16string(plat::BufferView(record.szModelName, 256)), u"Korvane XY-10");
  EXPECT_EQ(std::u16string(plat::BufferView(record.szLocation, 256)), u"Floor 2");
  __DEVICE_INFO listed;
  ASSERT_TRUE(glGetIO().GetDevice(1, &listed));
  EXPECT_EQ(listed.nIOType, IO_TYPE_UNC);
  EXPECT_TRUE(Mentioned(u"connect UNC [\\\\PRINTSRV\\XY10]"));
  EXPECT_TRUE(Mentioned(u"Get UNC Information [\\\\PRINTSRV\\XY10]"));
  EXPECT_TRUE(Mentioned(u" Open Printer (\\\\PRINTSRV\\XY10) Success !!"));
  // The connection is a network printer of the spooler, on the share's port, with the server's driver.
  const auto printers = plat::spooler::Printers();
  auto it = std::find_if(printers.begin(), printers.end(), [](const auto& p) { return p.name == kShare; });
  ASSERT_NE(it, printers.end());
  EXPECT_EQ(it->port, u"IP_127.0.0.9");
  EXPECT_EQ(it->driver, u"Korvane XY-10");
  EXPECT_TRUE(it->attributes & PRINTER_ATTRIBUTE_NETWORK);
  // The connection is asked for as an interactive one that is kept in the user's profile.
  EXPECT_EQ(plat::shares::ConnectJournal().at(0).flags, CONNECT_INTERACTIVE | CONNECT_UPDATE_PROFILE);
}

// The third look-up finds the share already connected. That error is recorded but not treated as a
// failure: the record is filled again under its old key, and the list still counts two.
TEST_F(ShareLookup, ARepeatedLookUpGoesOnWhenConnectedAndKeepsTheKey) {
  __DEVICE_INFO first = ShareRecord(kShare);
  ASSERT_EQ(glGetIO().GetDeviceInfo(&first), 0u);
  __DEVICE_INFO other = ShareRecord(u"\\\\printsrv\\plain");
  ASSERT_EQ(glGetIO().GetDeviceInfo(&other), 0u);
  EXPECT_EQ(std::u16string(plat::BufferView(other.szLocation, 256)), u"");
  // The same path in another case is the same share.
  __DEVICE_INFO again = ShareRecord(u"\\\\printsrv\\xy10");
  EXPECT_EQ(glGetIO().GetDeviceInfo(&again), 0u);
  EXPECT_EQ(again.nIndex, first.nIndex);
  EXPECT_NE(other.nIndex, first.nIndex);
  EXPECT_EQ(glGetIO().GetDeviceCount(), 2);
  EXPECT_EQ(ConnectErrors(), (std::vector<DWORD>{0, 0, ERROR_ALREADY_ASSIGNED}));
  EXPECT_FALSE(Mentioned(u"Add Network Connection"));
}

// An unknown server and an unknown share on a known server end alike: 3 from GetUNCInfo, 13 from
// GetDeviceInfo. Only the logged Win32 code tells them apart, and nothing is listed or added to
// the spooler.
TEST_F(ShareLookup, AMissingServerOrShareIsLoggedWithItsCodeAndGivesThree) {
  const struct {
    const char16_t* path;
    DWORD error;
  } cases[] = {{u"\\\\NOSERVER\\XY10", ERROR_BAD_NETPATH}, {u"\\\\PRINTSRV\\Gone", ERROR_BAD_NET_NAME}};
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.path));
    __DEVICE_INFO record = ShareRecord(c.path);
    EXPECT_EQ(glGetIO().GetUNCInfo(&record), 3);
    EXPECT_TRUE(Mentioned(plat::Format(u"Error Code = %d :", c.error)));
    EXPECT_EQ(glGetIO().GetDeviceInfo(&record), 13u);
    EXPECT_EQ(record.nIndex, -1);
  }
  EXPECT_TRUE(Mentioned(u"Add Network Connection"));
  EXPECT_EQ(glGetIO().GetDeviceCount(), 0);
  EXPECT_TRUE(plat::spooler::Printers().empty());
}

// Only a server and a share name make a valid path. Parent steps, a drive in place of the server,
// a local path, a third part and a missing share all give 87, and so does an empty path.
TEST_F(ShareLookup, PathsThatAreNoSharePathAreRefusedBeforeAnyConnection) {
  for (const char16_t* path : {u"\\\\PRINTSRV\\..\\XY10", u"\\\\PRINTSRV\\..", u"\\\\C:\\XY10", u"C:\\Printers\\XY10",
                               u"\\\\PRINTSRV\\XY10\\more", u"\\\\PRINTSRV"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(path));
    __DEVICE_INFO record = ShareRecord(path);
    EXPECT_EQ(glGetIO().GetUNCInfo(&record), 87);
    EXPECT_TRUE(Mentioned(plat::Format(u"Invalid UNC path [%s]", path)));
  }
  __DEVICE_INFO empty = ShareRecord(u"");
  EXPECT_EQ(glGetIO().GetUNCInfo(&empty), 87);
  // The empty journal proves that the check comes before any connection attempt.
  EXPECT_TRUE(plat::shares::ConnectJournal().empty());
  EXPECT_TRUE(plat::spooler::Printers().empty());
}

// Here the connection works and a later step fails, so the Win32 error itself is returned, 5 for
// access denied, and not the 3 of a failed connection.
TEST_F(ShareLookup, AFailedOpenOrReadGivesTheWin32Error) {
  const struct {
    const char* call;
    const char16_t* logged;
  } cases[] = {{"OpenPrinter", u"Open Printer(\\\\PRINTSRV\\XY10)"}, {"GetPrinter", u"Get Printer(\\\\PRINTSRV\\XY10)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    plat::fail::Set(c.call, ERROR_ACCESS_DENIED);
    __DEVICE_INFO record = ShareRecord(kShare);
    EXPECT_EQ(glGetIO().GetUNCInfo(&record), static_cast<int>(ERROR_ACCESS_DENIED));
    plat::fail::Clear(c.call);
    EXPECT_TRUE(Mentioned(c.logged));
    // A failed read leaves the record a share record with an empty model name, not half filled.
    EXPECT_EQ(record.nIOType, IO_TYPE_UNC);
    EXPECT_EQ(record.szModelName[0], 0);
  }
}

}  // namespace
