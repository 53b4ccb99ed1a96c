// CPrintInst: removes the printers of the product's first generation and its
// printer driver "Pellavo" through the print spooler. Every spooler failure
// is logged with the system's text and none stops the removal of the others.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

class CPrintInst {
 public:
  CPrintInst();
  ~CPrintInst();
  CPrintInst(const CPrintInst&) = delete;
  CPrintInst& operator=(const CPrintInst&) = delete;

  // Deletes every local printer whose driver is the product's driver; sets
  // *pbDefaultDeleted (may be null) to 1 when the default printer was among
  // them, leaving it untouched otherwise. True unless a fault occurred.
  BOOL DeleteAllPrinters(BOOL* pbDefaultDeleted);
  // Deletes the product's driver of the current environment (waiting while
  // it is in use), then of "Windows x64" and "Windows NT x86". True when the
  // current environment's driver was deleted or was not installed.
  BOOL DeleteDriver();
  // Opens the printer with full access and deletes it; true on success.
  BOOL RemovePrinter(const WCHAR* pszPrinter);
  // "PnPData" / "HardwareID" of the printer into pszHardwareID (256
  // characters); left unchanged when it cannot be read.
  void GetHardwareID(const WCHAR* pszPrinter, WCHAR* pszHardwareID);
  // Deletes the file the hardware ID names in the printer-driver folder.
  void DeletePnPFiles(const WCHAR* pszHardwareID);

 private:
  std::vector<std::u16string> m_List;
};
