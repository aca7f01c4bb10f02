/*
 * Gives imports readable labels, using a table of names for those that carry only an ordinal. The
 * table files are parsed line by line into one map keyed by DLL name and ordinal, and ImportLabel
 * asks that map when an import comes by number. Loading and lookup both normalize the DLL name
 * through Key, so a change there affects both sides alike.
 */
#include "pe/OrdinalNames.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Escape.h"
#include "base/TextConv.h"
#include "platform/ProgramPath.h"

std::string TOrdinalNames::Key(std::string_view dll) {
  // "coredll.dll" and "COREDLL" both become "COREDLL"; a name that is nothing but ".dll" keeps it,
  // so the key is not left empty.
  std::string key = conv::UpperAscii(conv::Trim(dll));
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0) key.resize(key.size() - 4);
  return key;
}

std::size_t TOrdinalNames::LoadTable(std::string_view dll, std::string_view text) {
  const std::string key = Key(dll);
  std::size_t taken = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) continue;
    std::uint32_t ordinal = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + tab, ordinal);
    // The number must fill everything before the tab: "12x" and a value beyond 32 bits are both
    // passed over.
    if (ec != std::errc() || end != line.data() + tab) continue;
    // A later line for the same ordinal replaces the earlier name, yet both are counted.
    names_[{key, ordinal}] = std::string(line.substr(tab + 1));
    ++taken;
  }
  return taken;
}

bool TOrdinalNames::LoadFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  // With an error code a missing folder ends the loop instead of throwing, and the result stays
  // false.
  std::error_code ec;
  bool any = false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".tsv" || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) continue;
    // LoadTable stands left of the || so that it still runs once an earlier file has set any.
    any = LoadTable(it->path().stem().string(), text.str()) > 0 || any;
  }
  return any;
}

const std::string* TOrdinalNames::Find(std::string_view dll, std::uint32_t ordinal) const {
  const auto it = names_.find(std::make_pair(Key(dll), ordinal));
  return it == names_.end() ? nullptr : &it->second;
}

std::string OrdinalsFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = programFolder.empty() ? fs::path(".") : fs::path(programFolder);
  std::error_code ec;
  if (fs::is_directory(folder / "ordinals", ec)) return (folder / "ordinals").string();
  // An installation keeps programs and data apart; relative, so it can be moved whole.
  return (folder / QUENFIT_DATA_FROM_BINDIR / "ordinals").lexically_normal().string();
}

const TOrdinalNames& ShippedOrdinalNames() {
  // Built on the first call and kept; tables changed on disk afterwards are not seen.
  static const TOrdinalNames names = [] {
    TOrdinalNames n;
    n.LoadFolder(OrdinalsFolder(plat::ProgramFolder()));
    return n;
  }();
  return names;
}

std::string ImportLabel(const std::string& dll, const std::string& name, bool byOrdinal) {
  if (byOrdinal) {
    std::uint32_t ordinal = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), ordinal);
    // Text that is not wholly a number skips the lookup and gets the "#" form.
    if (ec == std::errc() && end == name.data() + name.size())
      if (const std::string* known = ShippedOrdinalNames().Find(dll, ordinal))
        return conv::EscapeText(dll) + "!" + conv::EscapeText(*known);
    return conv::EscapeText(dll) + "#" + conv::EscapeText(name);
  }
  return conv::EscapeText(dll) + "!" + conv::EscapeText(name);
}
