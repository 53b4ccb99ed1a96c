// The PC agent's interface library "PLV_IF.dll": what the wizard calls and
// what it may rely on. C linkage, the platform's default calling convention,
// texts as UTF-16 (const WCHAR*).
//
// RegisterToVexaro and RegisterToVexaro2 register the printer with the
// partner cloud-print service. Both return 0 when the service answered (then
// *pnReason tells how), or one of the failures below. RegisterToVexaro2 also
// hands back the partner printer id: at most *pnLength - 1 characters and a
// terminator go into pszPartnerId, and *pnLength becomes the number of
// characters written. DeRegisterFromVexaro removes this PC's registration.
#pragma once

#include "platform/base/types.h"

// Results.
inline constexpr int VEXARO_RESULT_DONE = 0;
inline constexpr int VEXARO_RESULT_UNKNOWN = 1;
inline constexpr int VEXARO_RESULT_SERVICE_NOT_STARTED = 4;
inline constexpr int VEXARO_RESULT_CONNECTION_TIMEOUT = 5;
inline constexpr int VEXARO_RESULT_WRONG_PARAMETER = 8;

// Reasons reported with VEXARO_RESULT_DONE.
inline constexpr int VEXARO_REASON_REGISTERED = 0;
inline constexpr int VEXARO_REASON_ALREADY_REGISTERED = 1;
inline constexpr int VEXARO_REASON_INVALID_VALUE = 71000;
inline constexpr int VEXARO_REASON_LINKED_WITH_OTHER_AGENT = 71276;
inline constexpr int VEXARO_REASON_TOO_OLD_MODEL = 71282;

// The partner printer id buffer the wizard passes, in characters.
inline constexpr int VEXARO_PARTNER_ID_SIZE = 1024;

extern "C" {
int RegisterToVexaro(const WCHAR* pszPCMacList, const WCHAR* pszPrinterModel, const WCHAR* pszPrinterName,
                     int* pnReason);
int RegisterToVexaro2(const WCHAR* pszPCMacList, const WCHAR* pszPrinterModel, const WCHAR* pszPrinterName,
                      WCHAR* pszPartnerId, int* pnLength, int* pnReason);
int DeRegisterFromVexaro(int* pnReason);
}

