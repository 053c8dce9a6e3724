// Stands in for a test program that dies while its simulator runs: starts
// tws-sim as a ServerProcess, prints "1" and the simulator's pid, and waits
// to be killed.
#include <unistd.h>

#include <cstdio>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"

int main() {
  using namespace vexmoor::testsupport;
  auto server = ServerProcess::start(build_path("sim/tws-sim"), {"--port", "0"});
  if (!server.ok()) return 1;
  std::printf("1\n%d\n", server->pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
