#include "analysis/Functions.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "arm/DecodeContext.h"
#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {

constexpr std::uint16_t kMachineArmNt = 0x01C4;

// Two passes of a radix sort: a comparison sort of hundreds of thousands of
// calls would take longer than the scan that found them.
void SortIndices(std::vector<std::uint32_t>& v) {
  std::vector<std::uint32_t> tmp(v.size());
  for (int shift = 0; shift < 32; shift += 16) {
    std::vector<std::uint32_t> count(65537, 0);
    for (std::uint32_t c : v) ++count[((c >> shift) & 0xFFFF) + 1];
    for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    for (std::uint32_t c : v) tmp[count[(c >> shift) & 0xFFFF]++] = c;
    v.swap(tmp);
  }
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> TCodeScan::ThumbRanges() const {
  if (!armCode_) return words_ ? decltype(thumb_){{start_, start_ + 4ull * words_}} : decltype(thumb_){};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& r : thumb_) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

std::string DefaultFunctionName(std::uint64_t address) { return "sub_" + conv::IntToHex(address, 5); }

TCodeScan::TCodeScan(const TBinFile& image, std::vector<TFunctionEntry> table, std::vector<TExport> exports, TKeep keep)
    : image_(image), table_(std::move(table)), exports_(std::move(exports)), keep_(keep) {
  start_ = image.CodeStart();
  words_ = image.MappedView ? image.MappedCodeWords() : 0;
  if (keep_ == TKeep::Marks) {
    callBits_ = TBitSet(words_);
    literalBits_ = TBitSet(words_);
  }
  // Calls are read in ARM code only: not in an ARMv7 image (Thumb-2
  // throughout), nor in the table's Thumb functions.
  armCode_ = image.PEHeader.FileHeader.Machine != kMachineArmNt;
  for (const TFunctionEntry& e : table_)
    if (e.Thumb) thumb_.emplace_back(e.Start, e.Start + e.Length);
  std::sort(thumb_.begin(), thumb_.end());
}

bool TCodeScan::Step(std::uint32_t count) {
  const std::uint32_t stop = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{next_} + count, words_));
  const auto inThumb = [&](std::uint64_t a) {
    auto it = std::upper_bound(thumb_.begin(), thumb_.end(), std::make_pair(a, ~std::uint64_t{0}));
    return it != thumb_.begin() && a < std::prev(it)->second;
  };
  for (std::uint32_t i = next_; armCode_ && i < stop; ++i) {
    const std::uint32_t w = image_.CodeWord(i);
    // BL: condition other than 1111, bits 27..24 1011, a signed word offset from the address plus 8.
    const bool call = (w >> 28) != 0xF && ((w >> 24) & 0xF) == 0xB;
    // LDR Rd, [R15, #+/-n]: a word of its own.
    const bool load = (w & 0x0F7F0000u) == 0x051F0000u && (w >> 28) != 0xF;
    if (!call && !load) continue;
    if (!thumb_.empty() && inThumb(start_ + 4ull * i)) continue;
    if (call) {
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
  next_ = armCode_ ? stop : words_;
  if (Done()) {
    SortIndices(calls_);
    SortIndices(literals_);
  }
  return Done();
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
  std::size_t k = 0;
  for (std::size_t i = 0; i < calls_.size();) {
    std::size_t j = i;
    while (j < calls_.size() && calls_[j] == calls_[i]) ++j;
    const std::uint64_t address = start_ + 4ull * calls_[i];
    while (k < found.size() && found[k].Address <= address) merge(std::move(found[k++]));
    TFunction f;
    f.Address = address;
    f.From = kFromCall;
    f.Callers = static_cast<std::uint32_t>(j - i);
    merge(std::move(f));
    i = j;
  }
  while (k < found.size()) merge(std::move(found[k++]));
  for (std::size_t i = 0; i < out.size(); ++i) {
    TFunction& f = out[i];
    if (f.From & kFromEntry) f.Name = "start";
    if (f.Name.empty()) f.Name = DefaultFunctionName(f.Address);
    if (f.Size == 0) {
      const std::uint64_t next = i + 1 < out.size() ? out[i + 1].Address : end;
      f.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(next - f.Address, 0xFFFFFFFFu));
    }
  }
  return out;
}

std::vector<std::uint64_t> TCodeScan::Literals() const {
  std::vector<std::uint64_t> out;
  out.reserve(literals_.size());
  for (std::uint32_t i : literals_)
    if (out.empty() || out.back() != start_ + 4ull * i) out.push_back(start_ + 4ull * i);
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> TCodeScan::LiteralLoads() const {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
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
