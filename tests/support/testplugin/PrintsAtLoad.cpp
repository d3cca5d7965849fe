// Prints on standard output as the library loads, before the host has asked it anything: a tab,
// an escape character and an empty line among it and no end after its last line, as a careless
// library's start might print.
#include <cstdio>

namespace {

struct PrintsAtLoad {
  PrintsAtLoad() {
    std::printf("loaded\tnow \x1b[1m\n\nbye");
    std::fflush(stdout);
  }
};

const PrintsAtLoad kPrintsAtLoad;

}  // namespace
