// The listing written straight from the mapped code words, without a grid:
// quenfit-cli's listing, in the same lines as the export of a filled grid.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "arm/WordDecoder.h"
#include "listing/ListingWriter.h"
#include "listing/RowProducer.h"
#include "listing/RowsAhead.h"

class TDasmGrid;

// The columns of a listing: the four of the export, the address and byte code
// columns left out or a file-offset column added after the address.
struct TListingColumns {
  bool Address = true;
  bool FileOffset = false;
  bool Bytes = true;
  bool Standard() const { return Address && !FileOffset && Bytes; }
};
inline constexpr const char* kFileOffsetTitle = "File Offset";
inline constexpr std::size_t kMaxListingColumns = 5;

struct TListingStreamOptions {
  const disasm::IWordDecoder* Decoder = &disasm::ClassicDecoder();
  const disasm::IThumbDecoder* Thumb = nullptr;  // the Thumb rows' decoder, if any
  TRowsAhead* Ahead = nullptr;                   // rows decoded ahead, if any
  // The Comment column's text of a row's address; empty function: no comments.
  std::function<std::string_view(std::uint64_t address)> Comment;
  // Whether the words stopped showing the file (another program cut it): the
  // rows end before the row whose reading found it. Empty function: never.
  std::function<bool()> Lost;
  TListingColumns Columns;
};

// One row with the cells a filled grid would hold.
struct TWordRow {
  std::uint32_t Row = 0;
  std::uint64_t Address = 0;
  std::string_view Cells[4];
};
// Calls row for rows first..last (from 1; clipped to the rows) in order,
// until it returns false. The texts are valid during the call.
void ForEachWordRow(const TCodeRows& code, const TListingStreamOptions& options, std::uint32_t first,
                    std::uint32_t last, const std::function<bool(const TWordRow&)>& row);

// The cells of a row in the columns of options.Columns, for the listing and
// for every other writer of its rows alike; gives how many. The title row's
// texts are kept in titles, a word row's file offset in offset.
using TListingCells = std::string_view[kMaxListingColumns];
std::size_t ChosenTitleCells(const TDasmGrid& header, const TListingColumns& columns, std::string (&titles)[4],
                             TListingCells& out);
std::size_t ChosenRowCells(const TWordRow& row, const TCodeRows& code, const TListingStreamOptions& options,
                           char (&offset)[8], TListingCells& out);

// Writes rows first..last (no row when first > last) as WriteListing writes
// them for a grid that the fill made from the same words: row 0, the header
// row, from the grid, every other row from its word. Memory does not grow
// with the rows. False when a write failed.
bool WriteListingFromWords(const TDasmGrid& header, const TCodeRows& code, TExportFormat format, int first, int last,
                           const TListingStreamOptions& options, std::FILE* out);
bool WriteListingFromWords(const TDasmGrid& header, const TCodeRows& code, TExportFormat format, int first, int last,
                           const TListingStreamOptions& options, const TListingSink& out);
