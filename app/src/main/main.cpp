#include "app/console.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  ondarine::configure_logging();
  std::vector<std::string> args(argv, argv + argc);
  if (auto code = ondarine::run_console_mode(args)) return *code;
  // The window comes with the interface; until then a run without a console mode says so.
  std::fprintf(stderr, "Error: the window is not built yet; try --version or --gallery\n");
  return 1;
}
