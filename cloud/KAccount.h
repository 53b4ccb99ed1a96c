// CKAccount: the outcome of a Korvane account sign-in, read as JSON from the
// account service's closing page.
#pragma once

#include <string>

#include "platform/base/types.h"

class CKAccount {
 public:
  // The service form: requests the closing URL once more with a plain GET.
  // True for a sign-in ("closedAction" exactly "signInSuccess": the outs
  // replaced, stay signed in 1 only for "staySignedIn" exactly "true") and
  // for a closed sign-up ("closed" exactly "true": the outs untouched);
  // false for anything else, no connection included, or without a URL or
  // the stay-signed-in out.
  bool SignIn_KorvaneAccount(const std::u16string& strClosingURL, std::u16string& strAccessToken,
                             std::u16string& strAccountId, std::u16string& strRefreshToken, int* pnStaySignedIn);

  // The test form: the same members from the local test file that the
  // program's settings name ([Account] SignInTestFile), compared without
  // case, the strings appended to the outs. 0 success, 13 failure, 87
  // without a URL or the stay-signed-in out.
  DWORD SignIn_KorvaneAccount(const WCHAR* pszClosingURL, std::u16string* pstrAccessToken,
                              std::u16string* pstrAccountId, std::u16string* pstrRefreshToken, int* pnStaySignedIn);
};
