/*
 * Answers the SetupDi and CM device calls from a tree joined out of two sources: nodes stored in
 * an ini file and nodes derived from the USB printers. SetupDiGetClassDevsW copies the matching
 * nodes into a list behind a handle, and the enumeration, property, ID and removal calls then find
 * a node by its position in that list. Removal only sets a mark, kept on disk under a machine-wide
 * lock, and reenumerating from the root clears the marks. Successful removals and reenumerations
 * are also noted in a journal in memory.
 */
#include "platform/devices/devtree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/ini.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/devices/usb.h"
#include "platform/module/module.h"
#include "platform/sys/state_file.h"
#include "platform/sys/sys.h"

namespace plat::devices {
namespace {

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegMultiSz = 7;

std::string TreePath() { return sys::RootHost() + "/devtree.ini"; }
// One instance ID a line, for removed nodes that are not in the tree file. USB nodes are derived
// afresh on each load, so their marks need a place of their own.
std::string RemovedPath() { return sys::RootHost() + "/devtree.removed"; }

// Holds the machine-wide lock of the tree's state while alive.
class TreeLock : public sys::StateFileLock {
 public:
  // The load and save functions do not lock by themselves. A load, the change and its save must
  // share one TreeLock, or a change made by another process in between would be overwritten.
  TreeLock() : sys::StateFileLock("devtree.lock") {}
};

std::string ReadText(const std::string& path) { return sys::ReadStateFile(path); }
bool WriteText(const std::string& path, const std::string& text) { return sys::WriteStateFile(path, text); }

std::vector<std::u16string> SplitIds(const std::string& text) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // Empty parts are dropped, so "a||b" gives a and b, and an empty text gives no IDs. For "a|b"
  // start goes 0, 2, 4, and 4 is past the size of 3, which ends the loop.
  while (start <= text.size()) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    if (bar > start) out.push_back(Utf8ToUtf16(text.substr(start, bar - start)));
    start = bar + 1;
  }
  return out;
}

std::string JoinIds(const std::vector<std::u16string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '|';
    out += Utf16ToUtf8(id);
  }
  return out;
}

// A fixture node with its removal mark.
struct StoredNode {
  DeviceNode node;
  bool removed = false;
};

std::vector<StoredNode> LoadStored() {
  std::vector<StoredNode> out;
  for (const auto& e : ini::Parse(ReadText(TreePath()))) {
    // Entries before the first section belong to no node.
    if (e.section.empty()) continue;
    const std::u16string id = Utf8ToUtf16(e.section);
    // A new node starts whenever the section differs from that of the entry before, so the keys of
    // one node must stand together. An ID that comes back after another section gives a second
    // node.
    if (out.empty() || !EqualsNoCase(out.back().node.instance_id, id)) {
      out.emplace_back();
      out.back().node.instance_id = id;
    }
    StoredNode& s = out.back();
    const std::u16string key = Utf8ToUtf16(e.key);
    // A malformed GUID leaves the class as it was, since ParseGuid writes only on success. The two
    // flags read differently: present is true for anything but "0", removed only for "1".
    if (EqualsNoCase(key, u"class")) ParseGuid(Utf8ToUtf16(e.value), &s.node.class_guid);
    else if (EqualsNoCase(key, u"present")) s.node.present = e.value != "0";
    else if (EqualsNoCase(key, u"hardware_ids")) s.node.hardware_ids = SplitIds(e.value);
    else if (EqualsNoCase(key, u"compatible_ids")) s.node.compatible_ids = SplitIds(e.value);
    else if (EqualsNoCase(key, u"service")) s.node.service = Utf8ToUtf16(e.value);
    else if (EqualsNoCase(key, u"removed")) s.removed = e.value == "1";
  }
  return out;
}

// Rewrites the whole file, so nodes missing from the argument are lost. The keys are those
// LoadStored reads; the removal mark is written only when set.
bool SaveStored(const std::vector<StoredNode>& nodes) {
  std::string text;
  for (const auto& s : nodes) {
    text += "[" + Utf16ToUtf8(s.node.instance_id) + "]\nclass=" + Utf16ToUtf8(GuidText(s.node.class_guid)) +
            "\npresent=" + (s.node.present ? "1" : "0") + "\nhardware_ids=" + JoinIds(s.node.hardware_ids) +
            "\ncompatible_ids=" + JoinIds(s.node.compatible_ids) + "\nservice=" + Utf16ToUtf8(s.node.service) + "\n";
    if (s.removed) text += "removed=1\n";
  }
  return WriteText(TreePath(), text);
}

std::set<std::u16string, LessNoCase> LoadRemoved() {
  std::set<std::u16string, LessNoCase> out;
  std::istringstream in(ReadText(RemovedPath()));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.insert(Utf8ToUtf16(line));
  return out;
}

// An empty set writes an empty text, which is how reenumeration clears these marks.
bool SaveRemoved(const std::set<std::u16string, LessNoCase>& removed) {
  std::string text;
  for (const auto& id : removed) text += Utf16ToUtf8(id) + "\n";
  return WriteText(RemovedPath(), text);
}

// A CRC-16 that works from the low bit up, over the low byte of each UTF-16 unit. High bytes do
// not count, so U+0141 gives the same result as "A"; an empty text gives 0xFFFF.
WORD Checksum(std::u16string_view text) {
  WORD crc = 0xFFFF;
  for (char16_t c : text) {
    crc ^= static_cast<WORD>(c & 0xFF);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0xA001) : static_cast<WORD>(crc >> 1);
  }
  return crc;
}

// The value of one key of an IEEE 1284 device ID.
std::u16string DeviceIdField(const std::string& id, std::initializer_list<const char16_t*> keys) {
  // Pieces end at ';' and split at their first ':', so a value may contain further colons. The
  // first piece in the text that matches any of the keys wins, whatever the order of the keys.
  // "MFG:Acme;MDL:Jet 5;" asked for MDL or MODEL gives "Jet 5"; no match gives an empty string.
  const std::u16string text = Utf8ToUtf16(id);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u';', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string piece = text.substr(start, end - start);
    const std::size_t colon = piece.find(u':');
    if (colon != std::u16string::npos)
      for (const char16_t* k : keys)
        if (EqualsNoCase(piece.substr(0, colon), k)) return piece.substr(colon + 1);
    start = end + 1;
  }
  return {};
}

// The nodes the USB printers give, with a driver when a spooler printer uses the port.
std::vector<DeviceNode> UsbNodes() {
  std::vector<DeviceNode> out;
  const auto printers = spooler::Printers();
  for (const auto& p : UsbPrinters()) {
    const std::u16string vidpid = Format(u"VID_%04X&PID_%04X", static_cast<DWORD>(p.vid), static_cast<DWORD>(p.pid));
    // Each printer yields two nodes: the USB device here and the print device below. The
    // compatible IDs go from the most specific to the bare printer class 07.
    DeviceNode usb;
    // A device without a serial number is told apart by its name instead.
    usb.instance_id = u"USB\\" + vidpid + u"\\" + Utf8ToUtf16(p.serial.empty() ? p.name : p.serial);
    usb.class_guid = GUID_DEVCLASS_USB;
    usb.hardware_ids = {u"USB\\" + vidpid + u"&REV_0100", u"USB\\" + vidpid};
    usb.compatible_ids = {u"USB\\Class_07&SubClass_01&Prot_02", u"USB\\Class_07&SubClass_01", u"USB\\Class_07"};
    usb.service = u"usbprint";
    out.push_back(usb);

    std::u16string model;
    if (p.device_id) {
      // Maker and model are joined with nothing between them. If there is no device ID or it has
      // neither field, the USB manufacturer and product strings take their place.
      model = DeviceIdField(*p.device_id, {u"MFG", u"MANUFACTURER"}) + DeviceIdField(*p.device_id, {u"MDL", u"MODEL"});
    }
    if (model.empty()) model = Utf8ToUtf16(p.manufacturer + p.product);
    std::replace(model.begin(), model.end(), u' ', u'_');
    // The IDs carry at most 20 characters of the model, but the checksum covers all of it, so
    // longer names with the same start can still differ in the hardware ID. "Acme" and "Photo
    // Writer 450 Pro" become "AcmePhoto_Writer_450_Pro", cut to "AcmePhoto_Writer_450".
    const std::u16string cut = model.substr(0, 20);
    DeviceNode print;
    print.instance_id = u"USBPRINT\\" + cut + u"\\" + p.port;
    print.hardware_ids = {Format(u"USBPRINT\\%s%04X", cut, static_cast<DWORD>(Checksum(model))), cut};
    print.compatible_ids = {u"USBPRINT\\" + cut, u"GENERIC_PRINTER"};
    // With no spooler printer on the port, the service stays empty and the class is left unset.
    for (const auto& printer : printers)
      if (EqualsNoCase(printer.port, p.port)) {
        print.class_guid = GUID_DEVCLASS_PRINTER;
        print.service = u"usbprint";
      }
    out.push_back(print);
  }
  return out;
}

// Every node, removed ones included, with its removal mark; called under the lock.
std::vector<StoredNode> AllNodes() {
  std::vector<StoredNode> all = LoadStored();
  const auto removed = LoadRemoved();
  for (auto& n : UsbNodes()) {
    StoredNode s;
    // USB nodes get their mark from the list of removed IDs, while stored nodes bring theirs from
    // the tree file.
    s.removed = removed.count(n.instance_id) > 0;
    s.node = std::move(n);
    all.push_back(std::move(s));
  }
  // Sorting without regard to case gives both sources one order. For equal IDs the stable sort
  // keeps the stored node ahead of the USB one; both stay in the result.
  std::stable_sort(all.begin(), all.end(), [](const StoredNode& a, const StoredNode& b) {
    return LessNoCase()(a.node.instance_id, b.node.instance_id);
  });
  return all;
}

// Lives in this process only and has its own mutex, so it can be read and cleared without the tree
// lock.
struct JournalState {
  std::mutex m;
  std::vector<TreeChange> changes;
};
JournalState& TheJournal() {
  // Never freed, so it can still be used while static objects are being destroyed at exit.
  static auto* j = new JournalState;
  return *j;
}
void Record(const char* op, const std::u16string& target) {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.changes.push_back({op, target});
}

// A device-information list: the nodes as they were when it was made.
struct InfoList {
  // Filled before the handle is given out and not changed later, so a position stays valid while
  // the list lives, even after its node is removed.
  std::vector<DeviceNode> nodes;
};

HandleTable<InfoList>& Lists() {
  static auto* t = new HandleTable<InfoList>(0xD000);
  return *t;
}

// The root node's handle; device nodes of a list are numbered from 1 within it.
constexpr DEVINST kRootDevInst = 1;

// DevInst is the position plus 2, because 1 stands for the root: a list of three nodes uses 2, 3
// and 4. The test for values below 2 must come before the subtraction, which would wrap around.
// The pointer leads into the list, so the caller has to keep the list while using it.
const DeviceNode* NodeOf(const InfoList& list, const SP_DEVINFO_DATA* data) {
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->DevInst < 2 || data->DevInst - 2 >= list.nodes.size())
    return nullptr;
  return &list.nodes[data->DevInst - 2];
}

// Writes `bytes` to the caller's buffer with the size negotiation of the SetupDi calls.
BOOL Give(const std::u16string& payload, DWORD type, DWORD* type_out, BYTE* buffer, DWORD size, DWORD* required) {
  // Sizes are in bytes and include the terminators the caller has put in the payload: "usbprint"
  // with its null takes 18. The size and type are reported even when the buffer is missing or too
  // small, so a first call can ask for the size and a second fetch the data.
  const DWORD bytes = static_cast<DWORD>(payload.size() * sizeof(char16_t));
  if (required) *required = bytes;
  if (type_out) *type_out = type;
  if (!buffer || size < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, payload.data(), bytes);
  return TRUE;
}

// Whatever error the failpoint holds becomes CR_FAILURE. CR_SUCCESS is zero, so callers can test
// the result directly as a condition.
CONFIGRET Fails(const char* call) {
  if (fail::Check(call)) return CR_FAILURE;
  return CR_SUCCESS;
}

// The configuration manager is a built-in library; this object is linked by
// every user of the SetupDi calls, so its entries are there before they load it.
const bool kRegistered = [] {
  module::RegisterBuiltin(u"Cfgmgr32.dll", "CM_Locate_DevNode_ExW", reinterpret_cast<void*>(&CM_Locate_DevNode_ExW));
  module::RegisterBuiltin(u"Cfgmgr32.dll", "CM_Reenumerate_DevNode_Ex",
                          reinterpret_cast<void*>(&CM_Reenumerate_DevNode_Ex));
  module::RegisterBuiltin(u"Cfgmgr32.dll", "CMP_WaitNoPendingInstallEvents",
                          reinterpret_cast<void*>(&CMP_WaitNoPendingInstallEvents));
  return true;
}();

}  // namespace

std::u16string GuidText(const GUID& g) {
  return Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, static_cast<DWORD>(g.Data2),
                static_cast<DWORD>(g.Data3), static_cast<DWORD>(g.Data4[0]), static_cast<DWORD>(g.Data4[1]),
                static_cast<DWORD>(g.Data4[2]), static_cast<DWORD>(g.Data4[3]), static_cast<DWORD>(g.Data4[4]),
                static_cast<DWORD>(g.Data4[5]), static_cast<DWORD>(g.Data4[6]), static_cast<DWORD>(g.Data4[7]));
}

bool ParseGuid(std::u16string_view text, GUID* guid) {
  // Two braces, 32 hex digits and 4 dashes make 38 characters.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  const std::string s = Utf16ToUtf8(text);
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int used = 0;
  // %x also accepts leading blanks and fewer digits, so eleven conversions alone prove little. %n
  // is reached only if the closing brace matched, and 38 means that the whole text was used.
  if (std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38)
    return false;
  // Written only once everything has parsed, so on failure the caller's GUID is unchanged.
  guid->Data1 = d1;
  guid->Data2 = static_cast<WORD>(d2);
  guid->Data3 = static_cast<WORD>(d3);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(b[i]);
  return true;
}

// Nodes marked as removed are left out, but absent ones are included; SetupDiGetClassDevsW filters
// on presence itself.
std::vector<DeviceNode> Nodes() {
  TreeLock lock;
  std::vector<DeviceNode> out;
  for (auto& s : AllNodes())
    if (!s.removed) out.push_back(std::move(s.node));
  return out;
}

DWORD AddNode(const DeviceNode& node) {
  // The ID becomes a section name in the ini file, where brackets, an equals sign or a line break
  // would spoil the format.
  if (node.instance_id.empty() || node.instance_id.find_first_of(u"[]=\r\n") != std::u16string::npos)
    return ERROR_INVALID_PARAMETER;
  TreeLock lock;
  auto stored = LoadStored();
  bool replaced = false;
  // A stored node with the same ID, compared without case, is replaced and loses its removal mark,
  // so adding a removed node brings it back.
  for (auto& s : stored)
    if (EqualsNoCase(s.node.instance_id, node.instance_id)) {
      s.node = node;
      s.removed = false;
      replaced = true;
    }
  if (!replaced) stored.push_back({node, false});
  return SaveStored(stored) ? 0 : ERROR_ACCESS_DENIED;
}

std::vector<TreeChange> TreeJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  return j.changes;
}

void ClearTreeJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.changes.clear();
}

}  // namespace plat::devices

using namespace plat::devices;

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND, DWORD flags) {
  (void)kRegistered;
  // Only queries for present devices are served. A class is required unless all classes are asked
  // for, and an enumerator is accepted only if null or empty.
  if ((!class_guid && !(flags & DIGCF_ALLCLASSES)) || !(flags & DIGCF_PRESENT) || (enumerator && enumerator[0])) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (auto error = plat::fail::Check("SetupDiGetClassDevs")) {
    SetLastError(*error);
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_shared<InfoList>();
  // The all-classes test comes first, so class_guid is not dereferenced when it may be null. If
  // nothing matches, the caller still gets a handle, to an empty list.
  for (auto& node : Nodes())
    if (node.present && ((flags & DIGCF_ALLCLASSES) || node.class_guid == *class_guid))
      list->nodes.push_back(std::move(node));
  SetLastError(0);
  return Lists().Add(list);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO h, DWORD index, SP_DEVINFO_DATA* data) {
  auto list = Lists().Get(h);
  if (!list) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Callers count up from 0 and take this error as the normal end of the list.
  if (index >= list->nodes.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->ClassGuid = list->nodes[index].class_guid;
  data->DevInst = index + 2;
  data->Reserved = 0;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO h, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD size, DWORD* required) {
  auto list = Lists().Get(h);
  if (!list) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DeviceNode* node = NodeOf(*list, data);
  if (!node) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Each ID ends in a null and one more closes the list: "A" and "B" give five units, or 10 bytes.
  auto multi = [](const std::vector<std::u16string>& ids) {
    std::u16string out;
    for (const auto& id : ids) out += id + u'\0';
    return out + u'\0';
  };
  switch (property) {
    case SPDRP_HARDWAREID:
    case SPDRP_COMPATIBLEIDS: {
      const auto& ids = property == SPDRP_HARDWAREID ? node->hardware_ids : node->compatible_ids;
      // An empty value is reported as ERROR_INVALID_DATA, just like an unknown property, not as an
      // empty string.
      if (ids.empty()) break;
      return Give(multi(ids), kRegMultiSz, type, buffer, size, required);
    }
    case SPDRP_SERVICE:
      if (node->service.empty()) break;
      return Give(node->service + u'\0', kRegSz, type, buffer, size, required);
    case SPDRP_CLASSGUID:
      if (node->class_guid == GUID_NULL_CLASS) break;
      return Give(GuidText(node->class_guid) + u'\0', kRegSz, type, buffer, size, required);
    default:
      break;
  }
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO h, SP_DEVINFO_DATA* data, LPWSTR buffer, DWORD size, DWORD* required) {
  auto list = Lists().Get(h);
  const DeviceNode* node = list ? NodeOf(*list, data) : nullptr;
  if (!node) {
    // A null list means the handle was bad; otherwise the device data did not fit the list.
    SetLastError(list ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Counted in characters with the terminator, unlike the registry property call, which counts
  // bytes.
  const DWORD chars = static_cast<DWORD>(node->instance_id.size() + 1);
  if (required) *required = chars;
  if (!buffer || size < chars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, node->instance_id.c_str(), chars * sizeof(char16_t));
  return TRUE;
}

// The node is only marked as removed. It stays in the caller's list, and later lists leave it out
// until the tree is reenumerated or the node is added again.
BOOL SetupDiRemoveDevice(HDEVINFO h, SP_DEVINFO_DATA* data) {
  auto list = Lists().Get(h);
  const DeviceNode* node = list ? NodeOf(*list, data) : nullptr;
  if (!node) {
    SetLastError(list ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto error = plat::fail::Check("SetupDiRemoveDevice")) {
    SetLastError(*error);
    return FALSE;
  }
  {
    TreeLock lock;
    auto stored = LoadStored();
    bool found = false;
    for (auto& s : stored)
      if (plat::EqualsNoCase(s.node.instance_id, node->instance_id)) {
        s.removed = true;
        found = true;
      }
    // A stored node carries its mark in the tree file. When the ID is not there, the node came
    // from a USB printer and its ID goes into the removed list instead.
    const bool saved = found ? SaveStored(stored) : [&] {
      auto removed = LoadRemoved();
      removed.insert(node->instance_id);
      return SaveRemoved(removed);
    }();
    if (!saved) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Noted only after the mark has been saved and the tree lock released.
  Record("remove", node->instance_id);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO h) {
  if (!Lists().Remove(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

CONFIGRET CM_Locate_DevNode_ExW(DEVINST* devinst, const WCHAR* device_id, ULONG flags, HMACHINE machine) {
  if (!devinst) return CR_INVALID_POINTER;
  // Only the low three flag bits are accepted; 0x8, for example, gives CR_INVALID_FLAG. The
  // arguments are checked before the failpoint, so a bad call gets its own error. A null or empty
  // device ID then stands for the root.
  if (flags & ~0x7u) return CR_INVALID_FLAG;
  if (machine != 0) return CR_FAILURE;
  if (CONFIGRET cr = Fails("CM_Locate_DevNode_Ex")) return cr;
  // Only the root of the tree is located by name here.
  if (device_id && device_id[0] && !plat::EqualsNoCase(device_id, u"HTREE\\ROOT\\0")) return CR_NO_SUCH_DEVNODE;
  *devinst = kRootDevInst;
  return CR_SUCCESS;
}

DWORD CMP_WaitNoPendingInstallEvents(DWORD) {
  // Returns at once and ignores the timeout; WAIT_TIMEOUT comes only from the failpoint.
  return plat::fail::Check("CMP_WaitNoPendingInstallEvents") ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST devinst, ULONG flags, HMACHINE machine) {
  // Only the root can be reenumerated, so the DevInst of a node in a list is refused here.
  if (devinst != kRootDevInst) return CR_INVALID_DEVNODE;
  if (flags & ~0x7u) return CR_INVALID_FLAG;
  if (machine != 0) return CR_FAILURE;
  if (CONFIGRET cr = Fails("CM_Reenumerate_DevNode_Ex")) return cr;
  {
    TreeLock lock;
    // Present devices are found again; removed nodes of absent ones are gone for good.
    auto stored = LoadStored();
    std::vector<StoredNode> kept;
    for (auto& s : stored) {
      // A removed node that is present loses its mark and returns, and a removed absent one is
      // dropped from the file. An absent node that was not removed is kept.
      if (s.removed && !s.node.present) continue;
      s.removed = false;
      kept.push_back(std::move(s));
    }
    // The removed list is emptied only after the tree file was saved, which brings back the USB
    // nodes that were marked. If either write fails, nothing is entered in the journal.
    if (!SaveStored(kept) || !SaveRemoved({})) return CR_FAILURE;
  }
  Record("reenumerate", u"HTREE\\ROOT\\0");
  return CR_SUCCESS;
}
