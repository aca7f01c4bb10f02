/*
 * Prepares the decoder's context in two stages: first what the image itself tells (code bytes,
 * import slots, strings), then what a finished code scan found. The first stage resets the
 * context, so it has to come before the second.
 */
#include "listing/ImageDecodeContext.h"

#include <algorithm>
#include <string>

#include "analysis/Functions.h"
#include "analysis/Strings.h"
#include "listing/ImageRows.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"
#include "pe/OrdinalNames.h"

void FillDecodeContext(const TBinFile& image, disasm::TDecodeContext& context) {
  context = disasm::TDecodeContext();
  const TRowLayout rows = ImageCodeLayout(image);
  if (image.MappedView && rows.FileOffset < image.MappedSize())
    context.SetBytes(rows.Start, image.MappedView + rows.FileOffset, std::size_t{rows.Rows} * rows.RowBytes);
  context.SetInterworking(image.IsInterworking());
  // Both lists are indexed by the same i, so the shorter one sets the limit.
  const std::size_t dlls = std::min(image.ImportTables.size(), image.Imports.size());
  for (std::size_t i = 0; i < dlls; ++i) {
    const TImportEntry& entry = image.Imports[i];
    for (std::size_t k = 0; k < entry.ImportNames.size(); ++k) {
      const std::uint64_t slot = image.ImportSlot(i, k);
      // An import without an entry in ByOrdinal counts as imported by name.
      const bool byOrdinal = k < entry.ByOrdinal.size() && entry.ByOrdinal[k];
      context.AddImportSlot(slot, ImportLabel(entry.DllName, entry.ImportNames[k], byOrdinal));
    }
  }
  // The lambda keeps a reference to image and looks strings up when called, so the image object
  // must stay in place as long as the context is used.
  context.StringAnnotation = [&image](std::uint64_t address) {
    const auto s = StringAt(image, address);
    return s ? StringAnnotation(*s) : std::string();
  };
}

// Empties the scan: targets, literals and function names are moved out, so call it once per scan.
void AddAnalysis(TCodeScan& scan, disasm::TDecodeContext& context) {
  context.SetCodeMarks(scan.TakeCallTargets(), scan.TakeLiterals(), scan.HalfwordMarks());
  if (scan.HalfwordMarks()) context.SetThumbRanges(scan.ThumbRanges());
  for (TFunction& f : scan.KnownFunctions()) {
    context.MarkFunctionStart(f.Address);
    // Only the names the program gives; the others are made as they are shown.
    if (f.From & kFromEntry) f.Name = "start";
    if (!f.Name.empty()) context.AddName(f.Address, std::move(f.Name));
  }
}

void FillAnalysedContext(const TBinFile& image, disasm::TDecodeContext& context) {
  FillDecodeContext(image, context);
  TCodeScan scan(image, ReadFunctionTable(image), ReadExports(image), TCodeScan::TKeep::Marks);
  while (!scan.Step(1u << 20)) {
  }
  AddAnalysis(scan, context);
}
