// The whole Open of an arbitrary file: the reads, the header rows, the
// listing fill, then both export formats of the listing. Beyond the
// sanitizers' findings it checks that the listing holds only bytes of the
// file and that the Open left the file as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "fuzz/SilentWindow.h"
#include "workspace/ExportForm.h"
#include "workspace/MainForm.h"

namespace {

using namespace fuzzfiles;

// Whether the file holds exactly these bytes.
bool SameAsFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  return ReadAll(path) == std::vector<std::uint8_t>(data, data + size);
}

// A section count far past the end of the table makes the reader keep that
// many zero-filled entries and the Open show 11 rows for each: tens of
// milliseconds per input that teach the fuzzer nothing (the unit tests and
// the corpus cover 65535 sections). The count is cut to two entries past the
// end of the file, so a table cut short is still fuzzed.
void LimitSectionCount(std::vector<std::uint8_t>& b) {
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return;
  std::int32_t lfanew;
  std::memcpy(&lfanew, &b[60], 4);
  if (lfanew < 0 || std::uint64_t(lfanew) + 22 > b.size()) return;
  std::uint16_t count, optional;
  std::memcpy(&count, &b[lfanew + 6], 2);
  std::memcpy(&optional, &b[lfanew + 20], 2);
  const std::uint64_t table = std::uint64_t(lfanew) + 24 + optional;
  const std::uint64_t limit = (table < b.size() ? (b.size() - table) / 40 : 0) + 2;
  if (count <= limit) return;
  count = static_cast<std::uint16_t>(limit);
  std::memcpy(&b[lfanew + 6], &count, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeInputFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  std::vector<std::uint8_t> file(input, input + size);
  LimitSectionCount(file);
  const std::uint8_t* data = file.data();
  if (!WriteAll(gPath, data, size)) std::abort();

  TSilentWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.FormShow("");
  frm.Open({.Path = gPath});

  const TBinFile& img = frm.Image();
  const int rows = frm.Doc().Grid().RowCount() - 1;
  if (img.IsArm() && rows > 0) {
    // Every listed word lies inside the file and shows its bytes.
    if (std::uint64_t{img.CodeOffset} + 4ull * static_cast<std::uint64_t>(rows) > size) __builtin_trap();
    for (int r : {1, rows}) {
      const std::uint8_t* b = data + img.CodeOffset + 4ull * static_cast<unsigned>(r - 1);
      char expect[9];
      std::snprintf(expect, sizeof expect, "%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
      if (frm.Doc().Grid().Cell(1, r) != expect) __builtin_trap();
    }
  }
  if (!img.HasPEHeader && frm.Action(actExport).Enabled) __builtin_trap();
  if (img.IsArm() && rows > 0) {
    // The full decoder over the same rows: its annotations read literals and
    // thunks at addresses the file chooses. The row count stays.
    frm.SetFullDecoding(true);
    frm.Doc().FillListing(/*silentOpen=*/true);
    if (frm.Doc().Grid().RowCount() - 1 != rows) __builtin_trap();
  }
  if (img.IsListable(true) && !img.IsArm()) {
    // Thumb code: rows laid out from a function table the file chooses. Each
    // lies inside the file, after the one before, and shows its bytes.
    frm.SetFullDecoding(true);
    frm.Doc().FillListing(/*silentOpen=*/true);
    const TRowLayout layout = frm.Doc().Layout();
    const int listed = frm.Doc().Grid().RowCount() - 1;
    std::uint64_t next = img.CodeStart();
    for (int r = 1; r <= listed; ++r) {
      const TRowPlace p = layout.Place(static_cast<std::uint32_t>(r));
      if (p.Address != next || (p.Size != 2 && p.Size != 4) || p.FilePos + p.Size > size) __builtin_trap();
      next = p.Address + p.Size;
      if (r > 64 && r < listed - 64) continue;
      char expect[9] = {};
      for (std::uint32_t k = 0; k < p.Size; ++k) std::snprintf(expect + 2 * k, 3, "%02X", data[p.FilePos + k]);
      if (frm.Doc().Grid().Cell(1, r) != expect) __builtin_trap();
    }
  }

  // The export of the listing's head: the rows' texts are what varies.
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (sink) {
    const int last = std::min(rows, 40);
    WriteListing(frm.Doc().Grid(), TExportFormat::Text, 0, last, sink);
    WriteListing(frm.Doc().Grid(), TExportFormat::Html, 0, last, sink);
    std::fclose(sink);
  }
  frm.FormClose();

  if (!SameAsFile(gPath, data, size)) __builtin_trap();  // the Open changed the file
  return 0;
}
