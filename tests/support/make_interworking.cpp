// Writes the tests' ARMV4I program with ARM and Thumb functions, for the help
// document's picture of a Thumb listing. Usage: quenfit-make-interworking OUT.exe
#include <cstdio>

#include "tests/support/ThumbFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quenfit-make-interworking OUT.exe\n", stderr);
    return 2;
  }
  return pebuild::WriteBytes(argv[1], pebuild::MakeInterworkingPe().Pe.Bytes) ? 0 : 1;
}
