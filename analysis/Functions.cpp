#include "analysis/Functions.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "base/TextConv.h"
#include "pe/BinFile.h"

std::string DefaultFunctionName(std::uint64_t address) { return "sub_" + conv::IntToHex(address, 8); }

std::vector<TFunction> FindFunctions(const TBinFile& image, const std::vector<TFunctionEntry>& table,
                                     const std::vector<TExport>& exports) {
  const std::uint64_t start = image.CodeStart();
  const std::uint32_t words = image.MappedCodeWords();
  const std::uint64_t end = start + 4ull * words;
  const auto inCode = [&](std::uint64_t a) { return a >= start && a < end; };
  std::map<std::uint64_t, TFunction> found;
  const auto at = [&](std::uint64_t a) -> TFunction& {
    TFunction& f = found[a];
    f.Address = a;
    return f;
  };
  for (const TFunctionEntry& e : table) {
    if (!inCode(e.Start)) continue;
    TFunction& f = at(e.Start);
    f.From |= kFromTable;
    f.Size = e.Length;
    f.Thumb = e.Thumb;
  }
  const std::uint64_t entry = std::uint64_t{image.ImageBase()} + image.PEHeader.OptionalHeader.AddressOfEntryPoint;
  if (image.PEHeader.OptionalHeader.AddressOfEntryPoint != 0 && inCode(entry & ~1ull)) {
    at(entry & ~1ull).From |= kFromEntry;
  }
  for (const TExport& x : exports) {
    const std::uint64_t a = (std::uint64_t{image.ImageBase()} + x.Rva) & ~1ull;
    if (x.Forwarded || !inCode(a)) continue;
    TFunction& f = at(a);
    f.From |= kFromExport;
    if (f.Name.empty() && !x.Name.empty()) f.Name = x.Name;
  }
  // BL: condition other than 1111, bits 27..24 1011; the target is the
  // word's address plus 8 plus the signed 24-bit word offset. ARM code only:
  // not in an ARMv7 image (Thumb-2 throughout), nor in the table's Thumb functions.
  constexpr std::uint16_t kMachineArmNt = 0x01C4;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb;
  for (const TFunctionEntry& e : table)
    if (e.Thumb) thumb.emplace_back(e.Start, e.Start + e.Length);
  std::sort(thumb.begin(), thumb.end());
  const auto inThumb = [&](std::uint64_t a) {
    auto it = std::upper_bound(thumb.begin(), thumb.end(), std::make_pair(a, ~std::uint64_t{0}));
    return it != thumb.begin() && a < std::prev(it)->second;
  };
  const bool armCode = image.PEHeader.FileHeader.Machine != kMachineArmNt;
  for (std::uint32_t i = 0; armCode && i < words; ++i) {
    if (!thumb.empty() && inThumb(start + 4ull * i)) continue;
    const std::uint32_t w = image.CodeWord(i);
    if ((w >> 28) == 0xF || ((w >> 24) & 0xF) != 0xB) continue;
    const std::int32_t offset = static_cast<std::int32_t>(w << 8) >> 6;
    const std::uint64_t target = start + 4ull * i + 8 + static_cast<std::int64_t>(offset);
    if (!inCode(target)) continue;
    TFunction& f = at(target);
    f.From |= kFromCall;
    ++f.Callers;
  }
  std::vector<TFunction> out;
  out.reserve(found.size());
  for (auto& [address, f] : found) out.push_back(std::move(f));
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
