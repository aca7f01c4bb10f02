// The assembler on an arbitrary line and row address. The conversion error is
// an expected outcome; any other result is "" or a byte-code text of 8
// upper-case hexadecimal digits (4 too for a Thumb row), whose ARM word the
// decoder then reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "arm/Assembler.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string address = in.ConsumeRandomLengthString(20);
  const std::string line = in.ConsumeRemainingBytesAsString();
  // Any assembler: each must also give a reason for a refusal.
  static constexpr armasm::TInstructionSet kSets[] = {armasm::TInstructionSet::Classic, armasm::TInstructionSet::Full,
                                                      armasm::TInstructionSet::Thumb, armasm::TInstructionSet::Thumb2};
  const armasm::TInstructionSet set = line.empty() ? kSets[0] : kSets[line[0] & 3];
  const bool thumb = set == armasm::TInstructionSet::Thumb || set == armasm::TInstructionSet::Thumb2;
  std::string code;
  try {
    const armasm::TAssembly a = armasm::Assemble(line, address, set);
    if (a.Code.empty() == a.Message.empty()) __builtin_trap();
    code = a.Code;
  } catch (const EConvertError&) {
    return 0;
  }
  if (code.empty()) return 0;
  if (code.size() != 8 && !(thumb && code.size() == 4)) __builtin_trap();
  for (char c : code)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) __builtin_trap();
  // The patch shows the new word's disassembly at the row's offset text.
  if (!thumb && conv::IsHexDigits(address) && (address.size() == 8 || address.size() == 9)) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= conv::HexToUInt32(std::string_view(code).substr(2 * k, 2)) << (8 * k);
    char text[disasm::kMaxRowText];
    if (disasm::ClassicDecoder().Decode(word, conv::HexToUInt64(address), text).Length >= 64) __builtin_trap();
  }
  return 0;
}
