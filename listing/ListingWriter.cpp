#include "listing/ListingWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Branding.h"
#include "base/TextConv.h"
#include "listing/Grid.h"
#include "listing/ListingStream.h"
#include "platform/AtomicFile.h"

namespace {
const std::string kBanner = std::string("File exported by ") + brand::kVersionTitle;

// The shape of a listing line: open, the four cells with sep between, close.
struct TMarkup {
  std::string_view Open, Sep, Close;
};
// <, > and & of a text as entities, for an HTML cell.
constexpr std::size_t kHtmlGrowth = 5;  // "&amp;" for "&"
bool NeedsHtmlEscape(std::string_view text) { return text.find_first_of("<>&") != std::string_view::npos; }
std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

constexpr TMarkup Markup(bool html, bool headerRow) {
  if (!html) return {"", "\t", "\r\n"};
  return headerRow ? TMarkup{"<TR><TH>", "</TH><TH>", "</TH></TR>\r\n"}
                   : TMarkup{"<TR><TD>", "</TD><TD>", "</TD></TR>\r\n"};
}
constexpr std::size_t kMarkupRoom = 64;

inline char* Put(char* p, std::string_view s) {
  if (s.empty()) return p;  // an empty cell may have no data pointer at all
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Listing lines gathered in memory and written out in blocks: one stdio call
// per cell would cost more than the listing itself on millions of rows. A
// row is written straight into the buffer.
class TLines {
 public:
  TLines(const TListingSink& out, TExportFormat format)
      : out_(out), html_(format == TExportFormat::Html), buf_(kBlock + 4096) {
    char* p = Room(128);
    if (html_) {
      p = Put(p, "<HTML><BODY>");
      p = Put(p, kBanner);
      p = Put(p, "<BR> <TABLE>");
    } else {
      p = Put(p, kBanner);
    }
    Done(Put(p, "\r\n"));
  }
  bool Html() const { return html_; }
  bool Ok() const { return ok_; }

  // Room for n bytes at the end of the buffer; Done takes the end of what was written.
  char* Room(std::size_t n) {
    if (len_ + n > buf_.size()) {
      Drain();
      if (n > buf_.size()) buf_.resize(n);
    }
    return buf_.data() + len_;
  }
  void Done(char* end) {
    len_ = static_cast<std::size_t>(end - buf_.data());
    if (len_ >= kBlock) Drain();
  }

  // A row of texts; the disassembly is the last cell but the comment.
  void Row(int row, const std::string_view (&cells)[TDasmGrid::ColCount]) { Row(row, cells, TDasmGrid::ColCount); }
  void Row(int row, const std::string_view* cells, std::size_t count) {
    const TMarkup m = Markup(html_, row == 0);
    // Names and strings from the file reach the disassembly: in HTML they stay text.
    std::string escaped;
    const std::size_t textCell = html_ && row != 0 && count >= 2 ? count - 2 : count;
    if (textCell < count && NeedsHtmlEscape(cells[textCell])) escaped = HtmlText(cells[textCell]);
    std::size_t room = kMarkupRoom * count + escaped.size();
    for (std::size_t c = 0; c < count; ++c) room += cells[c].size();
    char* p = Put(Room(room), m.Open);
    for (std::size_t c = 0; c < count; ++c) {
      if (c) p = Put(p, m.Sep);
      p = Put(p, c == textCell && !escaped.empty() ? std::string_view(escaped) : cells[c]);
    }
    Done(Put(p, m.Close));
  }

  bool Finish() {
    if (html_) Done(Put(Room(64), "</TABLE></BODY></HTML>\r\n"));
    Drain();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  void Drain() {
    if (ok_ && len_ && !out_(buf_.data(), len_)) ok_ = false;
    len_ = 0;
  }

  const TListingSink& out_;
  bool html_;
  std::vector<char> buf_;
  std::size_t len_ = 0;
  bool ok_ = true;
};

// Rows first..last (from 1, inside the rows): the cells a fill would store,
// written in place, the row text by the decoder. False when the mapping
// stopped showing the file (options.Lost): no row from what was read then.
template <bool kHtml>
bool ProducedRows(TLines& lines, const TCodeRows& code, const TListingStreamOptions& options, std::uint32_t first,
                  std::uint32_t last) {
  constexpr TMarkup m = Markup(kHtml, false);
  const TAheadRowProducer producer(code, *options.Decoder, options.Thumb, options.Ahead);
  // In HTML a text may grow to five times its size as entities.
  constexpr std::size_t kCellsRoom =
      kAddressTextMax + 2 * TRowCode::kMaxBytes + disasm::kMaxRowText * (kHtml ? kHtmlGrowth : 1);
  for (std::uint32_t r = first; r <= last && lines.Ok(); ++r) {
    const TRowPlace place = code.Layout.Place(r);
    const std::string_view comment = options.Comment ? options.Comment(place.Address) : std::string_view{};
    char* p = Put(lines.Room(kMarkupRoom + kCellsRoom + comment.size()), m.Open);
    // The text is decoded in place, after the room of the code cell.
    p += PutAddressText(p, place.Address);
    p = Put(p, m.Sep);
    const std::size_t codeLength = 2 * std::min<std::size_t>(place.Size, TRowCode::kMaxBytes);
    const TProducedRow row = producer.Produce(r, p + codeLength + m.Sep.size());
    // The bytes or what their decoding read: the row begun is not Done, so dropped.
    if (options.Lost && options.Lost()) return false;
    p += row.Code.PutText(p);
    p = Put(p, m.Sep);
    if (kHtml && NeedsHtmlEscape(row.Text))
      p = Put(p, HtmlText(row.Text));
    else
      p += row.Text.size();
    p = Put(p, m.Sep);
    p = Put(p, comment);
    lines.Done(Put(p, m.Close));
  }
  return true;
}

// The listing in other columns than the export's: the same lines, the cells
// of each row chosen. Rows past the words are left out.
bool WriteChosenColumns(const TDasmGrid& header, const TCodeRows& code, TExportFormat format, int first, int last,
                        const TListingStreamOptions& options, const TListingSink& out) {
  TLines lines(out, format);
  TListingCells chosen;
  if (first <= 0 && last >= 0) {
    std::string titles[4];
    lines.Row(0, chosen, ChosenTitleCells(header, options.Columns, titles, chosen));
  }
  if (last >= 1) {
    char offset[8];
    ForEachWordRow(code, options, static_cast<std::uint32_t>(std::max(first, 1)), static_cast<std::uint32_t>(last),
                   [&](const TWordRow& r) {
                     lines.Row(static_cast<int>(r.Row), chosen, ChosenRowCells(r, code, options, offset, chosen));
                     return lines.Ok();
                   });
  }
  return lines.Finish();
}

// A stdio stream as a sink: the flush at the end is checked with the writes.
template <typename F>
bool ToStream(std::FILE* out, F write) {
  const bool ok =
      write([out](const char* data, std::size_t count) { return std::fwrite(data, 1, count, out) == count; });
  return std::fflush(out) == 0 && !std::ferror(out) && ok;
}
}  // namespace

namespace {
// Of the address, file offset, bytes, text and comment cells, those shown.
std::size_t Chosen(const TListingColumns& columns, const TListingCells& all, TListingCells& out) {
  const bool shown[kMaxListingColumns] = {columns.Address, columns.FileOffset, columns.Bytes, true, true};
  std::size_t n = 0;
  for (std::size_t c = 0; c < kMaxListingColumns; ++c)
    if (shown[c]) out[n++] = all[c];
  return n;
}
}  // namespace

std::size_t ChosenTitleCells(const TDasmGrid& header, const TListingColumns& columns, std::string (&titles)[4],
                             TListingCells& out) {
  for (int c = 0; c < TDasmGrid::ColCount; ++c) titles[c] = header.Cell(c, 0);
  const TListingCells all = {titles[0], kFileOffsetTitle, titles[1], titles[2], titles[3]};
  return Chosen(columns, all, out);
}

std::size_t ChosenRowCells(const TWordRow& row, const TCodeRows& code, const TListingStreamOptions& options,
                           char (&offset)[8], TListingCells& out) {
  conv::PutHex(offset, code.Layout.FilePos(row.Address), 8);
  const TListingCells all = {row.Cells[0], {offset, 8}, row.Cells[1], row.Cells[2], row.Cells[3]};
  return Chosen(options.Columns, all, out);
}

void ForEachWordRow(const TCodeRows& code, const TListingStreamOptions& options, std::uint32_t first,
                    std::uint32_t last, const std::function<bool(const TWordRow&)>& row) {
  const TAheadRowProducer producer(code, *options.Decoder, options.Thumb, options.Ahead);
  char offset[kAddressTextMax], bytecode[2 * TRowCode::kMaxBytes], text[disasm::kMaxRowText];
  TWordRow cells;
  for (std::uint32_t n = std::max(first, 1u); n <= std::min(last, producer.Rows()); ++n) {
    const TProducedRow r = producer.Produce(n, text);
    if (options.Lost && options.Lost()) return;  // the bytes or what their decoding read
    cells.Row = n;
    cells.Address = r.Place.Address;
    cells.Cells[0] = {offset, PutAddressText(offset, r.Place.Address)};
    cells.Cells[1] = {bytecode, r.Code.PutText(bytecode)};
    cells.Cells[2] = r.Text;
    cells.Cells[3] = options.Comment ? options.Comment(r.Place.Address) : std::string_view{};
    if (!row(cells)) return;
  }
}

bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out) {
  return ToStream(out, [&](const TListingSink& sink) { return WriteListing(grid, format, first, last, sink); });
}

bool WriteListingFromWords(const TDasmGrid& header, const TCodeRows& code, TExportFormat format, int first, int last,
                           const TListingStreamOptions& options, std::FILE* out) {
  return ToStream(out, [&](const TListingSink& sink) {
    return WriteListingFromWords(header, code, format, first, last, options, sink);
  });
}

bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, const TListingSink& out) {
  TLines lines(out, format);
  char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
  std::string_view cells[TDasmGrid::ColCount];
  for (int r = first; r <= last && lines.Ok(); ++r) {
    for (int c = 0; c < TDasmGrid::ColCount; ++c) cells[c] = grid.CellTo(c, r, buf[c]);
    lines.Row(r, cells);
  }
  return lines.Finish();
}

bool WriteListingFromWords(const TDasmGrid& header, const TCodeRows& code, TExportFormat format, int first, int last,
                           const TListingStreamOptions& options, const TListingSink& out) {
  if (!options.Columns.Standard()) return WriteChosenColumns(header, code, format, first, last, options, out);
  TLines lines(out, format);
  std::string_view cells[TDasmGrid::ColCount];
  if (first <= 0 && last >= 0) {
    char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
    for (int c = 0; c < TDasmGrid::ColCount; ++c) cells[c] = header.CellTo(c, 0, buf[c]);
    lines.Row(0, cells);
  }
  const auto from = static_cast<std::uint32_t>(std::max(first, 1));
  const auto to = static_cast<std::uint32_t>(std::min<std::int64_t>(last, code.Count()));
  if (last >= 1 && from <= to &&
      !(lines.Html() ? ProducedRows<true>(lines, code, options, from, to)
                     : ProducedRows<false>(lines, code, options, from, to)))
    return lines.Finish();
  // Rows past the words are empty, as a grid's rows past the fill are.
  for (auto& cell : cells) cell = {};
  for (std::int64_t r = std::max<std::int64_t>(first, std::int64_t{code.Count()} + 1); r <= last && lines.Ok(); ++r)
    lines.Row(static_cast<int>(r), cells);
  return lines.Finish();
}

TExportResult ExportListingToFile(const TDasmGrid& grid, TExportFormat format, int first, int last,
                                  const std::string& path, plat::FileHandle openFile, int& error) {
  if (openFile != plat::INVALID_FILE_HANDLE && plat::SameFile(openFile, path)) {
    // The executable itself, by this or another name: it is in use.
    error = EBUSY;
    return TExportResult::CannotCreate;
  }
  plat::TAtomicFile out;
  if (!out.Create(path)) {
    error = errno;
    return TExportResult::CannotCreate;
  }
  const bool ok = WriteListing(grid, format, first, last,
                               [&](const char* data, std::size_t count) { return out.Write(data, count); });
  return ok && out.Commit() ? TExportResult::Written : TExportResult::Failed;
}
