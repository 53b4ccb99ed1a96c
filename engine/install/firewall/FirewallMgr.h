// CFirewallMgr: lets the setup program through the firewall while it runs,
// with one inbound allow rule of the newer policy or, without it, as an
// authorised application of the older manager's profiles, and takes the
// exception away at exit. Init and AddApplication run on the thread of
// "add_firewall_exception", the removal and the destructor on the UI thread;
// the layer's firewall objects may be used from both.
#pragma once

#include <memory>

#include "platform/base/types.h"
#include "platform/devices/firewall.h"

class CFirewallMgr {
 public:
  CFirewallMgr();
  ~CFirewallMgr();
  CFirewallMgr(const CFirewallMgr&) = delete;
  CFirewallMgr& operator=(const CFirewallMgr&) = delete;

  // Initialises COM and obtains policy 2 and the three profiles.
  void Init();
  // Stores both and adds the exception: a rule through policy 2 when it
  // exists and takes it, else the application in the current, the domain and
  // the standard profile.
  void AddApplication(const WCHAR* pszRuleName, const WCHAR* pszAppPath);
  // Adds or enables the application in one profile; true on success.
  BOOL AddApp(const WCHAR* pszName, INetFwProfile* pProfile, const WCHAR* pszAppPath);
  BOOL _AddAppFwPolicy2(const WCHAR* pszAppPath, const WCHAR* pszRuleName);
  // Removes the rule of the stored name; true on success.
  BOOL _DeleteAppPolicy2();
  // Removes the stored application from one profile; true on success.
  BOOL DeleteApp(INetFwProfile* pProfile);
  // The application's exit step: the rule when one was added and its removal
  // works, otherwise the application from the current, the domain and the
  // standard profile.
  void RemoveException();

  std::shared_ptr<INetFwProfile> m_pDomainProfile;
  std::shared_ptr<INetFwProfile> m_pStandardProfile;
  std::shared_ptr<INetFwProfile> m_pCurrentProfile;
  std::shared_ptr<INetFwPolicy2> m_pPolicy2;
  BYTE m_bComInit;
  WCHAR m_szAppPath[1024];
  WCHAR m_szRuleName[256];
  BYTE m_bRuleAdded;
};
