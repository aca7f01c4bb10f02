// Writes the bundled sample: a small ARM program for Windows CE with a code
// section, a data section and imports by name and by ordinal.
#include <cstdio>

#include "tests/support/PeBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quenfit-make-sample OUT.exe\n");
    return 2;
  }
  pebuild::PeBuilder b;
  b.AddCode({
      0xE3A00001,  // MOV   R0, #1
      0xE3A01010,  // MOV   R1, #10
      0xE1A02001,  // MOV   R2, R1
      0xE3500000,  // CMP   R0, #0
      0x0A000003,  // BEQ   loc_11024
      0xE0803001,  // ADD   R3, R0, R1
      0xE2433001,  // SUB   R3, R3, #01
      0xE59F2010,  // LDR   R2, [R15, #10]
      0xE5812004,  // STR   R2, [R1, #04]
      0xE1D120F6,  // LDRSH R2, [R1, #06]
      0xE0000291,  // MUL   R0, R1, R2
      0xE1500001,  // CMP   R0, R1
      0x1AFFFFF2,  // BNE   loc_11000
      0xEB000004,  // BL    loc_1104C
      0xE3A0E0FF,  // MOV   R14, #FF
      0x90909090,  // NOP
      0xE92D4000,  // a push: not among the known forms
      0xE1A0F00E,  // RET
      0x00000000,  // ---
      0xE5C10010,  // STRB  R0, [R1, #10]
      0xEAFFFFFE,  // B     loc_11050 (to itself)
      0xE1A0F00E,  // RET
  });
  b.AddData({'Q', 'u', 'e', 'n', 'f', 'i', 't', ' ', 's', 'a', 'm', 'p', 'l', 'e', 0, 0});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#1095", "ExitThread"}, true});
  b.Imports.push_back({"AYGSHELL.dll", {"SHInitDialog"}, false});
  return pebuild::WriteBytes(argv[1], b.Build().Bytes) ? 0 : 1;
}
