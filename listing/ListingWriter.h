// The listing writers: the rows of a filled grid as the export's text or
// HTML lines, to a sink, a stream or a file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "listing/Messages.h"
#include "platform/PlatformFile.h"

class TDasmGrid;

enum class TExportFormat { Text, Html };

// Takes the listing's bytes in blocks; false when they could not be written.
using TListingSink = std::function<bool(const char* data, std::size_t count)>;

// Writes rows first..last of the grid (no row when first > last) in the text
// or HTML format, every line ended by CR LF. False when a write failed.
bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, const TListingSink& out);
bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out);

enum class TExportResult {
  Written,
  CannotCreate,  // nothing written; error holds the system's reason
  Failed,        // a write failed; any earlier file of that name is as it was
};
// Writes the listing to a new file that replaces path only once complete.
// The open executable (openFile, when valid) is never the target, under any
// of its names.
TExportResult ExportListingToFile(const TDasmGrid& grid, TExportFormat format, int first, int last,
                                  const std::string& path, plat::FileHandle openFile, int& error);
