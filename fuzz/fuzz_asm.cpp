// The assembler on an arbitrary line and row address. The conversion error is
// an expected outcome; any other result is "" or a byte-code text of 8
// upper-case hexadecimal digits, which the disassembler then reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "arm/Assembler.h"
#include "arm/Disasm.h"
#include "base/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string address = in.ConsumeRandomLengthString(20);
  const std::string line = in.ConsumeRemainingBytesAsString();
  std::string code;
  try {
    code = armasm::AssembleLine(line, address);
  } catch (const EConvertError&) {
    return 0;
  }
  if (code.empty()) return 0;
  if (code.size() != 8) __builtin_trap();
  for (char c : code)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) __builtin_trap();
  // The patch shows the new word's disassembly at the row's offset text.
  if (conv::IsHexDigits(address) && (address.size() == 8 || address.size() == 9)) {
    std::string text = disasm::DisassembleWord(code, address);
    if (text.size() >= disasm::kMaxDisasmText) __builtin_trap();
  }
  return 0;
}
