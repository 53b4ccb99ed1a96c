/*
 * Turns the JSON left by a finished sign-in into tokens, an account id and a stay-signed-in flag.
 * One overload fetches the text through MXRInetUtil, the other reads it from a local file, and
 * from there both take the same path. "closedAction" is looked at first, and "closed" counts only
 * when the former is absent. Whatever matches neither ends in one log line with the service's
 * error members. Tokens are masked before they reach the log.
 */
#include "cloud/KAccount.h"

#include "cloud/MXRInetUtil.h"
#include "foundation/settings/ProgramSettings.h"
#include "foundation/http/Jason.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"

namespace {

using plat::json::Value;

// ReadHead stops here, so the JSON of a longer test file arrives cut short.
constexpr DWORD kTestFileBytes = 2048;
// In characters, the room for one member's text in the test form.
constexpr std::size_t kMemberSize = 1024;
// The same length whatever it covers, so the log does not show how long a secret is.
constexpr const char16_t* kMask = u"********";

// The URL as ASCII; any other character makes it empty, so the request fails.
std::string AsciiUrl(const std::u16string& url) {
  std::string narrow;
  for (char16_t c : url) {
    if (c > 0x7F) return {};
    narrow += static_cast<char>(c);
  }
  return narrow;
}

// An empty secret stays empty, which lets the log tell a missing token from a hidden one.
std::u16string Masked(const std::u16string& secret) { return secret.empty() ? secret : std::u16string(kMask); }

// At most `limit` bytes of the file, or nothing when it cannot be opened.
std::string ReadHead(const std::u16string& path, DWORD limit) {
  if (path.empty()) return {};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes(limit, '\0');
  // ReadFile may deliver less than asked for, so it is called until the limit is reached or a read
  // brings nothing, which is the end of the file. The buffer is then cut to what arrived, or zero
  // bytes would trail the text.
  DWORD total = 0, read = 0;
  while (total < limit && ReadFile(h, bytes.data() + total, limit - total, &read, nullptr) && read > 0) total += read;
  CloseHandle(h);
  bytes.resize(total);
  return bytes;
}

}  // namespace

bool CKAccount::SignIn_KorvaneAccount(const std::u16string& strClosingURL, std::u16string& strAccessToken,
                                      std::u16string& strAccountId, std::u16string& strRefreshToken,
                                      int* pnStaySignedIn) {
  MXRInetUtil::DebugPrint(u"[KA] SignIn_KorvaneAccount Enter");
  if (strClosingURL.empty() || !pnStaySignedIn) return false;

  // From here on there is a single way out, so Close and the closing trace line are reached
  // whether the request worked or not.
  bool result = false;
  MXRInetUtil inet;
  if (inet.Open(AsciiUrl(strClosingURL), "GET")) {
    MXRInetUtil::DebugPrint(u"[KA] Before HTTP Send Request for KorvaneAccount");
    int status = 0;
    std::string reply;
    // The HTTP status does not decide anything. An error status with a JSON body goes through the
    // same member checks as a good one.
    if (!inet.Send("", status, reply)) {
      MXRInetUtil::DebugPrint(u"[KA] Fail to connect to KA server");
    } else if (auto root = Value::Parse(reply); !root) {
      // This text did not parse but may still hold tokens. MaskSecretMembers works without a
      // parse, so they are covered here too.
      MXRInetUtil::DebugPrint(u"[KA] Return the error from Cloud server(Error code: %d), (error msg: %s)", status,
                              ToWideString(MaskSecretMembers(reply)));
    } else {
      bool error = true;
      Value action = root->Get("closedAction");
      // A "closedAction" with another value is an error at once, and "closed" is then not
      // consulted.
      if (action) {
        if (action.IsString() && action.Text() == "signInSuccess") {
          MXRInetUtil::DebugPrint(u"[KA] signInSuccess...");
          strAccessToken = ToWideString(root->Get("access_token").Text());
          strAccountId = ToWideString(root->Get("inputUserID").Text());
          strRefreshToken = ToWideString(root->Get("refresh_token").Text());
          Value stay = root->Get("staySignedIn");
          *pnStaySignedIn = stay.IsString() && stay.Text() == "true" ? 1 : 0;
          result = true;
          error = false;
        }
      } else if (Value closed = root->Get("closed"); closed) {
        if (closed.IsString() && closed.Text() == "true") {
          MXRInetUtil::DebugPrint(u"[KA] Sign Up closed...");
          result = true;
          error = false;
        }
      } else {
        MXRInetUtil::DebugPrint(u"[KA] Response data was wrong from Server.");
      }
      // Also reached after the wrong-data message above, so such a reply leaves two lines in the
      // trace.
      if (error)
        MXRInetUtil::DebugPrint(u"[KA] KA sign in error - Response(error : %s, error Code: %s, error Reason: %s)",
                                ToWideString(root->Get("error").Text()), ToWideString(root->Get("error_code").Text()),
                                ToWideString(root->Get("error_description").Text()));
    }
  }
  inet.Close();
  MXRInetUtil::DebugPrint(u"[KA] SignIn_KorvaneAccount End(%d)", result ? 1 : 0);
  return result;
}

DWORD CKAccount::SignIn_KorvaneAccount(const WCHAR* pszClosingURL, std::u16string* pstrAccessToken,
                                       std::u16string* pstrAccountId, std::u16string* pstrRefreshToken,
                                       int* pnStaySignedIn) {
  DWORD result = 13;
  try {
    // The URL is only checked for being present. The data comes from the test file.
    if (!pszClosingURL || !*pszClosingURL || !pnStaySignedIn) return 87;
    std::u16string text = ToWideString(ReadHead(GetProgramSetting(u"Account", u"SignInTestFile"), kTestFileBytes));
    CJason json;
    Value root;
    if (!json.Load(text.c_str(), root)) {
      g_LogWriter.Write(u"Load data from cloud server !!!");
      return 13;
    }
    // Reads one member through a fresh zeroed buffer. The out string is overwritten on every call,
    // found or not, so a value read earlier cannot linger in it.
    auto member = [&](const char16_t* key, std::u16string& out) {
      WCHAR buf[kMemberSize] = {};
      bool found = json.GetString(key, root, buf);
      out = plat::BufferView(buf, kMemberSize);
      return found;
    };
    // Null outs are skipped, so a caller may leave out the strings it does not need. Text already
    // in an out stays in front of the new value.
    auto append = [](std::u16string* out, const std::u16string& value) {
      if (out) *out += value;
    };
    // Reads *pnStaySignedIn on the failure path as well, where nothing here has set it, so the
    // caller has to give it a value beforehand. The account id is logged in the clear, the two
    // tokens masked.
    auto outcome = [&] {
      g_LogWriter.Write(u"[KA] id:(%s), token:(%s), refresh token:(%s), stay:(%d)",
                        pstrAccountId ? *pstrAccountId : std::u16string(),
                        Masked(pstrAccessToken ? *pstrAccessToken : std::u16string()),
                        Masked(pstrRefreshToken ? *pstrRefreshToken : std::u16string()), *pnStaySignedIn);
    };

    std::u16string action, closed;
    member(u"closedAction", action);
    // An empty "closedAction" counts as absent here and leads on to "closed".
    if (!action.empty()) {
      if (plat::EqualsNoCase(action, u"signInSuccess")) {
        g_LogWriter.Write(u"[KA] signInSuccess...");
        std::u16string value;
        if (member(u"access_token", value)) append(pstrAccessToken, value);
        if (member(u"inputUserID", value)) append(pstrAccountId, value);
        if (member(u"refresh_token", value)) append(pstrRefreshToken, value);
        std::u16string stay;
        member(u"staySignedIn", stay);
        *pnStaySignedIn = plat::EqualsNoCase(stay, u"TRUE") ? 1 : 0;
        outcome();
        return 0;
      }
    } else if (member(u"closed", closed)) {
      if (plat::EqualsNoCase(closed, u"TRUE")) {
        g_LogWriter.Write(u"[KA] Sign Up closed...");
        return 0;
      }
    } else {
      g_LogWriter.Write(u"[KA] Response data was wrong from Server.");
    }
    // Each failure after a successful load comes together here, with the error members empty when
    // the reply has none.
    std::u16string error, code, reason;
    member(u"error", error);
    member(u"error_code", code);
    member(u"error_description", reason);
    g_LogWriter.Write(u"[KA] KA sign in error - Response(error : %s, error Code: %s, error Reason: %s", error, code,
                      reason);
    outcome();
    return 13;
  } catch (...) {
    // No exception leaves this method. The caller gets the 13 set at the top.
    g_LogWriter.Write(u"GPF in  CKAccount::SignIn_KorvaneAccount !!!!!!!");
    return result;
  }
}
