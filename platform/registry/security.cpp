/*
 * Builds and edits access-control data in memory and renders it as text. SIDs and ACLs arrive as
 * packed bytes; an ACL is unpacked into a vector of entries that own their SIDs, edited there,
 * then packed into a fresh block, so the caller's old ACL is never modified. A descriptor has to
 * be initialized before a DACL can be attached, because attaching checks the revision that
 * initialization writes. The text routines use the same SID and ACL parsers as the editing path.
 */
#include "platform/registry/security.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/failpoint.h"
#include "platform/base/format.h"

namespace {

constexpr DWORD kErrorUnknownRevision = 1305;
constexpr DWORD kErrorNoneMapped = 1332;
constexpr DWORD kErrorInvalidAcl = 1336;
constexpr DWORD kErrorInvalidSid = 1337;
constexpr DWORD kErrorInvalidSecurityDescr = 1338;

// Self-relative SID: revision, count, authority (6 bytes), sub-authorities.
constexpr BYTE kSidRevision = 1;
constexpr BYTE kMaxSubAuthorities = 15;

// Borrows the caller's bytes, so a view must not outlive the SID it was made from.
struct SidView {
  const BYTE* bytes;
  std::size_t size;
};

// Reads just the first two bytes and derives the length from the count: 2 sub-authorities give 8 +
// 4*2 = 16 bytes. The pointer carries no length, so a caller with a bounded buffer must compare
// the resulting size with its own limit, as ParseAcl does.
std::optional<SidView> ValidSid(const void* sid) {
  if (!sid) return std::nullopt;
  auto* b = static_cast<const BYTE*>(sid);
  if (b[0] != kSidRevision || b[1] > kMaxSubAuthorities) return std::nullopt;
  return SidView{b, 8 + 4u * b[1]};
}

struct Ace {
  BYTE type;
  BYTE flags;
  DWORD mask;
  std::vector<BYTE> sid;
};

bool SameSid(const std::vector<BYTE>& a, const SidView& b) {
  return a.size() == b.size && std::memcmp(a.data(), b.bytes, b.size) == 0;
}

// A null ACL succeeds with no entries, which lets callers start from nothing. On failure, out may
// already hold the entries parsed before the bad one, so it should be discarded.
bool ParseAcl(const ACL* acl, std::vector<Ace>& out) {
  if (!acl) return true;
  if (acl->AclSize < sizeof(ACL)) return false;
  auto* base = reinterpret_cast<const BYTE*>(acl);
  std::size_t pos = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    // The header and mask must fit before AceSize can be read; only then can the entry's own size
    // be checked.
    if (pos + sizeof(ACE_HEADER) + 4 > acl->AclSize) return false;
    ACE_HEADER h;
    std::memcpy(&h, base + pos, sizeof h);
    // The smallest entry is a 4-byte header, a 4-byte mask and an 8-byte SID with no
    // sub-authorities. This minimum also keeps ValidSid's two-byte read in bounds and makes pos
    // advance on each pass.
    if (h.AceSize < sizeof(ACE_HEADER) + 4 + 8 || pos + h.AceSize > acl->AclSize) return false;
    Ace ace;
    ace.type = h.AceType;
    ace.flags = h.AceFlags;
    std::memcpy(&ace.mask, base + pos + sizeof h, 4);
    auto sid = ValidSid(base + pos + sizeof h + 4);
    if (!sid || sizeof(ACE_HEADER) + 4 + sid->size > h.AceSize) return false;
    ace.sid.assign(sid->bytes, sid->bytes + sid->size);
    out.push_back(std::move(ace));
    // Steps by the stored size, not the SID length, so padding after a SID is skipped; it is not
    // kept when the list is rebuilt.
    pos += h.AceSize;
  }
  return true;
}

// Returns a LocalAlloc block that the caller owns. Null means either a failed allocation or a
// total above what the 16-bit AclSize can hold. An empty vector still yields a valid ACL
// consisting of the header alone.
PACL BuildAcl(const std::vector<Ace>& aces) {
  std::size_t size = sizeof(ACL);
  for (const Ace& a : aces) size += sizeof(ACE_HEADER) + 4 + a.sid.size();
  if (size > 0xFFFF) return nullptr;
  auto* acl = static_cast<PACL>(LocalAlloc(LPTR, size));
  if (!acl) return nullptr;
  acl->AclRevision = ACL_REVISION;
  acl->AclSize = static_cast<WORD>(size);
  acl->AceCount = static_cast<WORD>(aces.size());
  auto* base = reinterpret_cast<BYTE*>(acl);
  std::size_t pos = sizeof(ACL);
  for (const Ace& a : aces) {
    ACE_HEADER h{a.type, a.flags, static_cast<WORD>(sizeof(ACE_HEADER) + 4 + a.sid.size())};
    std::memcpy(base + pos, &h, sizeof h);
    std::memcpy(base + pos + sizeof h, &a.mask, 4);
    std::memcpy(base + pos + sizeof h + 4, a.sid.data(), a.sid.size());
    pos += h.AceSize;
  }
  return acl;
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                              DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                              DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid) {
  if (auto e = plat::fail::Check("AllocateAndInitializeSid")) {
    SetLastError(*e);
    return FALSE;
  }
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  std::size_t size = 8 + 4u * nSubAuthorityCount;
  auto* sid = static_cast<BYTE*>(std::calloc(1, size));
  if (!sid) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  sid[0] = kSidRevision;
  sid[1] = nSubAuthorityCount;
  std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  std::memcpy(sid + 8, subs, 4u * nSubAuthorityCount);
  *pSid = sid;
  return TRUE;
}

// Pairs with the calloc in AllocateAndInitializeSid; ACLs come from LocalAlloc and must not be
// released here.
PVOID FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

// Applies the entries in order to an unpacked copy of OldAcl, so later entries see the effect of
// earlier ones. NewAcl is written only on success; an error midway leaves both it and OldAcl
// untouched.
DWORD SetEntriesInAclW(ULONG cCountOfExplicitEntries, EXPLICIT_ACCESS_W* pListOfExplicitEntries, PACL OldAcl,
                       PACL* NewAcl) {
  if (auto e = plat::fail::Check("SetEntriesInAcl")) return *e;
  if (!NewAcl || (cCountOfExplicitEntries && !pListOfExplicitEntries)) return ERROR_INVALID_PARAMETER;
  std::vector<Ace> aces;
  if (!ParseAcl(OldAcl, aces)) return kErrorInvalidAcl;
  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
    const EXPLICIT_ACCESS_W& ea = pListOfExplicitEntries[i];
    if (ea.Trustee.TrusteeForm == TRUSTEE_IS_NAME) return kErrorNoneMapped;
    if (ea.Trustee.TrusteeForm != TRUSTEE_IS_SID) return ERROR_INVALID_PARAMETER;
    // For TRUSTEE_IS_SID, ptstrName carries a SID pointer rather than text.
    auto sid = ValidSid(ea.Trustee.ptstrName);
    if (!sid) return kErrorInvalidSid;
    // Keeps the four low inheritance bits and drops higher ones, so 0x13 becomes 0x03.
    BYTE flags = static_cast<BYTE>(ea.grfInheritance & 0x0F);
    auto drop_trustee = [&](bool allowed, bool denied) {
      std::erase_if(aces, [&](const Ace& a) {
        return SameSid(a.sid, *sid) && ((allowed && a.type == ACCESS_ALLOWED_ACE_TYPE) ||
                                         (denied && a.type == ACCESS_DENIED_ACE_TYPE));
      });
    };
    Ace ace{ACCESS_ALLOWED_ACE_TYPE, flags, ea.grfAccessPermissions, std::vector<BYTE>(sid->bytes, sid->bytes + sid->size)};
    switch (ea.grfAccessMode) {
      case SET_ACCESS:
        // Setting replaces the trustee's earlier allow and deny entries, whereas GRANT_ACCESS
        // below appends without merging or removing.
        drop_trustee(true, true);
        aces.push_back(std::move(ace));
        break;
      case GRANT_ACCESS:
        aces.push_back(std::move(ace));
        break;
      case DENY_ACCESS: {
        ace.type = ACCESS_DENIED_ACE_TYPE;
        // Denies go after the leading denies and ahead of the first other entry, since access
        // checks walk the list in order: [D1, A1] plus D2 becomes [D1, D2, A1].
        auto first_allowed = std::find_if(aces.begin(), aces.end(), [](const Ace& a) { return a.type != ACCESS_DENIED_ACE_TYPE; });
        aces.insert(first_allowed, std::move(ace));
        break;
      }
      case REVOKE_ACCESS:
        drop_trustee(true, true);
        break;
      case NOT_USED_ACCESS:
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  }
  PACL acl = BuildAcl(aces);
  if (!acl) return ERROR_NOT_ENOUGH_MEMORY;
  *NewAcl = acl;
  return ERROR_SUCCESS;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (auto e = plat::fail::Check("InitializeSecurityDescriptor")) {
    SetLastError(*e);
    return FALSE;
  }
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(kErrorUnknownRevision);
    return FALSE;
  }
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = static_cast<BYTE>(dwRevision);
  return TRUE;
}

// Stores the pointer without copying, so the ACL must stay alive as long as the descriptor uses
// it. A present but null DACL is distinct from an absent one, and DaclToSddl reports them
// differently.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                               BOOL bDaclDefaulted) {
  if (auto e = plat::fail::Check("SetSecurityDescriptorDacl")) {
    SetLastError(*e);
    return FALSE;
  }
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(kErrorInvalidSecurityDescr);
    return FALSE;
  }
  // Both bits are cleared first so that an earlier call's defaulted flag can't survive into this
  // one.
  sd->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = pDacl;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

namespace plat::registry {

// Returns an empty string for a null or malformed SID.
std::u16string SidToString(const void* sid) {
  auto v = ValidSid(sid);
  if (!v) return {};
  std::uint64_t authority = 0;
  // The authority is stored most significant byte first: 0,0,0,0,0,5 folds to 5, giving text that
  // starts with S-1-5.
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | v->bytes[2 + i];
  std::u16string text = plat::Format(u"S-%u-%I64u", static_cast<unsigned>(v->bytes[0]), authority);
  for (BYTE i = 0; i < v->bytes[1]; ++i) {
    DWORD sub;
    std::memcpy(&sub, v->bytes + 8 + 4 * i, 4);
    text += plat::Format(u"-%u", sub);
  }
  return text;
}

std::optional<std::u16string> DaclToSddl(const SECURITY_DESCRIPTOR* sd) {
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || !(sd->Control & SE_DACL_PRESENT)) return std::nullopt;
  // A null DACL grants everyone full access, while an ACL with no entries grants nothing and comes
  // out as a bare "D:".
  if (!sd->Dacl) return std::u16string(u"D:NO_ACCESS_CONTROL");
  std::vector<Ace> aces;
  if (!ParseAcl(sd->Dacl, aces)) return std::nullopt;
  std::u16string text = u"D:";
  for (const Ace& a : aces) {
    // Flag codes are concatenated without separators, so object plus container inheritance reads
    // OICI, as in (A;OICI;0x1;;;S-1-5-18).
    std::u16string flags;
    if (a.flags & OBJECT_INHERIT_ACE) flags += u"OI";
    if (a.flags & CONTAINER_INHERIT_ACE) flags += u"CI";
    if (a.flags & NO_PROPAGATE_INHERIT_ACE) flags += u"NP";
    if (a.flags & INHERIT_ONLY_ACE) flags += u"IO";
    const char16_t* type = a.type == ACCESS_DENIED_ACE_TYPE ? u"D" : u"A";
    text += plat::Format(u"(%s;%s;0x%X;;;%s)", type, flags, a.mask, SidToString(a.sid.data()));
  }
  return text;
}

}  // namespace plat::registry
