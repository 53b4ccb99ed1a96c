// plvworld: starts the peers of the sample wizard for one simulated machine
// and keeps them up until its standard input closes or it is told to stop.
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/peers/world/world.h"

namespace {

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: plvworld --sysroot DIR --state DIR --download DIR [--pictures DIR] [--usb-tree DIR]\n"
      "Starts the cloud and account services, the download server, two network printers\n"
      "(web service and snmpd) and a USB device tree for the simulated machine at DIR,\n"
      "writes that machine's settings so the wizard reaches them, prints one line per\n"
      "peer and then \"ready\", and runs until its standard input closes or it gets\n"
      "SIGINT or SIGTERM.\n"
      "  --sysroot DIR    the simulated machine (as PLV_SYSROOT)\n"
      "  --state DIR      a folder for the peers' own files (CA, snmpd state, USB tree)\n"
      "  --download DIR   the download server's content (GetDownloadList.xml, Files/)\n"
      "  --pictures DIR   model pictures the printers serve\n"
      "  --usb-tree DIR   a device tree to copy as the machine's USB devices\n",
      to);
}

volatile sig_atomic_t g_stop = 0;
// The byte the handler writes stays readable, so a signal that lands between the loop's check of
// g_stop and select still wakes select at once.
int g_wake[2] = {-1, -1};

// Restricted to a flag store and write, both allowed in a signal handler. A failed write is
// ignored, as g_stop already carries the request.
void OnSignal(int) {
  g_stop = 1;
  const char c = 0;
  if (write(g_wake[1], &c, 1) < 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string sysroot;
  plvworld::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Tested before the check for a value, so help works as the last argument; the other options
    // take the next argument whatever it looks like.
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "plvworld: %s needs a value\n", a.c_str());
      Usage(stderr);
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--sysroot") sysroot = v;
    else if (a == "--state") options.state_dir = v;
    else if (a == "--download") options.download_dir = v;
    else if (a == "--pictures") options.pictures_dir = v;
    else if (a == "--usb-tree") options.usb_fixture = v;
    else {
      std::fprintf(stderr, "plvworld: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (sysroot.empty() || options.state_dir.empty() || options.download_dir.empty()) {
    std::fputs("plvworld: --sysroot, --state and --download are needed\n", stderr);
    Usage(stderr);
    return 2;
  }
  std::filesystem::create_directories(sysroot);
  std::filesystem::create_directories(options.state_dir);
  setenv("PLV_SYSROOT", std::filesystem::absolute(sysroot).c_str(), 1);

  // The pipe has to exist before the handlers are installed, since OnSignal writes to it.
  if (pipe(g_wake) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A client that closes its connection early then causes a failed write instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  plvworld::World world(options);
  std::string error;
  if (!world.Start(&error)) {
    std::fprintf(stderr, "plvworld: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : world.Describe()) std::printf("%s\n", line.c_str());
  std::printf("ready\n");
  // Standard output to a pipe is fully buffered, so without the flush a parent waiting for the
  // ready line would see nothing.
  std::fflush(stdout);

  // Standard input closing or a signal ends the run.
  while (!g_stop) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    FD_SET(g_wake[0], &fds);
    // An interrupted select goes back to the g_stop test instead of using descriptor sets it did
    // not fill in.
    if (select(g_wake[0] + 1, &fds, nullptr, nullptr, nullptr) < 0) continue;
    if (FD_ISSET(0, &fds)) {
      char buf[256];
      // Input bytes are thrown away; only end of file or an error ends the loop here.
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  world.Stop();
  return 0;
}
