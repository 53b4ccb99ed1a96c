/*
 * Lets one program through the Windows firewall and takes that permission back later. Init fetches
 * two interfaces side by side: the newer rule policy and the profiles of the older manager.
 * AddApplication stores the rule name and path in the object, tries the rule first and turns to
 * the profiles when that fails. RemoveException works from the stored name, the stored path and
 * m_bRuleAdded, so it has to run on the same object. Init comes first, because until then the
 * interface pointers are empty and each attempt ends with a log line and FALSE.
 */
#include "engine/install/firewall/FirewallMgr.h"

#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/com.h"
#include "platform/base/text.h"

namespace fw = plat::firewall;

namespace {

// The rule collection of the newer policy, or null after its log line.
std::shared_ptr<INetFwRules> PolicyRules(const std::shared_ptr<INetFwPolicy2>& policy) {
  if (!policy) {
    g_LogWriter.Write(u"Firewall Policy 2 is invalid!!");
    return nullptr;
  }
  std::shared_ptr<INetFwRules> rules;
  // A success code with an empty pointer counts as a failure too, so callers need to test only the
  // returned pointer.
  if (FAILED(policy->get_Rules(&rules)) || !rules) {
    g_LogWriter.Write(u"retrieve firewall rules collection fail!!");
    return nullptr;
  }
  return rules;
}

}  // namespace

CFirewallMgr::CFirewallMgr() : m_bComInit(0), m_szAppPath{}, m_szRuleName{}, m_bRuleAdded(0) {}

// The interfaces are released before COM is closed, because an interface pointer must not be
// released after CoUninitialize has ended COM for its thread.
CFirewallMgr::~CFirewallMgr() {
  m_pCurrentProfile.reset();
  m_pDomainProfile.reset();
  m_pStandardProfile.reset();
  m_pPolicy2.reset();
  if (m_bComInit) CoUninitialize();
}

void CFirewallMgr::Init() {
  try {
    g_LogWriter.Write(u"[Firewall] Init Firewall");
    // RPC_E_CHANGED_MODE says that COM already runs on this thread under another threading model,
    // so the work goes on. Another failure code ends Init with no interface obtained.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hr == S_OK) {
      m_bComInit = 1;
    } else if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
      g_LogWriter.Write(u"[Firewall] CoInitializeEx failed: 0x%08lx", hr);
      return;
    }

    // A missing policy 2 does not end Init, since the profiles below can do the job alone. They
    // are fetched even when policy 2 exists, because AddApplication falls back on them when the
    // rule is refused.
    if (FAILED(fw::CreateNetFwPolicy2(&m_pPolicy2))) {
      m_pPolicy2.reset();
      g_LogWriter.Write(u"Init INetFwPolicy2 failed");
    }

    std::shared_ptr<INetFwMgr> pMgr;
    hr = fw::CreateNetFwMgr(&pMgr);
    if (FAILED(hr)) {
      g_LogWriter.Write(u"[Firewall] CoCreateInstance (Firewall Manager) failed: 0x%08lx", hr);
      return;
    }
    std::shared_ptr<INetFwPolicy> pPolicy;
    hr = pMgr->get_LocalPolicy(&pPolicy);
    if (FAILED(hr)) {
      g_LogWriter.Write(u"[Firewall] get_LocalPolicy (Local Firewall Policy) failed: 0x%08lx", hr);
      return;
    }
    // Without the current profile Init stops here, and the domain and standard profiles stay empty
    // as well. A failure of the domain profile, in contrast, is logged and the standard profile is
    // still tried.
    hr = pPolicy->get_CurrentProfile(&m_pCurrentProfile);
    if (FAILED(hr)) {
      m_pCurrentProfile.reset();
      g_LogWriter.Write(u"[Firewall] get_CurrentProfile (Current Profile) failed: 0x%08lx", hr);
      return;
    }
    hr = pPolicy->GetProfileByType(NET_FW_PROFILE_DOMAIN, &m_pDomainProfile);
    if (FAILED(hr)) {
      m_pDomainProfile.reset();
      g_LogWriter.Write(u"[Firewall] Get Domain Profile failed: 0x%08lx", hr);
    }
    hr = pPolicy->GetProfileByType(NET_FW_PROFILE_STANDARD, &m_pStandardProfile);
    if (FAILED(hr)) {
      m_pStandardProfile.reset();
      g_LogWriter.Write(u"[Firewall] Get Standard Profile failed: 0x%08lx", hr);
    }
  } catch (...) {
    g_LogWriter.Write(u"[Firewall] GPF in CFirewallMgr::Init!!");
  }
}

// Both texts are stored before the first attempt, with null becoming empty text, so that the
// removal later names exactly what was added here.
void CFirewallMgr::AddApplication(const WCHAR* pszRuleName, const WCHAR* pszAppPath) {
  plat::CopyTruncate(m_szRuleName, 256, pszRuleName ? pszRuleName : u"");
  plat::CopyTruncate(m_szAppPath, 1024, pszAppPath ? pszAppPath : u"");
  // When the rule is added the profiles are left alone. When it fails at a required step, the
  // three profiles are tried independently; their results are logged by AddApp but not returned.
  if (m_pPolicy2 && _AddAppFwPolicy2(m_szAppPath, m_szRuleName)) return;
  AddApp(m_szRuleName, m_pCurrentProfile.get(), m_szAppPath);
  AddApp(m_szRuleName, m_pDomainProfile.get(), m_szAppPath);
  AddApp(m_szRuleName, m_pStandardProfile.get(), m_szAppPath);
}

// Looks the path up among the profile's authorised applications. An enabled entry counts as
// success, a disabled one is switched on, and a missing one is created and added. A null profile
// is logged and gives FALSE, which is why AddApplication can pass its pointers untested.
BOOL CFirewallMgr::AddApp(const WCHAR* pszName, INetFwProfile* pProfile, const WCHAR* pszAppPath) {
  try {
    if (!pProfile) {
      g_LogWriter.Write(u"[Firewall] Invalid Firewall Profile !!");
      return FALSE;
    }
    if (!pszAppPath || !*pszAppPath) {
      g_LogWriter.Write(u"[Firewall] Invalid application path !!");
      return FALSE;
    }
    std::shared_ptr<INetFwAuthorizedApplications> pApps;
    HRESULT hr = pProfile->get_AuthorizedApplications(&pApps);
    if (FAILED(hr)) {
      g_LogWriter.Write(u"[Firewall] get_AuthorizedApplications (Current Profile) failed: 0x%08lx", hr);
      return FALSE;
    }
    BOOL bResult = FALSE;
    std::shared_ptr<INetFwAuthorizedApplication> pApp;
    if (SUCCEEDED(pApps->Item(pszAppPath, &pApp)) && pApp) {
      // Starts as false, so that an entry whose state cannot be read is treated as disabled and
      // put_Enabled is tried on it.
      VARIANT_BOOL bEnabled = VARIANT_FALSE;
      pApp->get_Enabled(&bEnabled);
      if (bEnabled != VARIANT_FALSE) {
        g_LogWriter.Write(u"[Firewall] The application is already added (%s)", pszAppPath);
        bResult = TRUE;
      } else if (SUCCEEDED(hr = pApp->put_Enabled(VARIANT_TRUE))) {
        g_LogWriter.Write(u"[Firewall] The application is set as Enabled (%s)", pszAppPath);
        bResult = TRUE;
      } else {
        g_LogWriter.Write(u"[Firewall] put_Enabled (%s) failed: 0x%08lx", pszAppPath, hr);
      }
    } else {
      std::shared_ptr<INetFwAuthorizedApplication> pNew;
      hr = fw::CreateNetFwAuthorizedApplication(&pNew);
      if (FAILED(hr)) {
        g_LogWriter.Write(u"[Firewall] CoCreateInstance (NetFwAuthorizedApplication) failed: 0x%08lx", hr);
        return FALSE;
      }
      hr = pNew->put_ProcessImageFileName(pszAppPath);
      if (FAILED(hr)) {
        g_LogWriter.Write(u"[Firewall] put_ProcessImageFileName (%s) failed: 0x%08lx", pszAppPath, hr);
        return FALSE;
      }
      // An empty name is replaced by the file name from the path, at most 255 characters:
      // "C:\Tools\setup.exe" gives "setup.exe", and a path without a backslash is used whole.
      std::u16string name = pszName ? pszName : u"";
      if (name.empty()) {
        std::u16string_view path(pszAppPath);
        std::size_t slash = path.rfind(u'\\');
        name = std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1)).substr(0, 255);
      }
      hr = pNew->put_Name(name.c_str());
      if (FAILED(hr)) {
        g_LogWriter.Write(u"[Firewall] put_Name (%s) failed: 0x%08lx", name, hr);
        return FALSE;
      }
      // The new object has no effect on the firewall until this call, so the earlier returns leave
      // nothing to undo.
      hr = pApps->Add(pNew.get());
      if (SUCCEEDED(hr)) {
        g_LogWriter.Write(u"[Firewall] Add Application (%s,%s) Success", name, pszAppPath);
        bResult = TRUE;
      } else {
        g_LogWriter.Write(u"[Firewall] Add Application (%s,%s) failed: 0x%08lx", name, pszAppPath, hr);
      }
    }
    // DeleteApp removes by m_szAppPath, so a successful direct call has to leave its path there.
    // When AddApplication is the caller, the path is already in that buffer.
    if (bResult) plat::CopyTruncate(m_szAppPath, 1024, pszAppPath);
    return bResult;
  } catch (...) {
    g_LogWriter.Write(u"[Firewall] GPF in CFirewallMgr::AddApp!!");
    return FALSE;
  }
}

// Takes the path from m_szAppPath, not from the caller, so it undoes the path stored last. An
// empty path is refused before the firewall is asked.
BOOL CFirewallMgr::DeleteApp(INetFwProfile* pProfile) {
  try {
    if (!pProfile) {
      g_LogWriter.Write(u"[Firewall] Invalid Firewall Profile !!");
      return FALSE;
    }
    if (!m_szAppPath[0]) {
      g_LogWriter.Write(u"[Firewall] Invalid application path !!");
      return FALSE;
    }
    std::shared_ptr<INetFwAuthorizedApplications> pApps;
    HRESULT hr = pProfile->get_AuthorizedApplications(&pApps);
    if (FAILED(hr)) {
      g_LogWriter.Write(u"[Firewall] get_AuthorizedApplications (Current Profile) failed: 0x%08lx", hr);
      return FALSE;
    }
    hr = pApps->Remove(m_szAppPath);
    if (SUCCEEDED(hr)) {
      g_LogWriter.Write(u"[Firewall] Remove Application (%s) Success: 0x%08lx", m_szAppPath, hr);
      return TRUE;
    }
    g_LogWriter.Write(u"[Firewall] Remove Application (%s) failed: 0x%08lx", m_szAppPath, hr);
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"[Firewall] GPF in CFirewallMgr::DeleteApp!!");
    return FALSE;
  }
}

// Fills a free-standing rule object and adds it to the collection as the last step, so a return on
// the way leaves the firewall unchanged. One text serves as name, group and description; the name
// is what _DeleteAppPolicy2 later removes by.
BOOL CFirewallMgr::_AddAppFwPolicy2(const WCHAR* pszAppPath, const WCHAR* pszRuleName) {
  try {
    std::shared_ptr<INetFwRules> pRules = PolicyRules(m_pPolicy2);
    if (!pRules) return FALSE;
    std::shared_ptr<INetFwRule> pRule;
    if (FAILED(fw::CreateNetFwRule(&pRule))) {
      g_LogWriter.Write(u"CoCreateInstance for INetFwRule failed");
      return FALSE;
    }
    // The name, action, program and profiles must hold; the rest is only logged.
    if (FAILED(pRule->put_Name(pszRuleName))) {
      g_LogWriter.Write(u"Failed INetFwRule::put_Name failed");
      return FALSE;
    }
    if (FAILED(pRule->put_Grouping(pszRuleName))) g_LogWriter.Write(u"Failed INetFwRule::put_Grouping failed");
    if (FAILED(pRule->put_Description(pszRuleName))) g_LogWriter.Write(u"Failed INetFwRule::put_Description failed");
    if (FAILED(pRule->put_Direction(NET_FW_RULE_DIR_IN))) g_LogWriter.Write(u"Failed INetFwRule::put_Direction failed");
    if (FAILED(pRule->put_Action(NET_FW_ACTION_ALLOW))) {
      g_LogWriter.Write(u"Failed INetFwRule::put_Action failed");
      return FALSE;
    }
    // This binds the rule to one program. An allow rule without a program would apply to every
    // program, so a failure must end the attempt.
    if (FAILED(pRule->put_ApplicationName(pszAppPath))) {
      g_LogWriter.Write(u"Failed INetFwRule::put_ApplicationName failed");
      return FALSE;
    }
    if (FAILED(pRule->put_Profiles(NET_FW_PROFILE2_ALL))) {
      g_LogWriter.Write(u"Failed INetFwRule::put_Profiles failed");
      return FALSE;
    }
    if (FAILED(pRule->put_Enabled(VARIANT_TRUE))) g_LogWriter.Write(u"Failed INetFwRule::put_Enabled failed");
    if (FAILED(pRules->Add(pRule.get()))) {
      g_LogWriter.Write(u"Failed to add firewall rule to the firewall rules collection");
      return FALSE;
    }
    g_LogWriter.Write(u"Success to add firewall rule to the firewall rules collection : [%s]", pszRuleName);
    // Set only after Add has succeeded, since RemoveException reads it to decide whether there is
    // a rule to remove.
    m_bRuleAdded = 1;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"[Firewall] GPF in CFirewallMgr::_AddAppFwPolicy2!!");
    return FALSE;
  }
}

BOOL CFirewallMgr::_DeleteAppPolicy2() {
  try {
    std::shared_ptr<INetFwRules> pRules = PolicyRules(m_pPolicy2);
    if (!pRules) return FALSE;
    if (FAILED(pRules->Remove(m_szRuleName))) {
      g_LogWriter.Write(u"Failed to Delete firewall rule to the firewall rules collection");
      return FALSE;
    }
    g_LogWriter.Write(u"Success to Delete firewall rule to the firewall rules collection : [%s]", m_szRuleName);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"[Firewall] GPF in CFirewallMgr::_DeleteAppPolicy2!!");
    return FALSE;
  }
}

// Mirrors AddApplication: rule first, profiles otherwise. When a rule was added but cannot be
// removed, the profiles are still tried, and a profile without the application just produces a log
// line.
void CFirewallMgr::RemoveException() {
  if (m_bRuleAdded && _DeleteAppPolicy2()) return;
  DeleteApp(m_pCurrentProfile.get());
  DeleteApp(m_pDomainProfile.get());
  DeleteApp(m_pStandardProfile.get());
}
