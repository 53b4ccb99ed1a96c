// The stand-in of the agent's interface library: each entry point records its
// call beside the library and answers as PLV_IF.ini there says
// ([RegisterToVexaro], [RegisterToVexaro2], [DeRegisterFromVexaro] with
// "result", "reason" and, for RegisterToVexaro2, "partner_id").
// Without a script a call succeeds: reason 0, or 71000 when a text is empty,
// as the partner service answers; a missing pointer gives 8.
#include "agent/PLV_IF.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/control.h"
#include "platform/base/text.h"

namespace {

// Asks the loader which object contains RegisterToVexaro, so the script and the record are found
// beside the library itself rather than beside the program that loaded it. When the lookup fails
// or gives no name, the answer is ".", the working directory.
std::string Here() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&RegisterToVexaro), &info) || !info.dli_fname) return ".";
  return plvagent::FolderOf(info.dli_fname);
}

std::string Text(const WCHAR* text) { return text ? plat::Utf16ToUtf8(text) : std::string("(null)"); }

bool Empty(const WCHAR* text) { return !text || !*text; }

// The fields are taken by value so that they can be moved into the Call. The outcome of AppendCall
// is dropped, so a record that cannot be written does not change what the entry point answers.
void Record(const std::string& name, std::vector<std::string> fields) {
  plvagent::AppendCall(Here() + "/" + plvagent::kLibraryRecord, {name, std::move(fields)});
}

plvagent::Script Script() { return plvagent::ReadScript(Here() + "/" + plvagent::kLibraryScript); }

// The scripted result, and the reason written for it.
int Answer(const plvagent::Script& script, const char* section, bool inputs_given, int* pnReason) {
  // A scripted value wins over the inputs: "reason=1" gives 1 even when a text is empty. With
  // nothing scripted, an empty text leaves the result at 0 and puts 71000 in the reason. The
  // reason is written whatever the result, so callers must have checked pnReason for null first.
  int result = static_cast<int>(plvagent::Number(script, section, "result", VEXARO_RESULT_DONE));
  int fallback = inputs_given ? VEXARO_REASON_REGISTERED : VEXARO_REASON_INVALID_VALUE;
  *pnReason = static_cast<int>(plvagent::Number(script, section, "reason", fallback));
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int RegisterToVexaro(const WCHAR* pszPCMacList,
                                                                       const WCHAR* pszPrinterModel,
                                                                       const WCHAR* pszPrinterName, int* pnReason) {
  // Recorded before the checks, so a call that is turned down with 8 still shows up; Text turns a
  // null pointer into "(null)".
  Record("RegisterToVexaro", {Text(pszPCMacList), Text(pszPrinterModel), Text(pszPrinterName)});
  if (!pszPCMacList || !pszPrinterModel || !pszPrinterName || !pnReason) return VEXARO_RESULT_WRONG_PARAMETER;
  bool given = !Empty(pszPCMacList) && !Empty(pszPrinterModel) && !Empty(pszPrinterName);
  return Answer(Script(), "RegisterToVexaro", given, pnReason);
}

extern "C" __attribute__((visibility("default"))) int RegisterToVexaro2(const WCHAR* pszPCMacList,
                                                                        const WCHAR* pszPrinterModel,
                                                                        const WCHAR* pszPrinterName,
                                                                        WCHAR* pszPartnerId, int* pnLength,
                                                                        int* pnReason) {
  // The length is recorded as the caller passed it, because *pnLength is overwritten further down.
  Record("RegisterToVexaro2", {Text(pszPCMacList), Text(pszPrinterModel), Text(pszPrinterName),
                               pnLength ? std::to_string(*pnLength) : std::string("(null)")});
  // pnLength is tested before it is read, and a length of 0 or less is refused, so *pnLength - 1
  // below cannot go negative before its cast to an unsigned size.
  if (!pszPCMacList || !pszPrinterModel || !pszPrinterName || !pszPartnerId || !pnLength || *pnLength <= 0 ||
      !pnReason)
    return VEXARO_RESULT_WRONG_PARAMETER;
  // Read once, so the result, the reason and the partner id of one call come from the same reading
  // of the file.
  plvagent::Script script = Script();
  bool given = !Empty(pszPCMacList) && !Empty(pszPrinterModel) && !Empty(pszPrinterName);
  int result = Answer(script, "RegisterToVexaro2", given, pnReason);
  std::u16string id = u"VX-" + std::u16string(pszPrinterName);
  // A scripted partner_id replaces the default even when it is empty, since Value returns nothing
  // only for a missing key.
  if (auto v = plvagent::Value(script, "RegisterToVexaro2", "partner_id")) id = plat::Utf8ToUtf16(*v);
  // One place is kept for the terminator, which copy does not write. With *pnLength 8 and the
  // printer name "Office", the id "VX-Office" has 9 characters, n is 7, the caller gets "VX-Offi"
  // with the 0 at index 7, and *pnLength becomes 7.
  std::size_t n = std::min(id.size(), static_cast<std::size_t>(*pnLength - 1));
  id.copy(pszPartnerId, n);
  pszPartnerId[n] = 0;
  *pnLength = static_cast<int>(n);
  return result;
}

extern "C" __attribute__((visibility("default"))) int DeRegisterFromVexaro(int* pnReason) {
  Record("DeRegisterFromVexaro", {});
  if (!pnReason) return VEXARO_RESULT_WRONG_PARAMETER;
  // There are no texts to judge here, so the reason falls back to 0 when none is scripted.
  return Answer(Script(), "DeRegisterFromVexaro", true, pnReason);
}
