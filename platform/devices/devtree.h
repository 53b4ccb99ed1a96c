// The device tree as the device-installation interface and the
// configuration manager see it.
//
// A node has an instance id, a setup class, a present flag, hardware ids and
// compatible ids (the first of each is the one matched) and a service (its
// driver; none when no driver is installed). The nodes come from three
// places: the USB printers of the device tree (usb.h) give a node
// "USB\VID_vvvv&PID_pppp\<serial>" of the USB class with the "usbprint"
// service, and a print node "USBPRINT\<MFG><MDL>\<port>" whose hardware id is
// "USBPRINT\" and the maker and model (blanks as "_", cut to 20 characters)
// followed by four hexadecimal digits of their checksum; the print node is of
// the printer class with the "usbprint" service when a printer of the
// spooler uses its port, else it has no driver and no class (GUID_NULL).
// Further nodes, present or not, are kept in "<root>/devtree.ini" (one
// section per instance id), which tests and tools fill through AddNode.
//
// Removing a node takes it out of the tree until the next re-enumeration of
// the root, which brings back the nodes whose device is still present and
// drops removed nodes that are not. Removals and re-enumerations are
// recorded in a journal. The SetupDi and CM_ calls keep the Windows results
// (259 at the end of a list, 13 for a property the node lacks, 122 with the
// size for a buffer too small); the configuration manager is the built-in
// library "Cfgmgr32.dll" (CM_Locate_DevNode_ExW, CM_Reenumerate_DevNode_Ex,
// CMP_WaitNoPendingInstallEvents),
// whose entries a test can remove like those of any built-in module. The
// calls fail with the failure switch of their name ("SetupDiGetClassDevs",
// "SetupDiRemoveDevice", "CM_Locate_DevNode_Ex", "CM_Reenumerate_DevNode_Ex").
#pragma once

#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"

using HDEVINFO = std::uint32_t;
using DEVINST = DWORD;
using HMACHINE = std::uint32_t;
using CONFIGRET = DWORD;

inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;

inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
inline constexpr DWORD SPDRP_SERVICE = 0x04;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;

inline constexpr CONFIGRET CR_SUCCESS = 0;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_FAILURE = 0x13;
inline constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0;
inline constexpr ULONG CM_REENUMERATE_SYNCHRONOUS = 1;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};

// The setup classes the program names.
inline constexpr GUID GUID_NULL_CLASS = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID GUID_DEVCLASS_UNKNOWN = {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_IMAGE = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
inline constexpr GUID GUID_DEVCLASS_PRINTER = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_USB = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace plat::devices {

struct DeviceNode {
  std::u16string instance_id;
  GUID class_guid = GUID_NULL_CLASS;
  bool present = true;
  std::vector<std::u16string> hardware_ids;
  std::vector<std::u16string> compatible_ids;
  std::u16string service;  // empty: no driver
};

// "{4D36E979-E325-11CE-BFC1-08002BE10318}" and back; false for another text.
std::u16string GuidText(const GUID& guid);
bool ParseGuid(std::u16string_view text, GUID* guid);

// Every node not removed, present or not, in instance-id order (without case).
std::vector<DeviceNode> Nodes();
// Adds or replaces a node of "<root>/devtree.ini": 0, or 87 for an empty id
// or one holding "[", "]", "=" or a line break.
[[nodiscard]] DWORD AddNode(const DeviceNode& node);

// One change of the tree: "remove" (target: the instance id) or
// "reenumerate" (target: the node re-enumerated).
struct TreeChange {
  std::string op;
  std::u16string target;
};
std::vector<TreeChange> TreeJournal();
void ClearTreeJournal();

}  // namespace plat::devices

// A list of the present nodes (DIGCF_PRESENT is required) of one class, or of
// every class with DIGCF_ALLCLASSES; INVALID_HANDLE_VALUE with the error on failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* data);
// SPDRP_HARDWAREID and SPDRP_COMPATIBLEIDS (REG_MULTI_SZ), SPDRP_SERVICE and
// SPDRP_CLASSGUID (REG_SZ); sizes in bytes.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD size, DWORD* required);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO list, SP_DEVINFO_DATA* data, LPWSTR buffer, DWORD size, DWORD* required);
BOOL SetupDiRemoveDevice(HDEVINFO list, SP_DEVINFO_DATA* data);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
// The configuration manager's entries, reached through "Cfgmgr32.dll".
CONFIGRET CM_Locate_DevNode_ExW(DEVINST* devinst, const WCHAR* device_id, ULONG flags, HMACHINE machine);
CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST devinst, ULONG flags, HMACHINE machine);
// Waits up to timeout_ms for the machine's pending device installations:
// WAIT_OBJECT_0 when none is pending (the simulated machine installs nothing
// in the background), WAIT_TIMEOUT under the failure switch of its name.
DWORD CMP_WaitNoPendingInstallEvents(DWORD timeout_ms);
