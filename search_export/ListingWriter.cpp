/*
 * Writes a range of grid rows as tab-separated text or as an HTML table. WriteListing passes each
 * piece to a TLineWriter, which gathers them in a 64 KiB buffer and hands it to stdio when the
 * next piece does not fit. The first failed write clears ok_, which drops later output and ends
 * the row loops, and Finish returns the outcome. The stream is flushed but left open for the
 * caller.
 */
#include <cstring>
#include <vector>

#include "search_export/Export_U.h"
#include "workspace/core/Branding.h"
#include "workspace/core/Grid.h"

namespace {
const std::string kBanner = std::string("File exported by ") + brand::kVersionTitle;

// Gathers the output in blocks: one stdio call per cell would cost more than
// the listing itself on millions of rows.
class TLineWriter {
 public:
  explicit TLineWriter(std::FILE* out) : out_(out), buf_(kBlock) {}
  void Put(std::string_view s) {
    if (!ok_ || s.empty()) return;
    if (len_ + s.size() > buf_.size()) {
      Drain();
      // A piece larger than the whole buffer is written directly; the Drain before it keeps the
      // output in order.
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
    // fwrite may only have filled stdio's own buffer, so a full disk can first show up at this
    // flush.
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
}  // namespace

bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out) {
  TLineWriter w(out);
  // One buffer for each column, so ColCount must not exceed 4.
  char buf[4][TDasmGrid::kPackedTextMax];
  if (format == TExportFormat::Text) {
    w.Put(kBanner);
    w.EndLine();
    for (int r = first; r <= last && w.Ok(); ++r) {
      for (int c = 0; c < TDasmGrid::ColCount; ++c) {
        if (c) w.Put("\t");
        w.Put(grid.CellTo(c, r, buf[c]));
      }
      w.EndLine();
    }
  } else {
    w.Put("<HTML><BODY>");
    w.Put(kBanner);
    w.Put("<BR> <TABLE>");
    w.EndLine();
    for (int r = first; r <= last && w.Ok(); ++r) {
      const char* open = r == 0 ? "<TH>" : "<TD>";
      const char* close = r == 0 ? "</TH>" : "</TD>";
      w.Put("<TR>");
      for (int c = 0; c < TDasmGrid::ColCount; ++c) {
        w.Put(open);
        w.Put(grid.CellTo(c, r, buf[c]));
        w.Put(close);
      }
      w.Put("</TR>");
      w.EndLine();
    }
    w.Put("</TABLE></BODY></HTML>");
    w.EndLine();
  }
  return w.Finish();
}
