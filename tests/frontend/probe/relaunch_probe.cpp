// A program that starts itself again once through psx_relaunch_self and then prints the
// arguments it was given, one per line between brackets.
#include <cstdio>
#include <cstdlib>

#include "runtime/frontend/relaunch.h"

int main(int argc, char **argv) {
  if (!std::getenv("RELAUNCH_PROBE_SECOND_RUN")) {
    setenv("RELAUNCH_PROBE_SECOND_RUN", "1", 1);
    std::printf("first run\n");
    psx_relaunch_self(argc, argv);
    std::printf("relaunch failed\n");
    return 1;
  }
  for (int i = 1; i < argc; i++) std::printf("[%s]\n", argv[i]);
  return 0;
}
