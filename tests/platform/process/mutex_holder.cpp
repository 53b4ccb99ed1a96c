// Test helper: creates a named mutex as its owner, writes the last error of
// the create to a file, and keeps the mutex until it is killed or its parent ends.
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE h = CreateMutexW(nullptr, TRUE, plat::Utf8ToUtf16(argv[1]).c_str());
  const DWORD err = GetLastError();
  {
    std::ofstream(std::string(argv[2]) + ".tmp") << (h ? err : 0xFFFFFFFFu) << "\n";
  }
  std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
  const pid_t parent = getppid();
  for (int i = 0; i < 3000 && getppid() == parent; ++i) usleep(20000);
  return 0;
}
