#include <cstring>

#include "disassembler/Disasm.h"

namespace disasm {
// Placeholder: replaced by the decoder.
std::size_t DisassembleWordTo(std::string_view, std::string_view, char* out) {
  std::memcpy(out, "???", 3);
  return 3;
}
std::string DisassembleWord(std::string_view b, std::string_view o) {
  char buf[kMaxDisasmText];
  return std::string(buf, DisassembleWordTo(b, o, buf));
}
}  // namespace disasm
