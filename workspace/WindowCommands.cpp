// What the window shows of the open file beside the listing (the status
// bar), the recent files, and copying listing rows.
#include <algorithm>
#include <map>
#include <utility>

#include "base/TextConv.h"
#include "listing/HeaderRows.h"
#include "listing/ListingWriter.h"
#include "workspace/MainForm.h"

void TfrmMain::OpenFile(const std::string& path) {
  if (!Action(actOpen).Enabled) return;  // an upload runs
  const std::string before = openDialogFileName_;
  // Compared after Open to tell whether the document took the new file; the name set below stands
  // only if it did.
  const std::uint64_t serial = doc_.OpenSerial();
  openDialogFileName_ = path;
  TOpenOptions options;
  options.Path = path;
  options.FullDecoding = FullDecoding();
  doc_.Open(options);
  // No Open took place (the file is gone): the open file keeps its name.
  if (doc_.OpenSerial() == serial) openDialogFileName_ = before;
}

void TfrmMain::OpenRecent(int index) {
  const auto& paths = recent_.Paths();
  if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) return;
  // A copy, not a reference into the list: Remove changes that list while the name is still in
  // use.
  const std::string path = paths[static_cast<std::size_t>(index)];
  if (!plat::FileExists(path)) {
    win_.ShowError(MsgFileNotOpened(path));
    recent_.Remove(path);
    recent_.Save();
    win_.RecentFilesChanged();
    return;
  }
  OpenFile(path);
}

void TfrmMain::ClearRecentFiles() {
  recent_.Clear();
  recent_.Save();
  win_.RecentFilesChanged();
}

bool TfrmMain::SelectedRows(int& first, int& last) {
  const int rows = doc_.Grid().RowCount() - 1;
  if (!win_.SelectedRows(first, last)) first = last = doc_.Grid().Row();
  if (first > last) std::swap(first, last);
  // Row 0 is the header and is not copied. With no data rows the clamping gives first 1 and last
  // 0, so the result is false and the copy commands leave the clipboard alone.
  first = std::max(first, 1);
  last = std::min(last, rows);
  return first <= last;
}

void TfrmMain::actCopyExecute() {
  int first = 0, last = 0;
  if (!SelectedRows(first, last)) return;
  std::string text;
  WriteListing(doc_.Grid(), TExportFormat::Text, first, last, [&](const char* data, std::size_t count) {
    text.append(data, count);
    return true;
  });
  // The rows without the export's banner line, in the platform's line ends.
  text.erase(0, text.find('\n') + 1);
  std::erase(text, '\r');
  win_.SetClipboardText(text);
}

void TfrmMain::actCopyAddressExecute() {
  int first = 0, last = 0;
  if (!SelectedRows(first, last)) return;
  std::string text;
  for (int r = first; r <= last; ++r) text += doc_.Grid().Cell(0, r) + "\n";
  win_.SetClipboardText(text);
}

void TfrmMain::actCopyBytesExecute() {
  int first = 0, last = 0;
  if (!SelectedRows(first, last)) return;
  std::string text;
  for (int r = first; r <= last; ++r) text += doc_.Grid().Cell(1, r) + "\n";
  win_.SetClipboardText(text);
}

namespace {
// The words whose bytes the journal leaves other than they were before its
// first entry for them.
std::size_t PatchedWords(const std::vector<TPatchEntry>& journal) {
  std::map<std::uint64_t, std::pair<std::string, std::string>> words;  // first before, last after
  for (const TPatchEntry& e : journal) {
    // try_emplace leaves an existing pair alone, so the first Before stays and only After moves
    // on: a word patched from 1 to 2 and back to 1 compares equal and is not counted.
    auto [it, fresh] = words.try_emplace(e.Address, e.Before, e.After);
    if (!fresh) it->second.second = e.After;
  }
  std::size_t n = 0;
  for (const auto& [address, beforeAfter] : words) n += beforeAfter.first != beforeAfter.second;
  return n;
}
}  // namespace

// Fills the fields from the whole file down to the current row; an early return leaves the later
// ones as they start. Without an open file none is set, and without a listed current row only
// Rows, Decoder and State are.
TfrmMain::TStatusFields TfrmMain::StatusFields() const {
  TStatusFields f;
  const TBinFile& image = doc_.Image();
  if (!image.IsOpen) return f;
  const int rows = doc_.Grid().RowCount() - 1;
  const bool listed = image.IsListable(FullDecoding()) && doc_.ListingWanted() && rows > 0;
  f.Rows = listed ? std::to_string(rows) + (rows == 1 ? " row" : " rows") : std::string("No listing");
  f.Decoder = FullDecoding() ? "Full ARM Decoding" : "Classic decoding";
  if (!image.IsWritable()) {
    f.State = "Read-only";
  } else {
    const std::size_t patched = PatchedWords(doc_.Notes().Patches());
    f.State = patched == 0 ? "Unpatched" : "Patched: " + std::to_string(patched) + (patched == 1 ? " word" : " words");
  }
  std::uint64_t address = 0;
  const int row = doc_.Grid().Row();
  if (!listed || row < 1 || row > rows || !doc_.RowAddress(row, address)) return f;
  f.Address = "Address " + conv::IntToHex(address, address >> 32 ? 9 : 8);
  f.Offset = "File offset " + conv::IntToHex(doc_.Layout().Place(static_cast<std::uint32_t>(row)).FilePos, 8);
  // An address below the image base wraps to a huge unsigned value, which the section test then
  // rejects.
  const std::uint64_t rva = address - image.ImageBase();
  for (const TImageSectionHeader& s : image.Sections) {
    // The larger size counts, and the sum is 64-bit so that it can't overflow: at 0x1000 with
    // sizes 0x200 and 0x400 the section ends before 0x1400.
    const std::uint64_t size = std::max(s.VirtualSize, s.SizeOfRawData);
    if (rva >= s.VirtualAddress && rva < std::uint64_t{s.VirtualAddress} + size) {
      f.Section = "Section " + SectionNameText(s.Name);
      break;
    }
  }
  if (AnalysisReady()) {
    const auto& fs = analysed_.Functions;
    // Finds the first function starting after the address, so the one before it is the only
    // candidate; this needs Functions sorted by Address. At begin() the address lies before them
    // all.
    auto it = std::upper_bound(fs.begin(), fs.end(), address,
                               [](std::uint64_t a, const TFunction& x) { return a < x.Address; });
    if (it != fs.begin()) {
      --it;
      // A size under 4 counts as 4, so a function of size 0 at 0x1000 still covers 0x1000 to
      // 0x1003.
      if (address - it->Address < std::max<std::uint64_t>(it->Size, 4)) f.Function = "Function " + NameOf(it->Address);
    }
  }
  return f;
}
