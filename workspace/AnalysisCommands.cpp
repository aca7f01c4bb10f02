// The analysis windows' logic (functions, strings, imports), the names of
// addresses (Rename, Go To a name) and Go To Entry Point.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>

#include "base/Escape.h"
#include "base/TextConv.h"
#include "listing/HeaderRows.h"
#include "workspace/MainForm.h"

namespace {

// Eight digits, or nine once a bit above the low 32 is set, so that 32-bit addresses line up in a
// column and sort by their text.
std::string Hex8(std::uint64_t v) { return conv::IntToHex(v, v >> 32 ? 9 : 8); }

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The section of the image that holds address, "" for none.
std::string SectionOf(const TBinFile& image, std::uint64_t address) {
  // An address below the image base wraps to a huge unsigned offset here, so it falls in no
  // section and needs no test of its own.
  const std::uint64_t rva = address - image.ImageBase();
  for (const TImageSectionHeader& s : image.Sections) {
    // Either size may be the larger one, so the section counts as reaching to the greater end. The
    // sum below is made in 64 bits and cannot wrap.
    const std::uint64_t size = std::max(s.VirtualSize, s.SizeOfRawData);
    if (rva >= s.VirtualAddress && rva < std::uint64_t{s.VirtualAddress} + size) return SectionNameText(s.Name);
  }
  return {};
}

// Decimal digits only: a hex cell with a letter in it is no number here, nor is an empty cell.
bool IsNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Text cells compare as texts, number cells (decimal, or hex of equal width) as numbers.
bool CellLess(const std::string& a, const std::string& b) {
  // Numbers of unequal length are ordered by length, so 9 comes before 10, which a text comparison
  // would reverse; at equal length the text order is the number order. Hex cells with letters go
  // to the text comparison, which is right at equal width because digits sort before letters.
  if (IsNumber(a) && IsNumber(b)) return a.size() != b.size() ? a.size() < b.size() : a < b;
  return Lower(a) < Lower(b);
}

}  // namespace

namespace {
// The image is tested here because TAnalysisBuilder's constructor calls this and TableOf before it
// has decided whether the image can be analysed.
std::vector<TExport> ExportsOf(const TBinFile& image) {
  return Analysable(image) ? ReadExports(image) : std::vector<TExport>();
}
std::vector<TFunctionEntry> TableOf(const TBinFile& image) {
  return Analysable(image) ? ReadFunctionTable(image) : std::vector<TFunctionEntry>();
}

// A branch's target as the references keep it: in the 32-bit address space.
std::uint64_t Wrapped(std::uint64_t target) { return target & 0xFFFFFFFFu; }

// What the instruction at address reaches, read in its mode: ARM words of an
// ARM image, ARM words or Thumb instructions by the Thumb ranges of another.
bool RefAt(const TBinFile& image, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& thumb,
           std::uint64_t address, TCodeRef& ref) {
  // The test for an address below the start comes first, since the unsigned subtraction after it
  // would wrap.
  const std::uint64_t start = image.CodeStart(), bytes = 4ull * image.MappedCodeWords();
  if (address < start || address - start >= bytes) return false;
  const std::uint64_t off = address - start;
  const bool mixed = !image.IsArm();
  const auto inThumb = [&](std::uint64_t a) {
    // Finds the first range that starts past a; the one before it is the only one that can hold a,
    // which needs the ranges in order. The end is exclusive: with a range 1000 to 1010, address
    // 1010 is outside.
    auto it = std::upper_bound(thumb.begin(), thumb.end(), std::make_pair(a, ~std::uint64_t{0}));
    return it != thumb.begin() && a < std::prev(it)->second;
  };
  if (mixed && inThumb(address)) {
    if (off % 2) return false;
    const std::uint8_t* p = image.MappedView + image.CodeOffset + off;
    const auto h = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    // At the last halfword of the code there is no second one to read: it counts as 0 and the
    // length is fixed at 2, which keeps the read inside the code.
    const auto h2 = off + 4 <= bytes ? static_cast<std::uint16_t>(p[2] | p[3] << 8) : std::uint16_t{0};
    const auto set = image.IsThumb2() ? disasm::TThumbSet::Thumb2 : disasm::TThumbSet::Thumb;
    const std::size_t size = off + 4 <= bytes ? disasm::ThumbLength(h, h2, set) : 2;
    return ThumbCodeRef(h, h2, size, address, set, ref);
  }
  if (off % 4) return false;
  return ArmCodeRef(image.CodeWord(static_cast<std::uint32_t>(off / 4)), address, mixed, ref);
}
}  // namespace

// The builder keeps a reference to image, so the image must outlive it. One that cannot be
// analysed is done at once: Step returns true and Take gives empty lists under the given serial.
TAnalysisBuilder::TAnalysisBuilder(const TBinFile& image, std::uint64_t serial)
    : image_(image), scan_(image, TableOf(image), ExportsOf(image)), strings_(image) {
  a_.Serial = serial;
  a_.Exports = ExportsOf(image);
  done_ = !Analysable(image);
}

// Each call does one slice of one stage and returns: first the code scan, then the branch and load
// pass, then one case of the switch below. The stages depend on that order, as the pass and the
// functions and imports read the finished scan. Once true is returned, further calls return true
// and do nothing.
bool TAnalysisBuilder::Step(std::uint32_t count) {
  if (done_) return true;
  if (!scan_.Done()) {
    scan_.Step(count);
    return false;
  }
  const std::uint32_t words = image_.MappedCodeWords();
  const std::uint64_t start = image_.CodeStart();
  const std::size_t passEnd = PassEnd();
  // Compares what is left with count, so next_ + count is formed only when it stays within the
  // pass. In the later stages next_ equals passEnd, and both loops below run zero times.
  const std::size_t end = passEnd - next_ > count ? next_ + count : passEnd;
  // Files a load under the value it reads, not under the literal's address, so that a search for
  // an address finds the code that loads it. Literals before the code, unaligned or past the
  // mapped words are dropped. Two loads of one literal add it to Literals twice; the duplicates go
  // after the sort.
  const auto load = [&](std::uint64_t literal, std::uint64_t address) {
    if (literal < start || (literal & 3) != 0) return;
    const std::uint64_t index = (literal - start) / 4;
    if (index >= words) return;
    const std::uint32_t value = image_.CodeWord(static_cast<std::uint32_t>(index));
    a_.Loads.emplace_back(value, address);
    a_.Literals.emplace_back(value, literal);
  };
  if (scan_.HalfwordMarks()) {
    // What the scan found, in each code's own mode.
    if (next_ == 0) a_.Thumb = scan_.ThumbRanges();
    // The scan's From counts bytes from the code's start, so start is added to get an address.
    for (std::size_t i = next_; i < end; ++i) {
      const TCodeRef& r = scan_.Refs()[i];
      if (r.Kind == TRefKind::Load)
        load(r.To, start + r.From);
      else
        a_.Branches.emplace_back(Wrapped(r.To), start + r.From);
    }
  }
  for (std::size_t w = next_; !scan_.HalfwordMarks() && w < end; ++w) {
    const std::uint32_t word = image_.CodeWord(static_cast<std::uint32_t>(w));
    const std::uint64_t address = start + 4ull * w;
    // Bits 27 to 25 being 101 mean B or BL. Condition F is left out because that encoding is BLX,
    // not a conditional branch.
    if ((word & 0x0E000000u) == 0x0A000000u && word >> 28 != 0xF) {
      // The left shift drops the top byte and the signed right shift brings the offset back. For
      // EAFFFFFE it gives -8; with the 8 that the ARM program counter runs ahead, the target is
      // the branch's own address.
      const auto offset = static_cast<std::int32_t>(word << 8) >> 6;  // the 24 bits, times four, with sign
      a_.Branches.emplace_back(Wrapped(address + 8 + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset))),
                               address);
      continue;
    }
    std::uint64_t literal = 0;
    unsigned rd = 0;
    if (disasm::PcRelativeLoad(word, address, literal, rd)) load(literal, address);
  }
  next_ = end;
  if (next_ < passEnd) return false;
  // The rest one part a step.
  switch (phase_++) {
    case 0:
    case 1:
    case 2: {
      // phase_ was already raised by the switch, so case 0 sees 1 here and sorts Branches, case 1
      // sorts Loads and case 2 Literals.
      auto& refs = phase_ == 1 ? a_.Branches : phase_ == 2 ? a_.Loads : a_.Literals;
      if (!sort_.Step(refs, count)) {
        // Takes the increment back, so that the next step goes on with the same list and the state
        // kept in sort_.
        --phase_;
        return false;
      }
      // The sorter remembers its progress through one list; the next list needs a fresh one.
      sort_ = TRefsSort();
      // Only Literals is thinned. It has to be sorted first, because unique drops equal neighbours
      // only.
      if (phase_ == 3) refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
      return false;
    }
    case 3:
      a_.Functions = scan_.Functions();
      return false;
    case 4:
      a_.Imports = ListImports(image_, scan_);
      return false;
    default:
      // phase_ therefore stays at 5, where BeforeWhole is false.
      --phase_;  // the strings take as many steps as they need
      if (!strings_.Step(std::size_t{count} * 4)) return false;
      a_.Strings = strings_.Take();
      done_ = true;
      return true;
  }
}

// A merge sort from the bottom up that can stop when the budget is spent. Sorted runs of 32768
// entries come first, then neighbouring runs are merged into buf_, doubling the width each round.
// Progress lives in the members, so the caller must pass the same list, unaltered, until true
// comes back.
bool TRefsSort::Step(TImageAnalysis::TRefs& v, std::size_t budget) {
  constexpr std::size_t kRun = std::size_t{1} << 15;
  const std::size_t n = v.size();
  if (!merging_) {
    while (run_ < n) {
      // The budget is tested before a run, never within it: a budget of 16384 still sorts one
      // whole run of 32768 and then stops.
      if (budget == 0) return false;
      const std::size_t end = std::min(run_ + kRun, n);
      std::sort(v.begin() + static_cast<std::ptrdiff_t>(run_), v.begin() + static_cast<std::ptrdiff_t>(end));
      run_ = end;
      budget -= std::min(budget, kRun);
    }
    merging_ = true;
    width_ = kRun;
    // A list that fits in one run is already sorted and needs no buffer.
    if (width_ < n) buf_.resize(n);
  }
  while (width_ < n) {
    while (lo_ < n) {
      // The last pair may be short or lack its right half. With 70000 entries and width 32768, the
      // pair at 65536 has mid and hi both at 70000, so its left half is just copied.
      const std::size_t mid = std::min(lo_ + width_, n), hi = std::min(lo_ + 2 * width_, n);
      // A merge cut off by the budget resumes with its a_, b_ and out_; setting them again would
      // start the pair over from its first entries.
      if (!inPair_) {
        a_ = lo_, b_ = mid, out_ = lo_;
        inPair_ = true;
      }
      for (; out_ < hi; ++out_) {
        if (budget == 0) return false;
        --budget;
        // Takes from the left half when the right one is used up or its entry is not smaller. The
        // order of the tests keeps v[b_] from being read at or past hi.
        buf_[out_] = b_ >= hi || (a_ < mid && !(v[b_] < v[a_])) ? v[a_++] : v[b_++];
      }
      inPair_ = false;
      lo_ = hi;
    }
    // The merged round becomes the source of the next one, and the old source its buffer.
    v.swap(buf_);
    width_ *= 2;
    lo_ = 0;
  }
  buf_ = {};
  return true;
}

// Relies on refs being sorted. No second member is below 0, so the search for (key, 0) lands on
// the first entry of key; a key that is not there gives an empty list.
std::vector<std::uint64_t> TImageAnalysis::To(const TRefs& refs, std::uint64_t key) {
  std::vector<std::uint64_t> out;
  for (auto it = std::lower_bound(refs.begin(), refs.end(), std::pair{key, std::uint64_t{0}});
       it != refs.end() && it->first == key; ++it)
    out.push_back(it->second);
  return out;
}

// Counts the same entries as To without building a list, for tables that need just the number.
std::size_t TImageAnalysis::CountTo(const TRefs& refs, std::uint64_t key) {
  const auto first = std::lower_bound(refs.begin(), refs.end(), std::pair{key, std::uint64_t{0}});
  return static_cast<std::size_t>(std::find_if(first, refs.end(), [&](const auto& r) { return r.first != key; }) -
                                  first);
}

// Runs the builder to its end with no event pass, so the window does not answer meanwhile;
// AnalyseInSlices is the way that lets it.
TImageAnalysis AnalyseImage(const TBinFile& image, std::uint64_t serial) {
  TAnalysisBuilder b(image, serial);
  while (!b.Step(1u << 20)) {
  }
  return b.Take();
}

const char* LabelRefusal(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return kMsgLabelChars;
  for (char c : name) {
    // Spelled out as ASCII ranges, so the locale has no say and the bytes of a non-ASCII letter
    // are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '@' || c == '?' || c == '$' || c == '.';
    if (!ok) return kMsgLabelChars;
  }
  return nullptr;
}

std::string MsgLabelTaken(const std::string& name, std::uint64_t address) {
  return "The name " + name + " already names " + Hex8(address) + "; nothing was changed.";
}

void TfrmMain::InitAnalysisActions() {
  // Fills the action's existing slot in actions_; the act constant is the index.
  auto set = [&](int i, const char* name, const char* caption, const char* shortcut, const char* hint,
                 void (TfrmMain::*fn)()) {
    TAction& a = actions_[static_cast<std::size_t>(i)];
    a.Name = name;
    a.Caption = caption;
    a.ShortCut = shortcut;
    a.Hint = hint;
    a.Execute = fn;
  };
  set(actFunctions, "actFunctions", "Functions", "Alt+5", "List the functions of the file",
      &TfrmMain::actFunctionsExecute);
  set(actStrings, "actStrings", "Strings", "Alt+6", "List the strings of the file", &TfrmMain::actStringsExecute);
  set(actImports, "actImports", "Imports", "Alt+7", "List the imported functions and their callers",
      &TfrmMain::actImportsExecute);
  set(actGoToEntry, "actGoToEntry", "Go To Entry Point", "Ctrl+E", "Go to the row where the program starts",
      &TfrmMain::actGoToEntryExecute);
  set(actRename, "actRename", "Rename Address...", "N", "Name the row's address (with Full ARM Decoding)",
      &TfrmMain::actRenameExecute);
}

// Runs the builder in time slices with event passes between them. It can return without an
// analysis, and the events may have changed the open file, so callers must test AnalysisReady or
// the open serial afterwards.
void TfrmMain::AnalyseInSlices() {
  if (AnalysisReady()) return;
  const std::uint64_t serial = doc_.OpenSerial();
  win_.SetCursor(TCursorShape::HourGlass);
  // Puts the cursor back on every way out, the early return in the loop included.
  struct TCursorBack {
    IMainWindow& Win;
    ~TCursorBack() { Win.SetCursor(TCursorShape::Default); }
  } cursorBack{win_};
  TAnalysisBuilder b(Image(), doc_.ImageSerial());
  using Clock = std::chrono::steady_clock;
  auto sliceEnd = Clock::now() + doc_.FillEventSlice();
  while (!b.Step(1u << 14)) {
    // Each part that cannot be cut (the strings, say) gets an event pass before it.
    if (Clock::now() < sliceEnd && !b.BeforeWhole()) continue;
    // Events can run other commands, so the tests below must come before the next Step: the
    // builder still refers to the image it was given at the start.
    win_.RunPendingEvents();
    // Another Open took over, or a command needed the analysis and made it whole.
    if (win_.Ending() || doc_.OpenSerial() != serial || AnalysisReady()) return;
    // Measured anew after the events, so the time they took is not charged to the next slice.
    sliceEnd = Clock::now() + doc_.FillEventSlice();
  }
  analysed_ = b.Take();
  // The functions' first rows and the status bar's function field show.
  if (doc_.Grid().RowCount() > 1) win_.RowsChanged(1, doc_.Grid().RowCount() - 1);
}

// Makes the analysis in one go if there is none yet, for callers that cannot do without it. The
// reference is to analysed_ itself, so what it shows changes when another analysis is stored or a
// word is patched.
const TImageAnalysis& TfrmMain::Analysis() {
  if (!AnalysisReady()) {
    win_.SetCursor(TCursorShape::HourGlass);
    analysed_ = AnalyseImage(Image(), doc_.ImageSerial());
    win_.SetCursor(TCursorShape::Default);
  }
  return analysed_;
}

// The slices may end with no analysis, for instance when another file was opened meanwhile; then
// no list is shown. The strings and imports commands work the same way.
void TfrmMain::actFunctionsExecute() {
  AnalyseInSlices();
  if (AnalysisReady()) win_.ShowAnalysisList(TAnalysisList::Functions);
}

void TfrmMain::actStringsExecute() {
  AnalyseInSlices();
  if (AnalysisReady()) win_.ShowAnalysisList(TAnalysisList::Strings);
}

void TfrmMain::actImportsExecute() {
  AnalyseInSlices();
  if (AnalysisReady()) win_.ShowAnalysisList(TAnalysisList::Imports);
}

// A label wins over the function's own name and is found even before the analysis is ready.
// Otherwise only a function that starts exactly at address gives a name; an address inside one
// gives an empty text. The search needs Functions in address order.
std::string TfrmMain::NameOf(std::uint64_t address) const {
  const auto label = doc_.Notes().Labels().find(address);
  if (label != doc_.Notes().Labels().end()) return label->second;
  if (!AnalysisReady()) return {};
  const auto& fs = analysed_.Functions;
  const auto f = std::lower_bound(fs.begin(), fs.end(), address,
                                  [](const TFunction& x, std::uint64_t a) { return x.Address < a; });
  // An export's name comes from the file: shown escaped, as every output shows it.
  return f != fs.end() && f->Address == address ? conv::EscapeText(f->Name) : std::string();
}

// Builds all rows of the list, then filters, then sorts. Items carries each row's index into the
// analysis list through both, so AnalysisItemChosen and AnalysisItemReferences get the right entry
// whatever the filter and order.
TListRows TfrmMain::AnalysisRows(TAnalysisList list, const std::string& filter, int sortColumn, bool descending) {
  const TImageAnalysis& a = Analysis();
  TListRows out;
  const auto add = [&](int item, std::vector<std::string> cells) {
    out.Cells.push_back(std::move(cells));
    out.Items.push_back(item);
  };
  const TBinFile& image = Image();
  switch (list) {
    case TAnalysisList::Functions:
      out.Headers = {"Address", "Name", "Size", "Callers"};
      for (std::size_t i = 0; i < a.Functions.size(); ++i) {
        const TFunction& f = a.Functions[i];
        add(static_cast<int>(i),
            {Hex8(f.Address), NameOf(f.Address), std::to_string(f.Size), std::to_string(f.Callers)});
      }
      break;
    case TAnalysisList::Strings:
      out.Headers = {"Address", "Section", "Kind", "Length", "Text", "References"};
      for (std::size_t i = 0; i < a.Strings.size(); ++i) {
        const TImageString& s = a.Strings[i];
        add(static_cast<int>(i),
            {Hex8(s.Address), SectionOf(image, s.Address), s.Kind == TStringKind::Ascii ? "ASCII" : "UTF-16",
             std::to_string(s.Length), conv::EscapeText(s.Text),
             std::to_string(TImageAnalysis::CountTo(a.Loads, s.Address))});
      }
      break;
    case TAnalysisList::Imports:
      out.Headers = {"DLL", "Name", "Slot", "Thunk", "Callers"};
      for (std::size_t i = 0; i < a.Imports.size(); ++i) {
        const TImportUse& u = a.Imports[i];
        std::string name = conv::EscapeText(u.Name);
        // An import by ordinal 12 shows as #12, or as #12 followed by its name when it has one.
        if (u.ByOrdinal) name = "#" + std::to_string(u.Ordinal) + (name.empty() ? "" : " " + name);
        add(static_cast<int>(i),
            {conv::EscapeText(u.Dll), name, Hex8(u.Slot), u.Thunk ? Hex8(u.Thunk) : "", std::to_string(u.Callers)});
      }
      break;
  }
  if (!filter.empty()) {
    // Both sides are lowered, so case does not matter, and a match in any cell keeps the row,
    // addresses and counts included.
    const std::string want = Lower(filter);
    std::size_t kept = 0;
    for (std::size_t r = 0; r < out.Cells.size(); ++r) {
      const bool match = std::any_of(out.Cells[r].begin(), out.Cells[r].end(),
                                     [&](const std::string& c) { return Lower(c).find(want) != std::string::npos; });
      if (!match) continue;
      // Rows are packed in place; kept never runs ahead of r, so no unread row is overwritten. The
      // test avoids moving a row onto itself, which could empty it.
      if (kept != r) out.Cells[kept] = std::move(out.Cells[r]);
      out.Items[kept++] = out.Items[r];
    }
    out.Cells.resize(kept);
    out.Items.resize(kept);
  }
  // A column that does not exist, such as -1, leaves the rows in the analysis's own order.
  if (sortColumn >= 0 && static_cast<std::size_t>(sortColumn) < out.Headers.size()) {
    std::vector<std::size_t> order(out.Cells.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto c = static_cast<std::size_t>(sortColumn);
    // Indexes are sorted rather than rows, so that Cells and Items can be put in the same order
    // afterwards. Descending swaps the operands instead of negating the result: equal rows would
    // otherwise each count as less than the other, which the sort does not allow.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return descending ? CellLess(out.Cells[y][c], out.Cells[x][c]) : CellLess(out.Cells[x][c], out.Cells[y][c]);
    });
    TListRows sorted;
    sorted.Headers = std::move(out.Headers);
    for (std::size_t i : order) {
      sorted.Cells.push_back(std::move(out.Cells[i]));
      sorted.Items.push_back(out.Items[i]);
    }
    out = std::move(sorted);
  }
  return out;
}

// Returns 0 when the address has no row; callers use that as false, since listing rows start at 1.
int TfrmMain::RowOfAddress(std::uint64_t address) const {
  int row = 0;
  if (AddressToRow(address, doc_.CodeRange(), doc_.Grid().RowCount() - 1, row) != TAddressCheck::Ok) return 0;
  return row;
}

// Addresses outside the listing are dropped. The target and rows must be in place before the
// dialog is shown, because the call names only which dialog to show.
void TfrmMain::ShowRowsAsReferences(const std::string& target, const std::vector<std::uint64_t>& addresses) {
  referencesRow_ = 0;
  referencesTarget_ = target;
  referenceRows_.clear();
  for (std::uint64_t address : addresses)
    if (const int row = RowOfAddress(address)) referenceRows_.push_back(row);
  std::sort(referenceRows_.begin(), referenceRows_.end());
  referenceRows_.erase(std::unique(referenceRows_.begin(), referenceRows_.end()), referenceRows_.end());
  win_.ShowDialog(TDialog::References);
}

// item is an index from TListRows::Items, checked against the present lists because Analysis may
// just have made them anew.
void TfrmMain::AnalysisItemChosen(TAnalysisList list, int item) {
  const TImageAnalysis& a = Analysis();
  if (item < 0) return;
  const auto i = static_cast<std::size_t>(item);
  std::uint64_t address = 0;
  switch (list) {
    case TAnalysisList::Functions:
      if (i >= a.Functions.size()) return;
      address = a.Functions[i].Address;
      break;
    case TAnalysisList::Strings: {
      if (i >= a.Strings.size()) return;
      const TImageString& s = a.Strings[i];
      const auto loads = TImageAnalysis::To(a.Loads, s.Address);
      // A string leads to the first row that loads its address, even when the string itself has a
      // row; that row comes second, and the message is for strings with neither.
      if (!loads.empty()) {
        address = loads.front();
      } else if (!RowOfAddress(s.Address)) {
        const std::string section = SectionOf(Image(), s.Address);
        win_.ShowInfo("The string at " + Hex8(s.Address) + " lies in section " + section +
                      ", outside the listing, and no row loads its address.");
        return;
      } else {
        address = s.Address;
      }
      break;
    }
    case TAnalysisList::Imports:
      if (i >= a.Imports.size()) return;
      // A thunk address of 0 means there is none, so there is no row to jump to.
      if (!a.Imports[i].Thunk) {
        win_.ShowInfo(a.Imports[i].Label + " has no thunk in the code: its callers load its slot " +
                      Hex8(a.Imports[i].Slot) + " (References lists them).");
        return;
      }
      address = a.Imports[i].Thunk;
      break;
  }
  if (const int row = RowOfAddress(address)) doc_.JumpTo(row);
}

void TfrmMain::AnalysisItemReferences(TAnalysisList list, int item) {
  const TImageAnalysis& a = Analysis();
  if (item < 0) return;
  const auto i = static_cast<std::size_t>(item);
  const auto of = &TImageAnalysis::To;
  switch (list) {
    case TAnalysisList::Functions:
      if (i >= a.Functions.size()) return;
      ShowRowsAsReferences(NameOf(a.Functions[i].Address), of(a.Branches, a.Functions[i].Address));
      break;
    case TAnalysisList::Strings:
      if (i >= a.Strings.size()) return;
      ShowRowsAsReferences(Hex8(a.Strings[i].Address), of(a.Loads, a.Strings[i].Address));
      break;
    case TAnalysisList::Imports: {
      if (i >= a.Imports.size()) return;
      const TImportUse& u = a.Imports[i];
      // Callers reach an import by a branch to its thunk or by loading its slot themselves, so
      // both are gathered. With a thunk at 11000, loads from 11000 to 1100B are left out and one
      // at 1100C counts. The mixed order does no harm, as ShowRowsAsReferences sorts the rows.
      std::vector<std::uint64_t> rows = u.Thunk ? of(a.Branches, u.Thunk) : std::vector<std::uint64_t>();
      // The thunk's own load of the slot is no caller.
      for (std::uint64_t load : of(a.Loads, u.Slot))
        if (!u.Thunk || load < u.Thunk || load >= u.Thunk + 12) rows.push_back(load);
      ShowRowsAsReferences(conv::EscapeText(u.Label), rows);
      break;
    }
  }
}

// Offers names in the same escaped form that NamedAddress compares with, so a chosen one is found
// again. Forwarded exports and imports without a thunk are left out, as NamedAddress gives them no
// address either.
std::vector<std::string> TfrmMain::GoToNames() {
  const TImageAnalysis& a = Analysis();
  std::vector<std::string> names;
  for (const TFunction& f : a.Functions) names.push_back(NameOf(f.Address));
  for (const auto& [address, name] : doc_.Notes().Labels()) names.push_back(name);
  for (const TExport& e : a.Exports)
    if (!e.Name.empty() && !e.Forwarded) names.push_back(conv::EscapeText(e.Name));
  for (const TImportUse& u : a.Imports)
    if (u.Thunk) names.push_back(conv::EscapeText(u.Label));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {
// The address a Go To name stands for.
bool NamedAddress(const TfrmMain& frm, const TImageAnalysis& a, const std::string& name, std::uint64_t& address) {
  // The first match wins: labels, then functions, then exports, then imports with a thunk. Each
  // return assigns address and then yields true by the comma operator; without a match address is
  // left untouched.
  for (const auto& [at, label] : frm.Doc().Notes().Labels())
    if (label == name) return address = at, true;
  for (const TFunction& f : a.Functions)
    if (frm.NameOf(f.Address) == name) return address = f.Address, true;
  for (const TExport& e : a.Exports)
    if (!e.Forwarded && !e.Name.empty() && conv::EscapeText(e.Name) == name)
      return address = std::uint64_t{frm.Image().ImageBase()} + e.Rva, true;
  for (const TImportUse& u : a.Imports)
    if (u.Thunk && conv::EscapeText(u.Label) == name) return address = u.Thunk, true;
  return false;
}
}  // namespace

void TfrmMain::actGoToAddressExecute() {
  // The names to offer, read with the window answering; an Open meanwhile has its own file.
  const std::uint64_t serial = doc_.OpenSerial();
  AnalyseInSlices();
  if (doc_.OpenSerial() != serial || win_.Ending()) return;
  std::string answer;
  if (!win_.AskTextNames(kGoToTitle, "Please Enter the address you would like to jump to", answer, GoToNames()))
    answer.clear();
  // Cancelling and an empty answer both end here without a message.
  if (answer.empty()) return;
  int row = 0;
  std::uint64_t named = 0;
  TAddressCheck check;
  // Names are tried before numbers, so a label BEEF leads to its own address and not to hex BEEF.
  if (NamedAddress(*this, Analysis(), answer, named))
    check = AddressToRow(named, doc_.CodeRange(), doc_.Grid().RowCount() - 1, row);
  else
    check = AddressToRowCheck(answer, doc_.CodeRange(), doc_.Grid().RowCount() - 1, row);
  if (const char* rejected = AddressCheckMessage(check)) {
    win_.ShowError(rejected);
    if (check == TAddressCheck::OutOfRange) {
      const TCodeRange code = doc_.CodeRange();
      std::string memo = "The listing holds the code section";
      const std::string section = SectionOf(Image(), code.Start);
      if (!section.empty()) memo += " " + section;
      // The end shown is the last address inside: a start of 11000 and a size of 2000 give
      // 00012FFF. An empty code range shows its start twice instead of an end below it.
      memo += ", " + Hex8(code.Start) + " to " + Hex8(code.Start + (code.Size ? code.Size - 1 : 0)) + ".";
      std::uint64_t address = named;
      // named is still 0 when no name matched; the answer is then read as a hex number.
      if (!named) address = conv::HexToUInt32(answer);
      const std::string there = SectionOf(Image(), address);
      if (!there.empty()) memo += " " + Hex8(address) + " lies in section " + there + ".";
      win_.AppendMemo(memo);
    }
    return;
  }
  doc_.JumpTo(row);
}

void TfrmMain::actGoToEntryExecute() {
  // The header holds the entry point relative to the image base: base 10000 and entry 1234 make
  // 11234. The base is widened first so that the sum is made in 64 bits.
  const std::uint64_t entry = std::uint64_t{Image().ImageBase()} + Image().PEHeader.OptionalHeader.AddressOfEntryPoint;
  const int row = RowOfAddress(entry);
  if (!row) {
    win_.ShowError(kMsgAddressOutOfRange);
    return;
  }
  doc_.JumpTo(row);
}

// Gives a name only for the row where a function begins, and an empty text for the rows inside it.
// It never starts an analysis itself.
std::string TfrmMain::RowFunctionStart(int row) const {
  if (!FullDecoding() || !AnalysisReady() || row < 1) return {};
  std::uint64_t address = 0;
  if (!doc_.RowAddress(row, address)) return {};
  const auto& fs = analysed_.Functions;
  const auto f = std::lower_bound(fs.begin(), fs.end(), address,
                                  [](const TFunction& x, std::uint64_t a) { return x.Address < a; });
  if (f == fs.end() || f->Address != address) return {};
  return NameOf(address);
}

// Decodes again the rows that can show the address's name: branches to it, loads of it and literal
// words holding it. Without an analysis these are unknown and nothing is done.
void TfrmMain::RedecodeRowsNaming(std::uint64_t address) {
  if (!AnalysisReady()) return;
  std::vector<std::uint64_t> at;
  for (const auto* refs : {&analysed_.Branches, &analysed_.Loads, &analysed_.Literals}) {
    const auto to = TImageAnalysis::To(*refs, address);
    at.insert(at.end(), to.begin(), to.end());
  }
  for (std::uint64_t a : at) doc_.RedecodeRow(a);
}

namespace {
// Keeps the order that the binary searches in To and CountTo rely on.
void InsertSorted(TImageAnalysis::TRefs& refs, std::pair<std::uint64_t, std::uint64_t> ref) {
  refs.insert(std::lower_bound(refs.begin(), refs.end(), ref), ref);
}
}  // namespace

// Patches the three reference lists after a change at address instead of analysing anew. The
// functions, strings, imports and Thumb ranges stay as the last analysis found them.
void TfrmMain::AnalysisWordChanged(std::uint64_t address) {
  if (!AnalysisReady()) return;
  TImageAnalysis& a = analysed_;
  const auto from = [&](const std::pair<std::uint64_t, std::uint64_t>& r) { return r.second == address; };
  // The second member is the place of the branch, load or literal word, so this removes what
  // address itself contributed. Erasing leaves the rest in order.
  std::erase_if(a.Branches, from);
  std::erase_if(a.Loads, from);
  std::erase_if(a.Literals, from);
  const TBinFile& image = Image();
  const std::uint64_t start = image.CodeStart(), words = image.MappedCodeWords();
  // Refuses addresses outside the code or not on a word boundary, and leaves w as it was then.
  const auto wordAt = [&](std::uint64_t at, std::uint32_t& w) {
    if (at < start || (at - start) % 4 != 0 || (at - start) / 4 >= words) return false;
    w = image.CodeWord(static_cast<std::uint32_t>((at - start) / 4));
    return true;
  };
  std::uint32_t word = 0;
  if (image.IsArm() && !wordAt(address, word)) return;
  TCodeRef ref;
  std::uint32_t value = 0;
  if (RefAt(image, a.Thumb, address, ref)) {
    if (ref.Kind != TRefKind::Load) {
      InsertSorted(a.Branches, {Wrapped(ref.To), address});
    } else if (wordAt(ref.To, value)) {
      InsertSorted(a.Loads, {value, address});
      // Another load may already have listed this literal; the test keeps Literals free of
      // duplicates, as the builder does.
      if (!std::binary_search(a.Literals.begin(), a.Literals.end(), std::pair{std::uint64_t{value}, ref.To}))
        InsertSorted(a.Literals, {value, ref.To});
    }
  }
  // The loads that read the word as their literal (4 KiB around it) now read
  // its new value; in Thumb code at every halfword.
  if (!wordAt(address, word)) {
    win_.AnalysisChanged();
    return;
  }
  bool read = false;
  const std::uint64_t step = a.Thumb.empty() ? 4 : 2;
  // Near the start the window is clamped to the first code address; past the end RefAt refuses the
  // address.
  for (std::uint64_t at = address > start + 4096 ? address - 4096 : start; at <= address + 4096; at += step) {
    if (!RefAt(image, a.Thumb, at, ref) || ref.Kind != TRefKind::Load || ref.To != address) continue;
    // The old entry is filed under the old value, which is no longer known here, so it is found by
    // the load's address and filed anew under the new value.
    std::erase_if(a.Loads, [&](const auto& r) { return r.second == at; });
    InsertSorted(a.Loads, {word, at});
    read = true;
  }
  // The literal entry was erased above; it comes back only if a load still reads the word.
  if (read) InsertSorted(a.Literals, {word, address});
  win_.AnalysisChanged();
}

void TfrmMain::ApplyLabels() {
  if (!doc_.ListingWanted() || !Analysable(Image()) || !Image().IsListable(FullDecoding())) return;
  doc_.SetLabels(doc_.Notes().Labels());
  // The full listing marks the functions' first rows and names the row's function.
  if (FullDecoding()) {
    const std::uint64_t serial = doc_.OpenSerial();
    // Events run in here, so another file may be open afterwards; its own serial then differs and
    // the labels read before are not applied further.
    AnalyseInSlices();
    if (doc_.OpenSerial() != serial || !AnalysisReady()) return;
  }
  if (!doc_.Notes().Labels().empty() && FullDecoding())
    for (const auto& [address, name] : doc_.Notes().Labels()) RedecodeRowsNaming(address);
  // The windows that are up show the new file.
  win_.AnalysisChanged();
}

// Takes a whole batch of addresses and tells the windows once at the end, not once for each.
void TfrmMain::LabelsChanged(const std::vector<std::uint64_t>& addresses) {
  if (FullDecoding() && AnalysisReady())
    for (std::uint64_t address : addresses) RedecodeRowsNaming(address);
  win_.AnalysisChanged();
}

bool TfrmMain::SetLabel(std::uint64_t address, const std::string& name) {
  // An empty name removes the label and so skips both checks.
  if (!name.empty()) {
    if (const char* refused = LabelRefusal(name)) {
      win_.ShowError(refused);
      return false;
    }
    std::uint64_t other = 0;
    // Functions, exports and import thunks count as taken names too, since Go To searches them
    // all. A name that already belongs to this same address is accepted.
    if (NamedAddress(*this, Analysis(), name, other) && other != address) {
      win_.ShowError(MsgLabelTaken(name, other));
      return false;
    }
  }
  // The rows and windows are refreshed whether or not saving succeeded; the result is only passed
  // on.
  const bool saved = doc_.SetLabel(address, name);
  RedecodeRowsNaming(address);
  win_.AnalysisChanged();
  win_.ListChanged(TListView::References);
  return saved;
}

void TfrmMain::actRenameExecute() {
  if (!FullDecoding()) {
    win_.ShowInfo(kMsgRenameNeedsFull);
    return;
  }
  std::uint64_t address = 0;
  if (!doc_.RowAddress(doc_.Grid().Row(), address)) return;
  // Called for its effect: without an analysis NameOf knows labels only, and the box would not
  // offer the function's name.
  Analysis();
  const std::string before = NameOf(address);
  std::string name = before;
  if (!win_.AskText("Rename", "Name of " + Hex8(address) + " (an empty name removes it):", name)) return;
  // Confirming the offered text unchanged stores nothing; otherwise a function's own name would
  // become a label.
  if (name == before) return;
  SetLabel(address, name);
}
