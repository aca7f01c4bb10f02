// The patch writer: one instruction word into the open file, through the
// image's mapped view, flushed to disk before it returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "arm/Assembler.h"
#include "document/Messages.h"
#include "pe/BinFile.h"
#include "pe/Messages.h"

enum class TPatchResult {
  Written,      // the four bytes are in the view and on disk
  FlushFailed,  // in the view (and so in the file), but the flush reported an error
  ReadOnly,     // the image is not open for writing: nothing written
  OutsideCode,  // the word does not lie inside the code section's bytes in the file: nothing written
  FileChanged,  // another program cut, replaced or changed the file since it was read: nothing written
};

// Reads an offset text (the listing's address of a word) as a hexadecimal
// number. A text that is not one raises EConvertError("$" + text).
// The bytes a code text stands for: a Thumb row's halfword has 4 digits, any
// other text is a word's.
inline std::uint32_t CodeTextBytes(std::string_view byteCode) { return byteCode.size() == 4 ? 2 : 4; }

std::uint64_t OffsetTextToAddress(std::string_view offsetText);

// Writes the byte-code text (8 hex digits, file order) at the word whose
// address the offset text gives. Both texts are read before anything is
// written; either one malformed raises EConvertError. Only a word that lies
// wholly inside the code section and inside the mapped file is written, and
// only while the file is still the one opened (TBinFile::StillAsOpened) and,
// when shownCode is given (the byte code the listing shows for the word),
// still holds those bytes there.
TPatchResult PatchWord(TBinFile& image, std::string_view offsetText, std::string_view byteCode,
                       std::string_view shownCode = {});

using armasm::kMsgInvalidInstruction;
// Whether the file is still the one opened and, when shownCode is given, holds
// those bytes at the word of offsetText. True when there is nothing to compare
// (no view, an offset text that is not a word of the code): PatchWord reports
// those itself.
bool StillShowsWord(const TBinFile& image, std::string_view offsetText, std::string_view shownCode);
