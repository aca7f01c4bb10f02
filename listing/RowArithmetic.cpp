#include "listing/RowArithmetic.h"

#include "base/TextConv.h"

const char* AddressCheckMessage(TAddressCheck check) {
  switch (check) {
    case TAddressCheck::Ok:
      return nullptr;
    case TAddressCheck::OutOfRange:
      return kMsgAddressOutOfRange;
    case TAddressCheck::Empty:
    case TAddressCheck::Invalid:
      break;
  }
  return kMsgAddressInvalid;
}

TAddressCheck AddressToRowCheck(std::string_view text, const TCodeRange& code, int lastRow, int& row) {
  if (text.empty()) return TAddressCheck::Empty;
  if (!conv::IsHexDigits(text)) return TAddressCheck::Invalid;
  // Unsigned: an image whose code lies at 80000000 or above stays reachable,
  // and such an address is simply out of range for code below it.
  return AddressToRow(conv::HexToUInt32(text), code, lastRow, row);
}

TAddressCheck AddressToRow(std::uint64_t value, const TCodeRange& code, int lastRow, int& row) {
  if (value < code.Start || value >= code.Start + code.Size) return TAddressCheck::OutOfRange;
  const std::uint64_t r = (value - code.Start) / 4 + 1;
  // The 1 to 3 bytes after the last whole word, and words past the end of the
  // file, have no row.
  if (lastRow < 1 || r > static_cast<std::uint64_t>(lastRow)) return TAddressCheck::OutOfRange;
  row = static_cast<int>(r);
  return TAddressCheck::Ok;
}
