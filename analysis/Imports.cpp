/*
 * Builds one flat list of an image's imports in passes that share two index maps. The first pass
 * makes an entry for each import and indexes it by slot address; the next two look for ARM thunks
 * word by word and for Thumb thunks at function starts. The last two add up the callers, from
 * functions that start at a known thunk and from literals holding a slot's address. The counting
 * has to come last, because it needs the thunks' addresses and the number of loads the thunks make
 * themselves.
 */
#include "analysis/Imports.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "analysis/Functions.h"
#include "arm/DecodeContext.h"
#include "pe/BinFile.h"
#include "pe/OrdinalNames.h"

std::vector<TImportUse> ListImports(const TBinFile& image, const TCodeScan& scan) {
  std::vector<TImportUse> out;
  std::unordered_map<std::uint64_t, std::size_t> bySlot;
  const std::size_t dlls = std::min(image.ImportTables.size(), image.Imports.size());
  for (std::size_t i = 0; i < dlls; ++i) {
    const TImportEntry& entry = image.Imports[i];
    for (std::size_t k = 0; k < entry.ImportNames.size(); ++k) {
      const std::uint64_t slot = image.ImportSlot(i, k);
      TImportUse u;
      u.Dll = entry.DllName;
      // ByOrdinal may be shorter than ImportNames; an import without a flag counts as one by name.
      u.ByOrdinal = k < entry.ByOrdinal.size() && entry.ByOrdinal[k];
      u.Slot = slot;
      u.Label = ImportLabel(entry.DllName, entry.ImportNames[k], u.ByOrdinal);
      if (u.ByOrdinal) {
        const std::string& number = entry.ImportNames[k];
        // If the text does not parse as a number, from_chars leaves Ordinal at its initial 0.
        std::from_chars(number.data(), number.data() + number.size(), u.Ordinal);
        if (const std::string* name = ShippedOrdinalNames().Find(u.Dll, u.Ordinal)) u.Name = *name;
      } else {
        u.Name = entry.ImportNames[k];
      }
      // Taken before the push, out.size() is the index of this entry. An index stays valid while
      // out grows, where a pointer would not; for a repeated slot address emplace keeps the first
      // entry.
      bySlot.emplace(slot, out.size());
      out.push_back(std::move(u));
    }
  }
  if (out.empty() || !image.MappedView) return out;
  const std::uint64_t start = image.CodeStart();
  const std::uint32_t words = image.MappedCodeWords();
  const auto word = [&](std::uint64_t a, std::uint32_t& w) {
    // The lower bound is tested first because the unsigned difference would wrap. With start
    // 0x11000 and 0x400 words, 0x11FFC is word 0x3FF and 0x12000 is refused.
    if (a < start || a - start >= 4ull * words || (a - start) % 4) return false;
    w = image.CodeWord(static_cast<std::uint32_t>((a - start) / 4));
    return true;
  };
  // Thunks, by the listing's rule (and with interworking its interworking
  // form); each with the literal it reads. ARM words only.
  const bool interworking = image.IsInterworking();
  std::unordered_map<std::uint64_t, std::size_t> byThunk;
  std::unordered_map<std::uint64_t, std::uint32_t> ownLoads;  // literal: the thunks' loads of it
  for (std::uint32_t i = 0; i + 1 < words; ++i) {
    std::uint64_t literal = 0;
    std::uint32_t slot = 0;
    const std::uint64_t at = start + 4ull * i;
    const std::uint32_t load = image.CodeWord(i), next = image.CodeWord(i + 1);
    const bool thunk = disasm::ThunkLiteral(load, next, at, literal) ||
                       (interworking && i + 2 < words &&
                        disasm::InterworkingThunkLiteral(load, next, image.CodeWord(i + 2), at, literal));
    if (!thunk || !word(literal, slot)) continue;
    const auto it = bySlot.find(slot);
    if (it == bySlot.end() || out[it->second].Thunk != 0) continue;
    if (scan.HalfwordMarks() &&
        (scan.InThumb(at) || scan.InThumb(at + 2) || scan.InThumb(at + 4) || scan.InThumb(at + 6)))
      continue;
    out[it->second].Thunk = at;
    byThunk.emplace(at, it->second);
    // An ARM and a Thumb thunk can read the same literal; the count is then 2, and both loads are
    // taken off below.
    ++ownLoads[literal];
  }
  const std::vector<TFunction> functions = scan.Functions();
  // Thumb thunks (LDR Rx, [PC, #n] ; LDR Rx, [Rx] ; BX Rx) where Thumb code
  // calls: the first of each import; the table shows the ARM one where both are.
  if (scan.HalfwordMarks()) {
    // Kept apart from Thunk, which the ARM pass may have set already: the Thumb thunk must still
    // enter byThunk for its callers to count.
    std::vector<bool> thumbThunk(out.size(), false);
    const std::uint8_t* code = image.MappedView + image.CodeOffset;
    for (const TFunction& f : functions) {
      // The three halfwords take 6 bytes: with 4 words of code, offset 10 still fits and 12 does
      // not.
      if (!f.Thumb || f.Address < start || f.Address - start + 6 > 4ull * words) continue;
      const std::uint8_t* p = code + (f.Address - start);
      const auto half = [&](int k) { return static_cast<std::uint16_t>(p[2 * k] | p[2 * k + 1] << 8); };
      std::uint64_t literal = 0;
      std::uint32_t slot = 0;
      if (!disasm::ThumbThunkLiteral(half(0), half(1), half(2), f.Address, literal) || !word(literal, slot)) continue;
      const auto it = bySlot.find(slot);
      if (it == bySlot.end() || thumbThunk[it->second]) continue;
      thumbThunk[it->second] = true;
      if (out[it->second].Thunk == 0) out[it->second].Thunk = f.Address;
      byThunk.emplace(f.Address, it->second);
      ++ownLoads[literal];
    }
  }
  for (const TFunction& f : functions) {
    const auto it = byThunk.find(f.Address);
    if (it != byThunk.end()) out[it->second].Callers += f.Callers;
  }
  // Loads of a literal that holds a slot's address, except the thunks' own.
  for (const auto& [literal, loads] : scan.LiteralLoads()) {
    std::uint32_t value = 0;
    if (!word(literal, value)) continue;
    const auto it = bySlot.find(value);
    if (it == bySlot.end()) continue;
    const auto own = ownLoads.find(literal);
    // The minimum keeps the unsigned subtraction from wrapping: 3 loads with 1 own add 2, 1 load
    // with 2 own adds 0.
    out[it->second].Callers += loads - (own == ownLoads.end() ? 0 : std::min(loads, own->second));
  }
  return out;
}
