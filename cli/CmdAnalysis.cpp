// functions FILE, strings FILE, imports FILE: what the program is made of, as
// the analysis finds it, in text, TSV or JSON.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "analysis/Functions.h"
#include "analysis/Imports.h"
#include "analysis/Strings.h"
#include "base/Escape.h"
#include "base/TextConv.h"
#include "cli/CliSupport.h"
#include "cli/RowOutput.h"
#include "pe/Directories.h"

namespace {

// What a command reads of a file: its image, opened as the header commands open it.
struct TAnalysedFile {
  // Declared before Frm, which is constructed with a reference to it and must be destroyed first.
  TCliWindow Win;
  TfrmMain Frm;
  bool Ok = false;
  explicit TAnalysedFile(const std::string& file) : Win(file), Frm(Win) {
    // Has to be set before the open: the window then drops the message that the file is not ARM.
    Win.ListingWanted = false;
    Frm.FormCreate();
    // False means the failure was already reported, so callers only turn it into an exit status.
    Ok = CliOpen(Frm, file, TInputUse::ReadOnly, /*withListing=*/false);
  }
  const TBinFile& Image() { return Frm.Image(); }
};

// The scan of the whole code, in one go: a command has no window to keep answering.
std::unique_ptr<TCodeScan> Scan(const TBinFile& image) {
  auto scan = std::make_unique<TCodeScan>(image, ReadFunctionTable(image), ReadExports(image));
  // Step does a bounded part of the work and gives true once the scan is complete; the results are
  // read only after that.
  while (!scan->Step(1u << 20)) {
  }
  return scan;
}

std::string Hex8(std::uint64_t v) { return conv::IntToHex(v, 8); }

// The result points into out, so it holds only until the next call with the same string. The names
// follow the order of the table: kFromCall and kFromEntry together give "entry,call", and no known
// bit gives an empty text.
const char* FromText(std::uint8_t from, std::string& out) {
  out.clear();
  const std::pair<std::uint8_t, const char*> kinds[] = {
      {kFromTable, "table"}, {kFromEntry, "entry"}, {kFromExport, "export"}, {kFromCall, "call"}, {kFromJump, "jump"}};
  for (const auto& [bit, name] : kinds) {
    if (!(from & bit)) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out.c_str();
}

// Reads the format, opens the file and puts what put writes; the exit status.
template <typename Put>
int RunOnFile(const TCommandLine& cl, Put put) {
  std::string format;
  // Checked before the file is opened, so a wrong format ends with the usage status whatever the
  // file is. FormatOption has already told the user.
  if (!FormatOption(cl, {"text", "tsv", "json"}, format)) return kExitUsage;
  const std::string& file = cl.Operands[0];
  TAnalysedFile o(file);
  if (!o.Ok) return kExitFailed;
  // Made for text and TSV too, though their rows are printed straight to stdout: Finish decides
  // the exit status for all three formats.
  TJsonWriter w(stdout);
  put(o.Image(), format, w, file);
  if (!w.Finish()) return kExitFailed;
  return kExitOk;
}

}  // namespace

int CmdFunctions(const TCommandLine& cl) {
  return RunOnFile(cl, [&](const TBinFile& image, const std::string& format, TJsonWriter& w, const std::string& file) {
    // The scan is a temporary that ends with this statement; the functions are kept as a value of
    // their own.
    const auto functions = Scan(image)->Functions();
    std::string from;
    if (format == "json") {
      FileDocument(w, file).Array("functions");
      for (const TFunction& f : functions) {
        w.Object().Address("address", f.Address).Text("name", f.Name).Number("size", f.Size);
        w.Text("mode", f.Thumb ? "thumb" : "arm").Number("callers", f.Callers).Text("from", FromText(f.From, from));
        w.End();
      }
      // The first End closes the array, the second the document around it.
      w.End().End();
      return;
    }
    const bool tsv = format == "tsv";
    if (tsv && !cl.Has("no-header")) std::fputs("Address\tName\tSize\tMode\tCallers\tFrom\n", stdout);
    for (const TFunction& f : functions) {
      // Escaped for the text and TSV rows only; the JSON branch hands the writer the name as it
      // is.
      const std::string name = conv::EscapeText(f.Name);
      if (tsv)
        std::fprintf(stdout, "%s\t%s\t%u\t%s\t%u\t%s\n", Hex8(f.Address).c_str(), name.c_str(), f.Size,
                     f.Thumb ? "Thumb" : "ARM", f.Callers, FromText(f.From, from));
      else
        std::fprintf(stdout, "%s  %-5s %8u %7u  %s\n", Hex8(f.Address).c_str(), f.Thumb ? "Thumb" : "ARM", f.Size,
                     f.Callers, name.c_str());
    }
  });
}

int CmdStrings(const TCommandLine& cl) {
  std::size_t min = kMinStringChars;
  if (cl.Has("min")) {
    const std::string v = cl.Value("min");
    // The whole value must be a number: "12x" stops at the x, "-5" and an empty value do not
    // parse, and a number too large for the type sets ec. All of these are refused before the file
    // is opened.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), min);
    if (ec != std::errc() || end != v.data() + v.size() || min == 0 || min > 4096)
      return UsageError(cl.Command, "--min: '" + v + "' is not a number of characters from 1 to 4096");
  }
  return RunOnFile(cl, [&](const TBinFile& image, const std::string& format, TJsonWriter& w, const std::string& file) {
    const auto strings = FindStrings(image, min);
    // References: the loads of literals that hold a string's address.
    std::unordered_map<std::uint64_t, std::uint32_t> refs;
    {
      // The scan lives only in this block, as nothing after it needs more than the counts.
      const auto scan = Scan(image);
      const std::uint64_t start = image.CodeStart();
      // Turns a literal's address into its word index and counts its loads under the value it
      // holds. With code from 0x11000, the literal at 0x11010 is word 4. If it and another literal
      // both hold 0x12000, with 2 and 3 loads, that address gets 5, hence the += here.
      for (const auto& [literal, loads] : scan->LiteralLoads())
        refs[image.CodeWord(static_cast<std::uint32_t>((literal - start) / 4))] += loads;
    }
    const auto refsOf = [&](std::uint64_t a) {
      // Looks up the string's first address only, so a load of an address inside the string is not
      // counted for it. A string that no literal points to gives 0.
      const auto it = refs.find(a);
      return it == refs.end() ? 0u : it->second;
    };
    const auto sectionName = [&](int i) {
      // An index that is negative or past the section table gives an empty name instead of a read
      // outside it.
      return i >= 0 && static_cast<std::size_t>(i) < image.Sections.size() ? SectionNameText(image.Sections[i].Name)
                                                                           : std::string();
    };
    if (format == "json") {
      FileDocument(w, file).Array("strings");
      for (const TImageString& s : strings) {
        w.Object().Address("address", s.Address).Text("section", sectionName(s.Section));
        w.Text("kind", s.Kind == TStringKind::Utf16 ? "utf16" : "ascii").Number("length", s.Length);
        w.Text("text", s.Text).Number("references", refsOf(s.Address)).End();
      }
      w.End().End();
      return;
    }
    const bool tsv = format == "tsv";
    if (tsv && !cl.Has("no-header")) std::fputs("Address\tSection\tKind\tLength\tReferences\tText\n", stdout);
    for (const TImageString& s : strings) {
      const std::string section = conv::EscapeText(sectionName(s.Section));
      const std::string text = conv::EscapeText(s.Text);
      // Both formats take the same arguments in the same order, so a column added or moved must
      // change in the two format strings together.
      std::fprintf(stdout, tsv ? "%s\t%s\t%s\t%u\t%u\t%s\n" : "%s  %-8s %-5s %6u %4u  %s\n", Hex8(s.Address).c_str(),
                   section.c_str(), s.Kind == TStringKind::Utf16 ? "UTF16" : "ASCII", s.Length, refsOf(s.Address),
                   text.c_str());
    }
  });
}

int CmdImports(const TCommandLine& cl) {
  return RunOnFile(cl, [&](const TBinFile& image, const std::string& format, TJsonWriter& w, const std::string& file) {
    // The temporary scan lives until ListImports has returned.
    const auto imports = ListImports(image, *Scan(image));
    if (format == "json") {
      FileDocument(w, file).Array("imports");
      for (const TImportUse& u : imports) {
        w.Object().Text("dll", u.Dll);
        // JSON leaves out the name, ordinal or thunk an import does not have; the rows below keep
        // their columns, with an empty text, or "-" for the thunk.
        if (!u.Name.empty()) w.Text("name", u.Name);
        if (u.ByOrdinal) w.Number("ordinal", u.Ordinal);
        w.Address("slot", u.Slot);
        if (u.Thunk) w.Address("thunk", u.Thunk);
        w.Number("callers", u.Callers).End();
      }
      w.End().End();
      return;
    }
    const bool tsv = format == "tsv";
    if (tsv && !cl.Has("no-header")) std::fputs("DLL\tName\tOrdinal\tSlot\tThunk\tCallers\n", stdout);
    for (const TImportUse& u : imports) {
      const std::string dll = conv::EscapeText(u.Dll), name = conv::EscapeText(u.Name);
      // An import by ordinal 12 shows as "#12", while JSON gives the bare number.
      const std::string ordinal = u.ByOrdinal ? "#" + std::to_string(u.Ordinal) : "";
      const std::string thunk = u.Thunk ? Hex8(u.Thunk) : "-";
      std::fprintf(stdout, tsv ? "%s\t%s\t%s\t%s\t%s\t%u\n" : "%-14s %-30s %-6s %s  %-8s %6u\n", dll.c_str(),
                   name.c_str(), ordinal.c_str(), Hex8(u.Slot).c_str(), thunk.c_str(), u.Callers);
    }
  });
}
