#include <cstring>
#include <vector>

#include "disassembler/TextConv.h"
#include "search_export/Export_U.h"
#include "search_export/ListingStream.h"
#include "workspace/core/Grid.h"

namespace {
constexpr const char* kBanner = "File exported by Quenfit BETA 0.4";

// Gathers the output in blocks: one stdio call per cell would cost more than
// the listing itself on millions of rows.
class TLineWriter {
 public:
  explicit TLineWriter(std::FILE* out) : out_(out), buf_(kBlock) {}
  void Put(std::string_view s) {
    if (!ok_ || s.empty()) return;
    if (len_ + s.size() > buf_.size()) {
      Drain();
      if (s.size() > buf_.size()) {
        if (ok_ && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
        return;
      }
    }
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
  }
  void EndLine() { Put("\r\n"); }
  bool Finish() {
    Drain();
    if (std::fflush(out_) != 0 || std::ferror(out_)) ok_ = false;
    return ok_;
  }
  bool Ok() const { return ok_; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  void Drain() {
    if (ok_ && len_ && std::fwrite(buf_.data(), 1, len_, out_) != len_) ok_ = false;
    len_ = 0;
  }

  std::FILE* out_;
  std::vector<char> buf_;
  std::size_t len_ = 0;
  bool ok_ = true;
};

// The lines of both formats: the opening, one line per row, the closing.
class TListingLines {
 public:
  TListingLines(std::FILE* out, TExportFormat format) : w_(out), html_(format == TExportFormat::Html) {
    if (html_) {
      w_.Put("<HTML><BODY>");
      w_.Put(kBanner);
      w_.Put("<BR> <TABLE>");
    } else {
      w_.Put(kBanner);
    }
    w_.EndLine();
  }
  bool Ok() const { return w_.Ok(); }
  void Row(int row, const std::string_view (&cells)[TDasmGrid::ColCount]) {
    if (!html_) {
      for (int c = 0; c < TDasmGrid::ColCount; ++c) {
        if (c) w_.Put("\t");
        w_.Put(cells[c]);
      }
      w_.EndLine();
      return;
    }
    const char* open = row == 0 ? "<TH>" : "<TD>";
    const char* close = row == 0 ? "</TH>" : "</TD>";
    w_.Put("<TR>");
    for (int c = 0; c < TDasmGrid::ColCount; ++c) {
      w_.Put(open);
      w_.Put(cells[c]);
      w_.Put(close);
    }
    w_.Put("</TR>");
    w_.EndLine();
  }
  bool Finish() {
    if (html_) {
      w_.Put("</TABLE></BODY></HTML>");
      w_.EndLine();
    }
    return w_.Finish();
  }

 private:
  TLineWriter w_;
  bool html_;
};
}  // namespace

bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out) {
  TListingLines lines(out, format);
  char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
  std::string_view cells[TDasmGrid::ColCount];
  for (int r = first; r <= last && lines.Ok(); ++r) {
    for (int c = 0; c < TDasmGrid::ColCount; ++c) cells[c] = grid.CellTo(c, r, buf[c]);
    lines.Row(r, cells);
  }
  return lines.Finish();
}

bool WriteListingFromWords(const TDasmGrid& header, const TCodeWords& code, TExportFormat format, int first,
                           int last, const TListingStreamSpec& spec, std::FILE* out) {
  TListingLines lines(out, format);
  char offset[16], bytecode[8], text[disasm::kMaxRowText];
  std::string_view cells[TDasmGrid::ColCount];
  for (int r = first; r <= last && lines.Ok(); ++r) {
    if (r == 0) {
      std::string_view head[TDasmGrid::ColCount];
      char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
      for (int c = 0; c < TDasmGrid::ColCount; ++c) head[c] = header.CellTo(c, 0, buf[c]);
      lines.Row(r, head);
      continue;
    }
    // Rows past the words are empty, as a grid's rows past the fill are.
    if (r < 0 || static_cast<std::uint32_t>(r) > code.Count) {
      for (auto& cell : cells) cell = {};
      lines.Row(r, cells);
      continue;
    }
    const std::uint32_t w = static_cast<std::uint32_t>(r) - 1;
    const std::uint8_t* b = code.Bytes + 4ull * w;
    const std::uint64_t address = code.Start + 4ull * w;
    const int offLen = address >> 32 ? 9 : 8;
    conv::PutHex(offset, address, offLen);
    for (int k = 0; k < 4; ++k) std::memcpy(bytecode + 2 * k, conv::kHexPairs.data() + 2 * b[k], 2);
    const std::uint32_t word = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                               std::uint32_t{b[3]} << 24;
    const disasm::TDecoded d = spec.Decoder->Decode(word, address, text);
    cells[0] = {offset, static_cast<std::size_t>(offLen)};
    cells[1] = {bytecode, 8};
    cells[2] = {text, d.Length};
    cells[3] = spec.Comment ? spec.Comment(address) : std::string_view{};
    lines.Row(r, cells);
  }
  return lines.Finish();
}
