#include <cstring>

#include "search_export/Export_U.h"
#include "workspace/Grid.h"

namespace {
constexpr const char* kBanner = "File exported by Quenfit BETA 0.4";

class TLineWriter {
 public:
  explicit TLineWriter(std::FILE* out) : out_(out) {}
  void Put(std::string_view s) {
    if (ok_ && !s.empty() && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
  }
  void EndLine() { Put("\r\n"); }
  bool Finish() {
    if (std::fflush(out_) != 0 || std::ferror(out_)) ok_ = false;
    return ok_;
  }
  bool Ok() const { return ok_; }

 private:
  std::FILE* out_;
  bool ok_ = true;
};
}  // namespace

bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out) {
  TLineWriter w(out);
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
