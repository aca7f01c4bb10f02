#include "listing/ImageDecodeContext.h"

#include <algorithm>
#include <string>

#include "analysis/Functions.h"
#include "analysis/Strings.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"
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
  // What the program is made of: its functions' names for the branches to
  // them, the literals its loads read, the strings their values point at.
  for (const TFunction& f : FindFunctions(image, ReadFunctionTable(image), ReadExports(image)))
    context.AddName(f.Address, f.Name);
  const std::uint32_t words = image.MappedView ? image.MappedCodeWords() : 0;
  const std::uint64_t start = image.CodeStart();
  for (std::uint32_t i = 0; i < words; ++i) {
    std::uint64_t literal = 0;
    unsigned rd = 0;
    if (disasm::PcRelativeLoad(image.CodeWord(i), start + 4ull * i, literal, rd)) context.MarkData(literal);
  }
  context.StringAnnotation = [&image](std::uint64_t address) {
    const auto s = StringAt(image, address);
    return s ? StringAnnotation(*s) : std::string();
  };
}
