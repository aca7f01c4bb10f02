/*
 * Resets a decode context and loads it from an image: the code bytes, if they are mapped, and a
 * name for each import slot.
 */
#include "workspace/core/ImageDecodeContext.h"

#include <algorithm>
#include <string>

#include "image/BinFile_U.h"
#include "listing/ImageRows.h"

void FillDecodeContext(const TBinFile& image, disasm::TDecodeContext& context) {
  context = disasm::TDecodeContext();
  const TRowLayout rows = ImageCodeLayout(image);
  if (image.MappedView && rows.FileOffset < image.MappedSize())
    context.SetBytes(rows.Start, image.MappedView + rows.FileOffset, std::size_t{rows.Rows} * rows.RowBytes);
  const std::size_t dlls = std::min(image.ImportTables.size(), image.Imports.size());
  for (std::size_t i = 0; i < dlls; ++i) {
    const TImportEntry& entry = image.Imports[i];
    // Slots lie 4 bytes apart from the image base plus FirstThunk: with 0x10000 and 0x2000 the
    // first two names belong to 0x12000 and 0x12004.
    std::uint64_t slot = std::uint64_t{image.ImageBase()} + image.ImportTables[i].FirstThunk;
    for (std::size_t k = 0; k < entry.ImportNames.size(); ++k, slot += 4) {
      const bool byOrdinal = k < entry.ByOrdinal.size() && entry.ByOrdinal[k];
      context.AddImportSlot(slot, entry.DllName + (byOrdinal ? "#" : "!") + entry.ImportNames[k]);
    }
  }
}
