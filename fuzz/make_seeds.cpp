// Writes the seed files of the fuzz targets: PE files from the test builder
// and a few hand-made ones, lines for the assembler, texts for the address
// parse. Usage: quenfit-fuzz-seeds FOLDER (fuzz/corpus).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/PeBuilder.h"

using pebuild::PeBuilder;
using pebuild::Put16;
using pebuild::Put32;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Arm() {
  PeBuilder b;
  b.AddCode({0xE1A0F00E, 0xE3A00001, 0xEAFFFFFE, 0xE12FFF1E, 0xE5901004, 0x1A000003});
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#23", "GetProcAddress"}, true});
  b.Imports.push_back({"WS2.dll", {"socket", "#1"}, false});
  return b.Build().Bytes;
}

// The bytes of a text.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The address target reads its numbers from the end of the input.
Bytes Address(const std::string& text, std::uint64_t start, std::uint32_t size, std::int32_t lastRow) {
  Bytes b(text.begin(), text.end());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastRow) >> (8 * i)));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(start >> (8 * i)));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quenfit-fuzz-seeds FOLDER\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  int failed = 0;
  auto put = [&](const std::string& name, const Bytes& bytes) {
    if (!pebuild::WriteBytes(dir + "/" + name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
      ++failed;
    }
  };

  // The whole Open.
  put("open/arm-imports.exe", Arm());
  {
    // ARM and Thumb by the function table (machine 01C2), and Thumb-2 (01C4).
    PeBuilder b;
    b.Machine = 0x01C2;
    b.AddCode({0xFA000001, 0xE12FFF1E, 0xE1A00000, 0xE1A00000, 0x2001B500, 0xF800F000, 0x46C0BD00, 0xE12FFF1E});
    Bytes pdata(16);
    Put32(pdata, 0, 0x11000);
    Put32(pdata, 4, 0x40000000u | (4u << 8) | 1u);
    Put32(pdata, 8, 0x11010);
    Put32(pdata, 12, (6u << 8) | 1u);
    b.Sections.push_back({".pdata", pdata, 0x2000, 0, -1, -1, 0x40000040});
    b.Directories.push_back({3, 0x2000, 16});
    put("open/thumb-interworking.exe", b.Build().Bytes);
    b.Machine = 0x01C4;
    put("open/thumb2.exe", b.Build().Bytes);
  }
  {
    PeBuilder b;
    b.AddCode({0xE1A0F00E, 0x90909090}, ".textlong");
    put("open/arm-no-imports.exe", b.Build().Bytes);
  }
  {
    PeBuilder b;
    b.Machine = 0x014C;
    b.AddCode({0x90909090});
    b.Imports.push_back({"KERNEL32.dll", {"ExitProcess"}, true});
    put("open/x86.exe", b.Build().Bytes);
  }
  {
    PeBuilder b;
    b.AddCode({0xE1A0F00E});
    b.SetEntry(0x00700000);
    put("open/entry-in-no-section.exe", b.Build().Bytes);
  }
  {
    PeBuilder b;
    pebuild::Section a{".a", Bytes(0x100, 0x11), 0x1000};
    pebuild::Section c{".b", Bytes(0x100, 0x22), 0x1100};
    b.Sections = {a, c};
    b.SetEntry(0x1100);
    put("open/shared-bound.exe", b.Build().Bytes);
  }
  {
    Bytes b = Arm();
    b.resize(0x178 + 40 + 7);  // inside the section table
    put("open/cut-section-table.exe", b);
  }
  {
    Bytes b = Arm();
    Put16(b, 0x80 + 6, 0xFFFF);  // NumberOfSections
    put("open/many-sections.exe", b);
  }
  {
    Bytes b = Arm();
    Put32(b, 0x178 + 16, 0xFFFFFFF0u);  // .text SizeOfRawData wraps
    put("open/raw-size-wraps.exe", b);
  }
  {
    Bytes b(64, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 60, 60);  // e_lfanew at itself
    put("open/mz-64-bytes.exe", b);
  }
  put("open/text.txt", Text("hello, world\n"));

  // The assembler: the row address, a backslash, then the line.
  const char* lines[] = {
      "MOV R0, #1",      "MOV PC, LR", "CMP R0, R1",   "CMPEQ R7, #FF", "ADD R0, R1",   "B 11008", "BL LOC_12000",
      "BNE   loc_11058", "LDR R0, #4", "MOV R0, #0x5", "B FFFFFFF8",    "MOV R1R2, #1", "NOP",     "RET"};
  int i = 0;
  for (const char* line : lines) put("asm/line" + std::to_string(i++), Text(std::string("00011000\\ ") + line));
  put("asm/high-address", Text("100001000\\ B 100001008"));

  // The file changed under the open view: how another program cuts it (a
  // length, its top bit for growing it back with zeros), the row to patch,
  // then the file.
  const struct {
    const char* Name;
    std::uint32_t Cut;
    std::uint16_t Row;
  } changes[] = {{"unchanged", 0xFFFFFFFu, 2},
                 {"cut-in-code", 0x420, 3},
                 {"cut-to-nothing", 0, 1},
                 {"cut-and-regrown", 0x80000410u, 2},
                 {"cut-in-headers", 0x40, 1}};
  for (const auto& c : changes) {
    Bytes b(6);
    Put32(b, 0, c.Cut);
    Put16(b, 4, c.Row);
    const Bytes arm = Arm();
    b.insert(b.end(), arm.begin(), arm.end());
    put(std::string("changed/") + c.Name, b);
  }

  // The address parse.
  put("address/in-range", Address("00011004", 0x11000, 0x100, 64));
  put("address/last-word", Address("000110FF", 0x11000, 0x100, 64));
  put("address/too-long", Address("0000000123456789", 0x11000, 0x100, 64));
  put("address/not-hex", Address("1100G", 0x11000, 0x100, 64));
  put("address/high", Address("FFFFFFFC", 0xFFFFF000, 0x2000, 2048));
  return failed ? 1 : 0;
}
