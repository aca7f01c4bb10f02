#include "document/Patch.h"

#include <algorithm>

#include "base/TextConv.h"
#include "listing/ImageRows.h"

std::uint64_t OffsetTextToAddress(std::string_view offsetText) {
  // The listing writes 9 digits for addresses at 4 GB and above, so more than
  // 32 bits are taken here; only what no 64-bit number holds is refused.
  return conv::HexToUInt64(offsetText);
}

namespace {
void ReadByteCode(std::string_view byteCode, std::uint8_t bytes[4]) {
  for (std::size_t k = 0; k < CodeTextBytes(byteCode); ++k) {
    const std::string_view pair = byteCode.substr(std::min(2 * k, byteCode.size()), 2);
    bytes[k] = static_cast<std::uint8_t>(conv::HexToUInt32(pair));
  }
}
}  // namespace

namespace {
// The file position of the word at address when it lies wholly inside the
// code section and the mapped file.
bool WordPosition(const TBinFile& image, std::uint64_t address, std::uint64_t& position, std::size_t size = 4) {
  // A code section may claim more bytes than the file holds.
  const TRowLayout rows = ImageCodeLayout(image);
  if (address < rows.Start || address - rows.Start + size > image.CodeSize) return false;
  position = rows.FilePos(address);
  return position + size <= image.MappedSize();
}

bool HoldsShownCode(const TBinFile& image, std::uint64_t position, std::string_view shownCode) {
  if (!image.StillAsOpened()) return false;
  if ((shownCode.size() != 8 && shownCode.size() != 4) || !conv::IsHexDigits(shownCode)) return true;
  TRowCode shown;
  TRowCode::FromText(shownCode, shown);
  return shown == TRowCode(image.MappedView + position, shown.Size()) && !image.ViewLost();
}
}  // namespace

bool StillShowsWord(const TBinFile& image, std::string_view offsetText, std::string_view shownCode) {
  if (!image.MappedView || !conv::IsHexDigits(offsetText) || offsetText.size() > 16) return true;
  std::uint64_t position = 0;
  if (!WordPosition(image, OffsetTextToAddress(offsetText), position, CodeTextBytes(shownCode))) return true;
  return HoldsShownCode(image, position, shownCode);
}

TPatchResult PatchWord(TBinFile& image, std::string_view offsetText, std::string_view byteCode,
                       std::string_view shownCode) {
  const std::uint64_t address = OffsetTextToAddress(offsetText);
  std::uint8_t bytes[4];
  ReadByteCode(byteCode, bytes);
  const std::size_t size = CodeTextBytes(byteCode);

  if (!image.MappedView || !image.IsWritable()) return TPatchResult::ReadOnly;
  std::uint64_t position = 0;
  if (!WordPosition(image, address, position, size)) return TPatchResult::OutsideCode;

  // Written only into the file that was opened and read: not into one that
  // another program cut shorter, replaced or changed under this word.
  if (!HoldsShownCode(image, position, shownCode)) return TPatchResult::FileChanged;
  std::uint8_t* at = image.MappedView + position;
  for (std::size_t k = 0; k < size; ++k) at[k] = bytes[k];
  // A page with no room on the disk took the bytes without the file.
  if (image.ViewLost()) return TPatchResult::FileChanged;
  return image.FlushView(at, size) ? TPatchResult::Written : TPatchResult::FlushFailed;
}
