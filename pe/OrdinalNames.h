// The names of functions that DLLs export by ordinal only, from tables that
// ship with the program: one "DLL.tsv" file a DLL, "ordinal<TAB>name" lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class TOrdinalNames;

// The tables that ship with the program, read once, from the "ordinals" folder
// beside the program or in the installation's data folder; empty when neither
// has one.
const TOrdinalNames& ShippedOrdinalNames();
// Where those tables are for a program in programFolder.
std::string OrdinalsFolder(const std::string& programFolder);

// The name an import goes by in the listing: "DLL!Name"; for one by ordinal
// (number the ordinal's decimal text) "DLL!Name" when a shipped table names
// it, else "DLL#number". Escaped: a name from the file never brings a control
// character into a listing.
std::string ImportLabel(const std::string& dll, const std::string& name, bool byOrdinal);

class TOrdinalNames {
 public:
  // Reads every table of the folder; false when none could be read.
  bool LoadFolder(const std::string& folder);
  // Reads one table's text for dll; lines that are not "number<TAB>name" are
  // passed over (a heading among them). Gives the number of names taken.
  std::size_t LoadTable(std::string_view dll, std::string_view text);
  // The name of dll's export `ordinal`; dll in any case, with or without
  // ".dll". nullptr when no table names it.
  const std::string* Find(std::string_view dll, std::uint32_t ordinal) const;
  bool Empty() const { return names_.empty(); }

 private:
  static std::string Key(std::string_view dll);
  std::map<std::pair<std::string, std::uint32_t>, std::string, std::less<>> names_;
};
