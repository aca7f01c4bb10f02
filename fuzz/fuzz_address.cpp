// The address parse of Go To and the export range: an arbitrary text against
// an arbitrary code range and last row. Checks the answer against the text's
// own value.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "base/TextConv.h"
#include "listing/RowArithmetic.h"

namespace {
bool AllHex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (conv::HexValue(c) < 0) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TCodeRange code;
  code.Start = in.ConsumeIntegralInRange<std::uint64_t>(0, 0x1FFFFFFFFull);
  code.Size = in.ConsumeIntegral<std::uint32_t>();
  const int lastRow = in.ConsumeIntegral<int>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  // The text's value, when it is hexadecimal digits of at most 8 significant ones.
  bool fits = false;
  std::uint64_t value = 0;
  if (AllHex(text)) {
    std::size_t i = text.find_first_not_of('0');
    fits = i == std::string::npos || text.size() - i <= 8;
    if (fits)
      for (char c : text) value = value * 16 + static_cast<unsigned>(conv::HexValue(c));
  }

  int row = 0;
  TAddressCheck got;
  try {
    got = AddressToRowCheck(text, code, lastRow, row);
  } catch (const EConvertError&) {
    // Only too many digits raise the conversion error.
    if (!AllHex(text) || fits) __builtin_trap();
    return 0;
  }
  switch (got) {
    case TAddressCheck::Empty:
      if (!text.empty()) __builtin_trap();
      break;
    case TAddressCheck::Invalid:
      if (text.empty() || AllHex(text)) __builtin_trap();
      break;
    case TAddressCheck::OutOfRange:
      if (!fits) __builtin_trap();
      // Out of range: outside the code, or past the last row.
      if (value >= code.Start && value < code.Start + code.Size && lastRow >= 1 &&
          (value - code.Start) / 4 + 1 <= static_cast<std::uint64_t>(lastRow))
        __builtin_trap();
      break;
    case TAddressCheck::Ok: {
      if (!fits || row < 1 || row > lastRow) __builtin_trap();
      // The row's word holds the address, inside the code.
      const std::uint64_t first = code.Start + 4ull * static_cast<unsigned>(row - 1);
      if (value < first || value >= first + 4 || value >= code.Start + code.Size) __builtin_trap();
      break;
    }
  }
  return 0;
}
