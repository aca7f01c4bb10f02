/*
 * Finds where functions start in a code section, and which literal words its loads read. The
 * constructor seeds a scan from the table, the entry point and the exports; Step then reads a
 * bounded amount per call, and results are ready once it returns true. Pure ARM images take one
 * linear pass. Images with Thumb code read ARM words first, then alternate between walking Thumb
 * ranges and turning interworking targets into new ranges, until none is left. Both paths end in
 * sorted index lists or bit sets, which Functions merges with the file's own starts, one entry per
 * address.
 */
#include "analysis/Functions.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "arm/DecodeContext.h"
#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {

constexpr std::uint16_t kMachineArmNt = 0x01C4;
// How many instructions after a PC-relative load a BX or BLX of its register is looked for.
constexpr int kJumpWindow = 4;

// Shifts the field's top bit into bit 31, then shifts back arithmetically, so bits above the field
// drop out. SignExtend(0xFF, 8) gives 0xFF000000 >> 24 = -1. bits must be 1 to 32, since a shift
// by 32 is undefined.
std::int64_t SignExtend(std::uint32_t v, int bits) {
  return static_cast<std::int64_t>(static_cast<std::int32_t>(v << (32 - bits)) >> (32 - bits));
}

// Whether a 16-bit Thumb instruction may write register rd by its register
// fields, or may leave the straight line (so that a BX after it is no use of
// the load before it).
bool ThumbMayWrite(std::uint16_t n, unsigned rd) {
  const bool low = rd < 8;
  if (n < 0x2000) return (n & 7) == rd;                                   // shifts, ADD, SUB
  // 0x2800 to 0x2FFF is CMP, which sets flags only.
  if (n < 0x4000) return (n & 0xF800) != 0x2800 && ((n >> 8) & 7) == rd;  // MOV, ADD, SUB #imm8
  if (n < 0x4400) {                                                       // data processing
    const unsigned op = (n >> 6) & 0xF;
    // Operations 8, A and B are TST, CMP and CMN: their low register field is a source, not a
    // destination.
    return op != 8 && op != 0xA && op != 0xB && (n & 7) == rd;
  }
  // The destination's fourth bit sits apart in bit 7: 0x4688 gives 0 | 8, so R8. 0x45xx is CMP and
  // writes none.
  if (n < 0x4700) return (n & 0xFF00) != 0x4500 && ((n & 7) | ((n >> 4) & 8)) == rd;  // high registers
  if (n < 0x4800) return true;                                                        // BX, BLX
  if (n < 0x5000) return ((n >> 8) & 7) == rd;                                        // LDR literal
  if (n < 0x9000) {                                                                   // loads and stores
    // Register-offset forms below 0x5600 are stores; from 0x6000 on, bit 11 tells a load from a
    // store.
    const bool load = n < 0x6000 ? n >= 0x5600 : (n & 0x0800) != 0;
    return load && (n & 7) == rd;
  }
  if (n < 0xB000) return (n >= 0xA000 || (n & 0x0800)) && ((n >> 8) & 7) == rd;  // SP loads, ADR, ADD SP
  // A POP that includes PC leaves the straight line, so it counts for every rd. The low test
  // matters because bits 8 and up are not part of the register list.
  if (n < 0xC000) return (n & 7) == rd || ((n & 0xFE00) == 0xBC00 && (n & 0x100 || (low && ((n >> rd) & 1))));
  if (n < 0xD000) return ((n >> 8) & 7) == rd || ((n & 0x0800) && low && ((n >> rd) & 1));  // LDM, STM
  return true;                                                                              // branches, SVC
}

// The same for an ARM word, more cautious still: any field that names a
// destination or base.
bool ArmMayWrite(std::uint32_t n, unsigned rd) {
  // Multiplies keep their destination in bits 16 to 19, other instructions in 12 to 15, so both
  // fields are compared. A false hit merely ends the search for a BX early.
  if ((n & 0x0E000000u) == 0x0A000000u || ((n >> 12) & 0xF) == rd || ((n >> 16) & 0xF) == rd) return true;
  return (n & 0x0E100000u) == 0x08100000u && ((n >> rd) & 1);  // LDM
}

// Two passes of a radix sort: a comparison sort of hundreds of thousands of
// calls would take longer than the scan that found them.
void SortIndices(std::vector<std::uint32_t>& v) {
  std::vector<std::uint32_t> tmp(v.size());
  for (int shift = 0; shift < 32; shift += 16) {
    // One slot more than there are digits: counts go in at digit + 1, so that after the running
    // sum count[d] is the first output slot of digit d.
    std::vector<std::uint32_t> count(65537, 0);
    for (std::uint32_t c : v) ++count[((c >> shift) & 0xFFFF) + 1];
    for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    // Keeps equal digits in their order, which the second pass needs to preserve the first one's
    // work. For 5, 3, 5 the first slots are 0 for 3 and 1 for 5, giving 3, 5, 5. Duplicates stay,
    // and their run length later becomes a caller count.
    for (std::uint32_t c : v) tmp[count[(c >> shift) & 0xFFFF]++] = c;
    v.swap(tmp);
  }
}

// Sorted ranges made apart: overlapping and touching ones joined.
void Merge(std::vector<std::pair<std::uint64_t, std::uint64_t>>& v) {
  std::sort(v.begin(), v.end());
  std::size_t n = 0;
  for (const auto& r : v) {
    // After sorting, a range can only join the last one written: [0,4), [4,8), [10,12) become
    // [0,8), [10,12). Writing in place works because n never passes the range being read.
    if (n && r.first <= v[n - 1].second)
      v[n - 1].second = std::max(v[n - 1].second, r.second);
    else
      v[n++] = r;
  }
  v.resize(n);
}

bool InRanges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& v, std::uint64_t a) {
  // The pair (a, max) sorts after every range that starts at a, so the one before the bound is the
  // last that starts at or below a. In joined ranges no earlier one can hold a, which is why v
  // must have been through Merge or be kept joined.
  auto it = std::upper_bound(v.begin(), v.end(), std::make_pair(a, ~std::uint64_t{0}));
  return it != v.begin() && a < std::prev(it)->second;
}

// Whether [a, b) meets one of the joined ranges.
bool MeetsRanges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& v, std::uint64_t a, std::uint64_t b) {
  auto it = std::upper_bound(v.begin(), v.end(), std::make_pair(a, ~std::uint64_t{0}));
  if (it != v.begin() && a < std::prev(it)->second) return true;
  // With a outside every range, only the next range can meet [a, b), and it does if it starts
  // before b. For ranges {[8,12)}, [4,8) does not meet and [6,10) does.
  return it != v.end() && it->first < b;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> TCodeScan::ThumbRanges() const {
  // An all-Thumb image is one range over the whole section, or none when there are no words to
  // read.
  if (!armCode_) return words_ ? decltype(thumb_){{start_, start_ + 4ull * words_}} : decltype(thumb_){};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged = thumb_;
  Merge(merged);
  return merged;
}

std::string DefaultFunctionName(std::uint64_t address) { return "sub_" + conv::IntToHex(address, 5); }

// r is cleared at once and may be partly filled on failure, so callers read it only after a true
// result.
bool ArmCodeRef(std::uint32_t w, std::uint64_t address, bool interworking, TCodeRef& r) {
  r = TCodeRef();
  const bool never = w >> 28 == 0xF;
  if ((w & 0x0E000000u) == 0x0A000000u && (!never || interworking)) {
    // The negative offset becomes a large unsigned number, and the additions below wrap to the
    // right address. PC reads 8 ahead in ARM code, so 0xEBFFFFFE has offset -2 * 4 = -8 and calls
    // itself.
    const auto offset = static_cast<std::uint64_t>(SignExtend(w & 0xFFFFFFu, 24) * 4);
    if (never) {
      // BLX imm: to Thumb code, H the halfword.
      r.Kind = TRefKind::Call;
      r.Thumb = true;
      // Bit 24 moves to bit 1, adding 2 when the target is the upper halfword of a word.
      r.To = address + 8 + offset + ((w >> 23) & 2);
    } else {
      r.Kind = (w >> 24) & 1 ? TRefKind::Call : TRefKind::Branch;
      r.To = address + 8 + offset;
    }
    return true;
  }
  unsigned rd = 0;
  if (!disasm::PcRelativeLoad(w, address, r.To, rd)) return false;
  r.Kind = TRefKind::Load;
  r.Rd = static_cast<std::uint8_t>(rd);
  return true;
}

bool ThumbCodeRef(std::uint16_t h, std::uint16_t h2, std::size_t size, std::uint64_t address, disasm::TThumbSet set,
                  TCodeRef& r) {
  // Most instructions are none of these: told apart before anything is written.
  const bool maybe =
      size == 2 ? (h & 0xF800) == 0x4800 || (h & 0xF000) == 0xD000 || (h & 0xF800) == 0xE000 || (h & 0xF500) == 0xB100
                : (h & 0xF800) == 0xF000 || (h & 0xFF7F) == 0xF85F;
  // Leaves r untouched, unlike the failures further down, so r means nothing after a false result.
  if (!maybe) return false;
  r = TCodeRef();
  r.FromThumb = true;
  r.Thumb = true;
  const std::uint64_t pc = address + 4;
  const auto to = [&](std::int64_t offset) { return pc + static_cast<std::uint64_t>(offset); };
  const bool t2 = set == disasm::TThumbSet::Thumb2;
  if (size == 2) {
    if ((h & 0xF800) == 0x4800) {
      r.Kind = TRefKind::Load;
      // The base is PC rounded down to a word. A load at 0x1002 with immediate 1 has PC 0x1006,
      // base 0x1004 and literal 0x1008.
      r.To = (pc & ~3ull) + (h & 0xFFu) * 4;
      r.Rd = static_cast<std::uint8_t>((h >> 8) & 7);
      return true;
    }
    // Condition values E and F are not conditional branches here (F is SVC). Kind stays Branch
    // from the reset.
    if ((h & 0xF000) == 0xD000 && ((h >> 8) & 0xF) < 0xE) {
      r.To = to(SignExtend(h & 0xFFu, 8) * 2);
      return true;
    }
    if ((h & 0xF800) == 0xE000) {
      r.To = to(SignExtend(h & 0x7FFu, 11) * 2);
      return true;
    }
    if (t2 && (h & 0xF500) == 0xB100) {  // CBZ, CBNZ
      // Bit 9 becomes bit 6 and the five-bit field becomes bits 1 to 5, without a sign: these
      // branch forward only, by 0 to 126 bytes from PC.
      r.To = pc + ((((h >> 9) & 1u) << 6) | (((h >> 3) & 0x1Fu) << 1));
      return true;
    }
    return false;
  }
  if (t2 && (h & 0xFF7F) == 0xF85F) {  // LDR.W Rt, [PC, #+/-imm12]
    const std::uint32_t imm = h2 & 0xFFFu;
    r.Kind = TRefKind::Load;
    r.To = (h & 0x80) ? (pc & ~3ull) + imm : (pc & ~3ull) - imm;
    // Register 15 is possible here, and makes the load itself a jump; WalkThumb tests for it.
    r.Rd = static_cast<std::uint8_t>(h2 >> 12);
    return true;
  }
  if ((h & 0xF800) != 0xF000) return false;
  if (!t2) {
    // ARMv4T and v5: a prefix with the offset's high bits, a suffix with its low.
    const std::int64_t offset = SignExtend(((h & 0x7FFu) << 12) | ((h2 & 0x7FFu) << 1), 23);
    r.Kind = TRefKind::Call;
    if ((h2 & 0xF800) == 0xF800) {
      r.To = to(offset);
      return true;
    }
    // A BLX suffix must have bit 0 clear. Its target is ARM code, hence the rounding down to a
    // word.
    if ((h2 & 0xF801) == 0xE800) {
      r.Thumb = false;
      r.To = to(offset) & ~3ull;
      return true;
    }
    return false;
  }
  const std::uint32_t s = (h >> 10) & 1, j1 = (h2 >> 13) & 1, j2 = (h2 >> 11) & 1;
  // The encoding stores these two offset bits combined with the sign. For F7FF FFFE, s, j1 and j2
  // are 1, so i1 and i2 are 1 and imm25 is 0x1FFFFFC, which is -4: a call to itself.
  const std::uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
  const std::uint32_t imm25 = s << 24 | i1 << 23 | i2 << 22 | (h & 0x3FFu) << 12 | (h2 & 0x7FFu) << 1;
  // The mask leaves out bits 13 and 11, which are j1 and j2 and belong to the offset.
  switch (h2 & 0xD000) {
    case 0xD000:  // BL
      r.Kind = TRefKind::Call;
      r.To = to(SignExtend(imm25, 25));
      return true;
    case 0xC000:  // BLX to ARM code
      if (h2 & 1) return false;
      r.Kind = TRefKind::Call;
      r.Thumb = false;
      r.To = (pc & ~3ull) + static_cast<std::uint64_t>(SignExtend(imm25 & ~3u, 25));
      return true;
    case 0x9000:  // B.W
      r.To = to(SignExtend(imm25, 25));
      return true;
    case 0x8000: {  // B<cond>.W
      if (((h >> 6) & 0xF) >= 0xE) return false;
      // The conditional form takes j2 and j1 as they are, in that order, with no sign mixed in,
      // and reaches less far: 21 bits instead of 25.
      const std::uint32_t imm21 = s << 20 | j2 << 19 | j1 << 18 | (h & 0x3Fu) << 12 | (h2 & 0x7FFu) << 1;
      r.To = to(SignExtend(imm21, 21));
      return true;
    }
    default:
      return false;
  }
}

// The table and the exports are owned by the scan, but the image is kept by reference and must
// outlive it.
TCodeScan::TCodeScan(const TBinFile& image, std::vector<TFunctionEntry> table, std::vector<TExport> exports, TKeep keep)
    : image_(image), table_(std::move(table)), exports_(std::move(exports)), keep_(keep) {
  start_ = image.CodeStart();
  words_ = image.MappedView ? image.MappedCodeWords() : 0;
  // With no mapped view or no code words the scan is finished before it starts, and Step returns
  // true at once.
  done_ = words_ == 0;
  mixed_ = image.IsInterworking() || image.IsThumb2();
  // Images with Thumb code get their bit sets in FinishMixed instead, since a later Thumb range
  // may still disprove references read as ARM.
  if (keep_ == TKeep::Marks && !mixed_) {
    callBits_ = TBitSet(words_);
    literalBits_ = TBitSet(words_);
  }
  // An ARM image's calls are read in ARM code only: not in the table's Thumb functions.
  armCode_ = image.PEHeader.FileHeader.Machine != kMachineArmNt;
  for (const TFunctionEntry& e : table_)
    if (e.Thumb) thumb_.emplace_back(e.Start, e.Start + e.Length);
  std::sort(thumb_.begin(), thumb_.end());
  // What follows prepares StepMixed alone; a pure ARM image needs just the sorted Thumb ranges to
  // skip.
  if (!mixed_) return;

  set_ = image.IsThumb2() ? disasm::TThumbSet::Thumb2 : disasm::TThumbSet::Thumb;
  code_ = image.MappedView ? image.MappedView + image.CodeOffset : nullptr;
  const std::uint64_t end = start_ + 4ull * words_;
  const auto inCode = [&](std::uint64_t a) { return a >= start_ && a < end; };
  if (!armCode_) {
    thumb_.assign(1, {start_, end});
  } else {
    // The table's ranges inside the code, on halfwords.
    const auto half = [&](std::uint64_t a) { return start_ + ((std::clamp(a, start_, end) - start_) & ~1ull); };
    // Clamping turns a range outside the section into an empty one, which the next line drops.
    // Even offsets keep the walk on halfword boundaries.
    for (auto& r : thumb_) r = {half(r.first), half(r.second)};
    std::erase_if(thumb_, [](const TRange& r) { return r.first >= r.second; });
    Merge(thumb_);
  }
  for (const TFunctionEntry& e : table_) {
    if (!inCode(e.Start)) continue;
    // Holds ARM and Thumb entries alike: Discover makes no new Thumb range at an address that a
    // table entry already covers.
    tableRanges_.emplace_back(e.Start, std::min(end, e.Start + e.Length));
    starts_.push_back(e.Start);
  }
  Merge(tableRanges_);
  // The entry point and exports; on 01C2 an odd one is Thumb code.
  std::vector<std::uint64_t> named;
  named.push_back(image.PEHeader.OptionalHeader.AddressOfEntryPoint
                      ? std::uint64_t{image.ImageBase()} + image.PEHeader.OptionalHeader.AddressOfEntryPoint
                      : 0);
  for (const TExport& x : exports_)
    if (!x.Forwarded) named.push_back(std::uint64_t{image.ImageBase()} + x.Rva);
  for (std::uint64_t a : named) {
    if (!inCode(a & ~1ull)) continue;
    starts_.push_back(a & ~1ull);
    // An odd address asks for Thumb code. It becomes a candidate with FromThumb set, so that
    // Discover does not test From, which is 0 here and names no instruction.
    if (!(a & 1) || !armCode_) continue;
    TCodeRef c;
    c.Kind = TRefKind::Jump;
    c.To = a & ~1ull;
    c.Thumb = c.FromThumb = true;  // from no code: nothing to doubt
    candidates_.push_back(c);
  }
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
  thumbData_ = TBitSet(words_);
  // Walks are taken from the back, so pushing in reverse reads the lowest range first. They hold
  // offsets in the section, while thumb_ holds addresses.
  for (auto it = thumb_.rbegin(); it != thumb_.rend(); ++it)
    walks_.emplace_back(it->first - start_, it->second - start_);
  phase_ = armCode_ ? 0 : 1;
}

bool TCodeScan::InThumb(std::uint64_t a) const {
  if (!armCode_) return a >= start_ && a < start_ + 4ull * words_;
  return !thumb_.empty() && InRanges(thumb_, a);
}

bool TCodeScan::Step(std::uint32_t count) {
  if (done_) return true;
  if (mixed_) return StepMixed(count);
  // The sum is made in 64 bits, so a large count cannot wrap past the end.
  const std::uint32_t stop = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{next_} + count, words_));
  const auto inThumb = [&](std::uint64_t a) {
    auto it = std::upper_bound(thumb_.begin(), thumb_.end(), std::make_pair(a, ~std::uint64_t{0}));
    return it != thumb_.begin() && a < std::prev(it)->second;
  };
  for (std::uint32_t i = next_; i < stop; ++i) {
    const std::uint32_t w = image_.CodeWord(i);
    // BL: condition other than 1111, bits 27..24 1011, a signed word offset from the address plus 8.
    const bool call = (w >> 28) != 0xF && ((w >> 24) & 0xF) == 0xB;
    // LDR Rd, [R15, #+/-n]: a word of its own.
    const bool load = (w & 0x0F7F0000u) == 0x051F0000u && (w >> 28) != 0xF;
    if (!call && !load) continue;
    if (!thumb_.empty() && inThumb(start_ + 4ull * i)) continue;
    if (call) {
      // Counts in words: 2 stands for the 8 bytes PC is ahead. At word 10 a field of 0xFFFFFE
      // gives 10 + 2 - 2 = 10.
      const std::int64_t target = std::int64_t{i} + 2 + (static_cast<std::int32_t>(w << 8) >> 8);
      if (target < 0 || target >= words_) continue;
      if (keep_ == TKeep::Marks)
        callBits_.Set(static_cast<std::uint64_t>(target));
      else
        calls_.push_back(static_cast<std::uint32_t>(target));
    } else {
      std::uint64_t literal = 0;
      unsigned rd = 0;
      disasm::PcRelativeLoad(w, start_ + 4ull * i, literal, rd);
      if (literal < start_ || literal >= start_ + 4ull * words_ || (literal - start_) % 4 != 0) continue;
      const std::uint64_t at = (literal - start_) / 4;
      if (keep_ == TKeep::Marks)
        literalBits_.Set(at);
      else
        literals_.push_back(static_cast<std::uint32_t>(at));
    }
  }
  next_ = stop;
  done_ = next_ >= words_;
  // Functions and Literals rely on sorted lists, which exist only from this last step on.
  if (done_) {
    SortIndices(calls_);
    SortIndices(literals_);
  }
  return done_;
}

void TCodeScan::AddRef(const TCodeRef& r) {
  // Marks has no use for plain branches, and they would only make refs_ grow.
  if (r.Kind == TRefKind::Branch && keep_ == TKeep::Marks) return;
  refs_.push_back(r);
  // Literals lie ahead of the loads that read them, so marking the word now lets WalkThumb step
  // over it when it gets there, instead of decoding data.
  if (r.Kind == TRefKind::Load && r.FromThumb && r.To >= start_ && (r.To - start_) % 4 == 0)
    thumbData_.Set((r.To - start_) / 4);
  if (r.Kind != TRefKind::Call && r.Kind != TRefKind::Jump) return;
  // An all-Thumb image needs no candidates, because its single range already covers everything.
  if (r.Thumb && armCode_) candidates_.push_back(r);
  // Targets called from Thumb code wait here until Discover merges them into trusted_, where they
  // bound later ranges.
  if (r.FromThumb) trustedNew_.push_back(r.To);
}

void TCodeScan::ScanArmWord(std::uint32_t i, std::uint32_t w) {
  TCodeRef r;
  if (!ArmCodeRef(w, start_ + 4ull * i, true, r)) return;
  r.From = 4 * i;
  AddRef(r);
  if (r.Kind != TRefKind::Load || r.To < start_ || r.To >= start_ + 4ull * words_ || (r.To - start_) % 4) return;
  // A jump through the register: LDR PC itself, or the next BX or BLX of Rd.
  bool jump = r.Rd == 15;
  // Looks ahead without moving the scan; these words are still read in their own turn.
  for (std::uint32_t k = 1; !jump && k <= kJumpWindow && i + k < words_; ++k) {
    const std::uint32_t n = image_.CodeWord(i + k);
    // Bit 5 is left out of the mask, so both BX (0x012FFF1x) and BLX (0x012FFF3x) match. The first
    // one found ends the search, whichever register it uses.
    if ((n & 0x0FFFFFD0u) == 0x012FFF10u) {
      jump = (n & 0xF) == r.Rd;
      break;
    }
    if (ArmMayWrite(n, r.Rd)) break;
  }
  if (!jump) return;
  const std::uint32_t value = image_.CodeWord(static_cast<std::uint32_t>((r.To - start_) / 4));
  TCodeRef j;
  j.Kind = TRefKind::Jump;
  j.From = r.From;
  // The literal's low bit selects the instruction set: 0x12345 is Thumb code at 0x12344. The load
  // and the jump are recorded as two references from the same offset.
  j.To = value & ~1u;
  j.Thumb = value & 1;
  AddRef(j);
}

bool TCodeScan::WalkThumb(std::uint64_t& budget) {
  const TRange range = walks_.back();
  // walk_ and walking_ outlive the call, so a walk cut short by the budget goes on at the same
  // instruction.
  if (!walking_) {
    walk_ = range.first;
    walking_ = true;
  }
  const std::uint64_t end = range.second;
  const std::uint64_t codeEnd = 4ull * words_;
  const auto length = [&](std::uint64_t off, std::uint16_t& h, std::uint16_t& h2) -> std::size_t {
    // The lambda never looks beyond the range: a halfword with fewer than four bytes left counts
    // as a two-byte instruction, with 0 for its second half.
    h = Half(off);
    h2 = off + 4 <= end ? Half(off + 2) : 0;
    return off + 4 <= end ? disasm::ThumbLength(h, h2, set_) : 2;
  };
  // A literal pool is known from the loads before it (as with the compilers'
  // Thumb code); one that only a later LDR.W reads is read as instructions.
  while (walk_ + 2 <= end) {
    if (budget == 0) return false;
    --budget;
    const std::uint64_t off = walk_;
    // A literal pool: the rows of the listing step over it too.
    if (off % 4 == 0 && off + 4 <= end && thumbData_.Test(off / 4)) {
      walk_ += 4;
      continue;
    }
    std::uint16_t h = 0, h2 = 0;
    const std::size_t size = length(off, h, h2);
    // Moves on before any of the continues below, and leaves walk_ at the instruction where the
    // search for a BX begins.
    walk_ += size;
    TCodeRef r;
    if (!ThumbCodeRef(h, h2, size, start_ + off, set_, r)) continue;
    r.From = static_cast<std::uint32_t>(off);
    AddRef(r);
    if (r.Kind != TRefKind::Load || r.To < start_ || r.To - start_ + 4 > codeEnd || (r.To - start_) % 4) continue;
    bool jump = r.Rd == 15;
    std::uint64_t p = walk_;
    for (int k = 0; !jump && k < kJumpWindow && p + 2 <= end; ++k) {
      std::uint16_t n = 0, n2 = 0;
      const std::size_t len = length(p, n, n2);
      if (len == 2 && (n & 0xFF07) == 0x4700) {  // BX Rm, BLX Rm
        jump = ((n >> 3) & 0xF) == r.Rd;
        break;
      }
      // Any 32-bit instruction ends the search, since ThumbMayWrite can judge 16-bit ones alone.
      if (len != 2 || ThumbMayWrite(n, r.Rd)) break;
      p += len;
    }
    if (!jump) continue;
    const std::uint32_t value = image_.CodeWord(static_cast<std::uint32_t>((r.To - start_) / 4));
    TCodeRef j;
    j.Kind = TRefKind::Jump;
    j.From = r.From;
    j.FromThumb = true;
    j.To = value & ~1u;
    j.Thumb = value & 1;
    AddRef(j);
  }
  walks_.pop_back();
  walking_ = false;
  return true;
}

bool TCodeScan::StepMixed(std::uint32_t count) {
  if (phase_ == 0) {
    const std::uint32_t stop =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{next_} + count, words_));
    for (std::uint32_t i = next_; i < stop; ++i) {
      // thumb_ does not change during this phase, so armRange_ only moves forward and the pass
      // stays linear.
      const std::uint64_t a = start_ + 4ull * i;
      while (armRange_ < thumb_.size() && thumb_[armRange_].second <= a) ++armRange_;
      // A word that the table's Thumb code meets is no ARM word.
      if (armRange_ < thumb_.size() && thumb_[armRange_].first < a + 4) continue;
      const std::uint32_t w = image_.CodeWord(i);
      // B, BL, BLX imm; LDR Rd, [R15, #+/-n].
      if ((w & 0x0E000000u) == 0x0A000000u || (w & 0x0F7F0000u) == 0x051F0000u) ScanArmWord(i, w);
    }
    next_ = stop;
    if (next_ < words_) return false;
    phase_ = 1;
    return false;
  }
  // Pending walks come first, because the calls they find add candidates and starts that Discover
  // needs to place the next ranges. Each instruction, pool word and candidate costs one unit.
  std::uint64_t budget = count;
  for (;;) {
    if (!walks_.empty()) {
      if (!WalkThumb(budget)) return false;
      continue;
    }
    if (budget == 0) return false;
    if (!Discover(budget)) break;
  }
  FinishMixed();
  done_ = true;
  return true;
}

void TCodeScan::AddThumbRange(std::uint64_t a, std::uint64_t b) {
  // Joined with its neighbours only: the others stay apart.
  auto it = thumb_.insert(std::upper_bound(thumb_.begin(), thumb_.end(), TRange{a, b}), TRange{a, b});
  // Filling a gap joins both sides: adding [0x200,0x300) between [0x100,0x200) and [0x300,0x400)
  // first extends the lower range to 0x300, then takes in the upper one. InThumb depends on thumb_
  // staying sorted and joined.
  if (it != thumb_.begin() && std::prev(it)->second >= it->first) {
    --it;
    it->second = std::max(it->second, std::next(it)->second);
    it = std::prev(thumb_.erase(std::next(it)));
  }
  auto last = std::next(it);
  while (last != thumb_.end() && last->first <= it->second) it->second = std::max(it->second, (last++)->second);
  thumb_.erase(std::next(it), last);
}

std::uint64_t TCodeScan::NextStart(std::uint64_t t) const {
  std::uint64_t best = start_ + 4ull * words_;
  // Strictly above t, so t itself, which may be in either list, cannot end its own range; the
  // result is always greater than t.
  for (const auto* v : {&starts_, &trusted_}) {
    const auto it = std::upper_bound(v->begin(), v->end(), t);
    if (it != v->end()) best = std::min(best, *it);
  }
  // An ARM call's target, unless every call to it lies between t and it: the
  // words the range makes Thumb code, read as ARM.
  auto it = std::upper_bound(armCalls_.begin(), armCalls_.end(), ((t - start_) << 32) | 0xFFFFFFFFu);
  // The search key has all low bits set, which skips every call to t. Targets come in ascending
  // order, so the first that counts is the nearest.
  while (it != armCalls_.end() && start_ + (*it >> 32) < best) {
    const std::uint64_t e = start_ + (*it >> 32);
    bool outside = false;
    for (; it != armCalls_.end() && start_ + (*it >> 32) == e; ++it) {
      const std::uint64_t from = start_ + (*it & 0xFFFFFFFFu);
      // With t at 0x1000, a call to 0x1100 from 0x1040 proves nothing, since that word would
      // itself become Thumb code. One from 0x2000, outside the Thumb ranges, ends the range at
      // 0x1100.
      outside = outside || ((from < t || from >= e) && !InThumb(from));
    }
    if (outside) return e;
  }
  return best;
}

bool TCodeScan::Discover(std::uint64_t& budget) {
  if (!trustedNew_.empty()) {
    // Only the new targets are sorted, then merged into the sorted list; NextStart searches
    // trusted_ by bisection.
    std::sort(trustedNew_.begin(), trustedNew_.end());
    const auto mid = static_cast<std::ptrdiff_t>(trusted_.size());
    trusted_.insert(trusted_.end(), trustedNew_.begin(), trustedNew_.end());
    std::inplace_merge(trusted_.begin(), trusted_.begin() + mid, trusted_.end());
    trusted_.erase(std::unique(trusted_.begin(), trusted_.end()), trusted_.end());
    trustedNew_.clear();
  }
  const std::uint64_t end = start_ + 4ull * words_;
  // Calls from ARM words that are Thumb code after all, and code the table or another range has.
  const auto stale = [&](const TCodeRef& c) {
    return c.To < start_ || c.To >= end || (c.To & 1) || (!c.FromThumb && InThumb(start_ + c.From)) || InThumb(c.To) ||
           InRanges(tableRanges_, c.To);
  };
  while (candidate_ < candidates_.size()) {
    if (budget == 0) return true;
    --budget;
    const TCodeRef c = candidates_[candidate_];
    // Tested when its turn comes, not when it is found, because a range made for an earlier
    // candidate may cover this one by now.
    if (stale(c)) {
      ++candidate_;
      continue;
    }
    // The ARM pass is over by the time Discover runs, so refs_ already holds every ARM call and
    // one build is enough.
    if (!armCallsMade_) {
      // The ARM code's calls and jumps to ARM code, where Thumb code found
      // may end: sorted in a step of their own.
      for (const TCodeRef& r : refs_)
        if (!r.FromThumb && !r.Thumb && (r.Kind == TRefKind::Call || r.Kind == TRefKind::Jump) && r.To >= start_ &&
            r.To < end)
          armCalls_.push_back((r.To - start_) << 32 | r.From);
      std::sort(armCalls_.begin(), armCalls_.end());
      armCallsMade_ = true;
      // Ends this step. candidate_ has not moved, so the same candidate is taken up again in the
      // next one.
      budget = 0;
      return true;
    }
    ++candidate_;
    const std::uint64_t t = c.To;
    const std::uint64_t stop = NextStart(t);
    AddThumbRange(t, stop);
    // Later candidates below t must stop here. A duplicate does no harm to the bisection.
    trusted_.insert(std::upper_bound(trusted_.begin(), trusted_.end(), t), t);
    walks_.emplace_back(t - start_, stop - start_);
    found_ = true;
  }
  candidates_.clear();
  candidate_ = 0;
  // New ranges have to be walked and may yield more candidates; with none to walk, the search has
  // settled.
  return !walks_.empty();
}

void TCodeScan::FinishMixed() {
  // ARM words that Thumb ranges found later cover were read wrongly.
  if (found_)
    std::erase_if(refs_, [&](const TCodeRef& r) {
      // Any overlap with a Thumb range counts, even if only one halfword of the word is covered.
      return !r.FromThumb && MeetsRanges(thumb_, start_ + r.From, start_ + r.From + 4);
    });
  const std::uint64_t end = start_ + 4ull * words_;
  if (keep_ == TKeep::Marks) {
    callBits_ = TBitSet(2ull * words_);
    literalBits_ = TBitSet(words_);
  }
  for (const TCodeRef& r : refs_) {
    // Targets outside the section get no index, but with Counts they stay in refs_.
    if (r.To < start_ || r.To >= end) continue;
    const std::uint64_t off = r.To - start_;
    if (r.Kind == TRefKind::Load) {
      if (off % 4) continue;
      if (keep_ == TKeep::Marks)
        literalBits_.Set(off / 4);
      else
        literals_.push_back(static_cast<std::uint32_t>(off / 4));
    } else if ((r.Kind == TRefKind::Call || r.Kind == TRefKind::Jump) && off % 2 == 0) {
      if (keep_ == TKeep::Marks)
        callBits_.Set(off / 2);
      else
        (r.Kind == TRefKind::Call ? calls_ : jumps_).push_back(static_cast<std::uint32_t>(off / 2));
    }
  }
  SortIndices(calls_);
  SortIndices(jumps_);
  SortIndices(literals_);
  // The working tables are released here, so no range can be discovered after this point. thumb_
  // stays, as InThumb and ThumbRanges still need it.
  thumbData_ = TBitSet();
  armCalls_ = {};
  trusted_ = {};
  starts_ = {};
  tableRanges_ = {};
  if (keep_ == TKeep::Marks) refs_ = {};
}

std::vector<TFunction> TCodeScan::KnownFunctions() const {
  const std::uint64_t end = start_ + 4ull * words_;
  const auto inCode = [&](std::uint64_t a) { return a >= start_ && a < end; };
  std::vector<TFunction> found;
  const auto add = [&](std::uint64_t a, std::uint8_t from) -> TFunction& {
    TFunction& f = found.emplace_back();
    f.Address = a;
    f.From = from;
    return f;
  };
  for (const TFunctionEntry& e : table_) {
    if (!inCode(e.Start)) continue;
    TFunction& f = add(e.Start, kFromTable);
    f.Size = e.Length;
    f.Thumb = e.Thumb;
  }
  const std::uint32_t entryRva = image_.PEHeader.OptionalHeader.AddressOfEntryPoint;
  const std::uint64_t entry = (std::uint64_t{image_.ImageBase()} + entryRva) & ~1ull;
  if (entryRva != 0 && inCode(entry)) add(entry, kFromEntry);
  for (const TExport& x : exports_) {
    const std::uint64_t a = (std::uint64_t{image_.ImageBase()} + x.Rva) & ~1ull;
    if (x.Forwarded || !inCode(a)) continue;
    add(a, kFromExport).Name = x.Name;
  }
  // One address may appear several times. The stable order keeps table, entry point, exports, so
  // among several exports of an address the first one's name wins in Functions.
  std::stable_sort(found.begin(), found.end(),
                   [](const TFunction& a, const TFunction& b) { return a.Address < b.Address; });
  return found;
}

std::vector<TFunction> TCodeScan::Functions() const {
  const std::uint64_t end = start_ + 4ull * words_;
  std::vector<TFunction> found = KnownFunctions();
  // One function an address: what each source says, merged.
  std::vector<TFunction> out;
  out.reserve(found.size() + calls_.size() / 4);
  const auto merge = [&](TFunction&& f) {
    // Compares with the last entry alone, so functions must arrive in ascending address order.
    if (out.empty() || out.back().Address != f.Address) {
      out.push_back(std::move(f));
      return;
    }
    TFunction& g = out.back();
    g.From |= f.From;
    g.Callers += f.Callers;
    if (f.From & kFromTable) {
      g.Size = f.Size;
      g.Thumb = f.Thumb;
    }
    if (g.Name.empty()) g.Name = std::move(f.Name);
  };
  // The code's starts: calls and jumps with their number.
  const unsigned shift = mixed_ ? 1 : 2;
  std::vector<TFunction> code;
  code.reserve(calls_.size() / 4 + jumps_.size());
  for (std::size_t i = 0, j = 0; i < calls_.size() || j < jumps_.size();) {
    // On equal indices the call goes first, and the jump follows directly, so that merge joins the
    // two and adds up their callers.
    const bool call = j >= jumps_.size() || (i < calls_.size() && calls_[i] <= jumps_[j]);
    const std::vector<std::uint32_t>& v = call ? calls_ : jumps_;
    std::size_t& at = call ? i : j;
    std::size_t next = at;
    while (next < v.size() && v[next] == v[at]) ++next;
    TFunction f;
    f.Address = start_ + (std::uint64_t{v[at]} << shift);
    f.From = call ? kFromCall : kFromJump;
    // A run of equal indices is one target: calls_ of 4, 4, 7 with shift 2 gives start_ + 16 with
    // two callers and start_ + 28 with one.
    f.Callers = static_cast<std::uint32_t>(next - at);
    code.push_back(std::move(f));
    at = next;
  }
  std::size_t k = 0;
  for (TFunction& f : code) {
    while (k < found.size() && found[k].Address <= f.Address) merge(std::move(found[k++]));
    merge(std::move(f));
  }
  while (k < found.size()) merge(std::move(found[k++]));
  for (std::size_t i = 0; i < out.size(); ++i) {
    TFunction& f = out[i];
    // The table's own flag stands; for other starts the finished ranges decide.
    if (mixed_ && !(f.From & kFromTable)) f.Thumb = InThumb(f.Address);
    // Replaces an export's name if the entry point is exported too.
    if (f.From & kFromEntry) f.Name = "start";
    if (f.Name.empty()) f.Name = DefaultFunctionName(f.Address);
    if (f.Size == 0) {
      // Also serves table entries of length 0. Starts at 0x1000 and 0x1040 give the first a size
      // of 0x40; the last function runs to the section's end.
      const std::uint64_t next = i + 1 < out.size() ? out[i + 1].Address : end;
      f.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(next - f.Address, 0xFFFFFFFFu));
    }
  }
  return out;
}

std::vector<std::uint64_t> TCodeScan::Literals() const {
  std::vector<std::uint64_t> out;
  out.reserve(literals_.size());
  // The list is sorted with duplicates kept, so comparing with the last address is enough to list
  // each once.
  for (std::uint32_t i : literals_)
    if (out.empty() || out.back() != start_ + 4ull * i) out.push_back(start_ + 4ull * i);
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> TCodeScan::LiteralLoads() const {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  // Equal neighbours add to one count: indices 3, 3, 8 give two loads of the first literal and one
  // of the second.
  for (std::uint32_t i : literals_) {
    const std::uint64_t a = start_ + 4ull * i;
    if (!out.empty() && out.back().first == a)
      ++out.back().second;
    else
      out.emplace_back(a, 1);
  }
  return out;
}

std::vector<TFunction> FindFunctions(const TBinFile& image, const std::vector<TFunctionEntry>& table,
                                     const std::vector<TExport>& exports) {
  TCodeScan scan(image, table, exports);
  while (!scan.Step(1u << 20)) {
  }
  return scan.Functions();
}
