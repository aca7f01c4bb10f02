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
  if (value < code.Start || value >= code.Start + code.Size || lastRow < 1) return TAddressCheck::OutOfRange;
  // The bytes after the last whole row, and rows past the end of the file,
  // have no row.
  const TRowLayout layout{code.Start, 0, static_cast<std::uint32_t>(lastRow), code.RowBytes, code.Table};
  const std::uint32_t r = layout.RowOf(value);
  if (r == 0) return TAddressCheck::OutOfRange;
  row = static_cast<int>(r);
  return TAddressCheck::Ok;
}
