// folioscope-send [--timeout SECONDS] VERB ARGUMENTS...: see platform/events/send_tool.h.
// Links no Qt: starting Qt's libraries would cost more than the whole bus round trip.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/events/send_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return platform::run_send_tool(args, stdout, stderr);
}
