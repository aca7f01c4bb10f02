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
      u.ByOrdinal = k < entry.ByOrdinal.size() && entry.ByOrdinal[k];
      u.Slot = slot;
      u.Label = ImportLabel(entry.DllName, entry.ImportNames[k], u.ByOrdinal);
      if (u.ByOrdinal) {
        const std::string& number = entry.ImportNames[k];
        std::from_chars(number.data(), number.data() + number.size(), u.Ordinal);
        if (const std::string* name = ShippedOrdinalNames().Find(u.Dll, u.Ordinal)) u.Name = *name;
      } else {
        u.Name = entry.ImportNames[k];
      }
      bySlot.emplace(slot, out.size());
      out.push_back(std::move(u));
    }
  }
  if (out.empty() || !image.MappedView) return out;
  const std::uint64_t start = image.CodeStart();
  const std::uint32_t words = image.MappedCodeWords();
  const auto word = [&](std::uint64_t a, std::uint32_t& w) {
    if (a < start || a - start >= 4ull * words || (a - start) % 4) return false;
    w = image.CodeWord(static_cast<std::uint32_t>((a - start) / 4));
    return true;
  };
  // Thunks, by the listing's rule; each with the literal it reads.
  std::unordered_map<std::uint64_t, std::uint64_t> thunkLiteral;
  for (std::uint32_t i = 0; i + 1 < words; ++i) {
    std::uint64_t literal = 0;
    std::uint32_t slot = 0;
    const std::uint64_t at = start + 4ull * i;
    if (!disasm::ThunkLiteral(image.CodeWord(i), image.CodeWord(i + 1), at, literal) || !word(literal, slot)) continue;
    const auto it = bySlot.find(slot);
    if (it == bySlot.end() || out[it->second].Thunk != 0) continue;
    out[it->second].Thunk = at;
    thunkLiteral.emplace(at, literal);
  }
  std::unordered_map<std::uint64_t, std::size_t> byThunk;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i].Thunk) byThunk.emplace(out[i].Thunk, i);
  for (const TFunction& f : scan.Functions()) {
    const auto it = byThunk.find(f.Address);
    if (it != byThunk.end()) out[it->second].Callers += f.Callers;
  }
  // Loads of a literal that holds a slot's address, except the thunks' own.
  for (const auto& [literal, loads] : scan.LiteralLoads()) {
    std::uint32_t value = 0;
    if (!word(literal, value)) continue;
    const auto it = bySlot.find(value);
    if (it == bySlot.end()) continue;
    TImportUse& u = out[it->second];
    const bool own = u.Thunk != 0 && literal == thunkLiteral[u.Thunk];
    u.Callers += own ? loads - 1 : loads;
  }
  return out;
}
