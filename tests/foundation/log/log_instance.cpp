// A second instance for the log tests: opens the log as the program does,
// writes one line, says "ready" and holds the file until its stdin closes.
#include <cstdio>
#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/program.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  plat::program::SetHostPath(std::string(argv[1]));
  g_LogWriter.Open();
  g_LogWriter.SetTitle(u"PLVSetup.exe");
  g_LogWriter.Write(u"instance %s", argc > 2 ? argv[2] : "");
  std::printf("ready\n");
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF) {
  }
  return 0;
}
