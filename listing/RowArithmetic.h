// Addresses typed by the user and the listing rows they select.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/Messages.h"
#include "listing/RowModel.h"

struct TCodeRange {
  std::uint64_t Start = 0;  // ImageBase + CodeRVA
  std::uint32_t Size = 0;   // CodeSize in bytes
  std::uint32_t RowBytes = kArmRowBytes;
  std::shared_ptr<const TRowTable> Table = nullptr;  // rows of differing sizes
};

enum class TAddressCheck { Ok, Empty, Invalid, OutOfRange };

// Reads a hexadecimal address text (digits only, no prefix) and gives the row
// that holds it. Values compare as unsigned 32-bit numbers. More
// than 8 significant digits raise EConvertError("$" + text). lastRow is the
// listing's last data row: an address past it is out of range too.
TAddressCheck AddressToRowCheck(std::string_view text, const TCodeRange& code, int lastRow, int& row);
// The same check for an address the program computed (a branch target).
TAddressCheck AddressToRow(std::uint64_t address, const TCodeRange& code, int lastRow, int& row);

// What the user is told of a rejected address; nullptr when it was taken. An
// empty text is told as invalid (the export's range skips it before asking).
const char* AddressCheckMessage(TAddressCheck check);
