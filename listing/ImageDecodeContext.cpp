#include "listing/ImageDecodeContext.h"

#include <algorithm>
#include <string>

#include "pe/BinFile.h"
#include "pe/OrdinalNames.h"

void FillDecodeContext(const TBinFile& image, disasm::TDecodeContext& context) {
  context = disasm::TDecodeContext();
  if (image.MappedView && image.CodeOffset < image.MappedSize())
    context.SetBytes(image.CodeStart(), image.MappedView + image.CodeOffset, std::size_t{image.MappedCodeWords()} * 4);
  const std::size_t dlls = std::min(image.ImportTables.size(), image.Imports.size());
  for (std::size_t i = 0; i < dlls; ++i) {
    const TImportEntry& entry = image.Imports[i];
    std::uint64_t slot = std::uint64_t{image.ImageBase()} + image.ImportTables[i].FirstThunk;
    for (std::size_t k = 0; k < entry.ImportNames.size(); ++k, slot += 4) {
      const bool byOrdinal = k < entry.ByOrdinal.size() && entry.ByOrdinal[k];
      context.AddImportSlot(slot, ImportLabel(entry.DllName, entry.ImportNames[k], byOrdinal));
    }
  }
}
