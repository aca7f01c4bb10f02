// The full listing benchmark's peer: Capstone's own text for every word of a
// raw code file, one line a word, with the least a loop can do (one handle,
// one instruction buffer, no details). It lives in this folder because only
// the disassembler sees Capstone's headers.
//   quenfit-capstone-loop CODE.bin OUT.txt [BASE_HEX]
#include <capstone/capstone.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CODE.bin OUT.txt [BASE_HEX]\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<std::uint8_t> code;
  std::uint8_t chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) code.insert(code.end(), chunk, chunk + n);
  std::fclose(in);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  csh handle;
  if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle) != CS_ERR_OK) return 1;
  cs_insn* insn = cs_malloc(handle);
  const std::uint64_t base = argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 0x11000;
  for (std::size_t at = 0; at + 4 <= code.size(); at += 4) {
    const std::uint8_t* p = code.data() + at;
    std::size_t size = 4;
    std::uint64_t address = base + at;
    if (cs_disasm_iter(handle, &p, &size, &address, insn))
      std::fprintf(out, "%08llX\t%s %s\n", static_cast<unsigned long long>(base + at), insn->mnemonic, insn->op_str);
    else
      std::fprintf(out, "%08llX\t???\n", static_cast<unsigned long long>(base + at));
  }
  cs_free(insn, 1);
  cs_close(&handle);
  return std::fclose(out) == 0 ? 0 : 1;
}
