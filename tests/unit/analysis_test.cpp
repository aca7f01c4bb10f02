// What the analysis reads of a program: its function table, exports, strings,
// the names of ordinal imports, and the functions they make; on small built
// files and on the corpus, read again independently.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/Functions.h"
#include "analysis/Imports.h"
#include "analysis/Strings.h"
#include "base/Escape.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"
#include "pe/OrdinalNames.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/OpenedImage.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Grows the buffer with zeros to reach the word, and never shrinks it, so a table's fields can be
// written at their offsets without sizing it first.
void Put(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4);
  pebuild::Put32(b, off, v);
}

// Writes each unit low byte first, as the image stores it, and ends with a zero unit.
std::vector<std::uint8_t> Utf16z(const std::u16string& s) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Code at 11000 (ARM), a function table at 13000, exports at 14000.
pebuild::PeBuilder ProgramFixture() {
  pebuild::PeBuilder b;
  std::vector<std::uint32_t> code(0x40, 0xE1A00000);  // MOV R0, R0
  // A BL's target is its own address + 8 + 4 times its signed offset: here 11000 + 8 + 18 = 11020
  // in hex.
  code[0] = 0xEB000006;                               // 11000: BL 11020
  code[1] = 0xEB00000D;                               // 11004: BL 11040
  code[2] = 0x1B000005;                               // 11008: BLNE 11024? no: +5 words from 11010 -> 11024
  // Taken for a BL, this word would call 11010, an address the expected functions do not have.
  code[3] = 0xFBFFFFFF;                               // an unconditional-space word: no BL
  code[4] = 0xEBFFFFFF;                               // 11010: BL 11014 (the next word)
  // Its target would be 1104C; the function test has no such entry, so it fails if Thumb code is
  // scanned as ARM.
  code[0x11] = 0xEB000000;                            // 11044, in the Thumb function: read as ARM it would be a BL
  b.AddCode(code);
  b.Sections[0].VirtualAddress = 0x1000;
  b.SetEntry(0x1000);
  std::vector<std::uint8_t> pdata;
  // ARM function at 11020, 4 instructions, prolog 1; Thumb at 11040, 6
  // halfwords, with a handler; one outside every section; one of length 0.
  Put(pdata, 0, 0x11020);
  // The second word holds the prolog's length in the low byte and the function's from bit 8, both
  // in instructions; bit 30 marks 32-bit code and bit 31 a handler.
  Put(pdata, 4, 0x40000000u | (4u << 8) | 1u);
  Put(pdata, 8, 0x11040);
  Put(pdata, 12, 0x80000000u | (6u << 8) | 2u);
  Put(pdata, 16, 0x90000);
  Put(pdata, 20, 0x40000000u | (4u << 8));
  Put(pdata, 24, 0x11060);
  Put(pdata, 28, 0x40000000u);
  pebuild::Section p;
  p.Name = ".pdata";
  p.Data = pdata;
  p.VirtualAddress = 0x3000;
  p.Characteristics = 0x40000040;
  b.Sections.push_back(p);
  // Exports: ordinal base 5; 5 -> 11020 named "Work", 6 unused, 7 -> 11030 by ordinal only.
  std::vector<std::uint8_t> e(0x100, 0);
  // The export directory's fields, at their offsets in the section; the addresses among them are
  // RVAs, so 4080 is offset 80 here.
  Put(e, 12, 0x4080);  // the DLL's name
  Put(e, 16, 5);       // base
  Put(e, 20, 3);       // functions
  Put(e, 24, 1);       // names
  Put(e, 28, 0x4040);  // functions' table
  Put(e, 32, 0x4050);  // names' table
  Put(e, 36, 0x4060);  // ordinals' table
  Put(e, 0x40, 0x1020);
  // A zero address marks ordinal 6 as unused; the reader is expected to leave it out.
  Put(e, 0x44, 0);
  Put(e, 0x48, 0x1030);
  Put(e, 0x50, 0x4070);
  // The ordinals' table holds an index into the functions' table, not the ordinal itself: index 0
  // plus base 5 makes "Work" ordinal 5.
  pebuild::Put16(e, 0x60, 0);
  std::memcpy(e.data() + 0x70, "Work", 5);
  std::memcpy(e.data() + 0x80, "fix.dll", 8);
  pebuild::Section x;
  x.Name = ".edata";
  x.Data = e;
  x.VirtualAddress = 0x4000;
  x.Characteristics = 0x40000040;
  b.Sections.push_back(x);
  // Strings: ASCII "250382", UTF-16 "Connect device NOW", a short "abc", an
  // unterminated run at the section's end.
  std::vector<std::uint8_t> d(0x10, 0);
  const char ascii[] = "250382";
  // sizeof counts the closing zero, so the text is terminated: it takes 7 bytes from 10 to 17 in
  // hex, and the padding then brings the wide string to 18.
  d.insert(d.end(), ascii, ascii + sizeof ascii);
  while (d.size() % 4) d.push_back(0);
  const std::size_t wide = d.size();
  const auto w = Utf16z(u"Connect device NOW");
  d.insert(d.end(), w.begin(), w.end());
  const char shortText[] = "abc";
  d.insert(d.end(), shortText, shortText + sizeof shortText);
  // ASCII text on an even address, whose letter pairs read as CJK units.
  const char evenAscii[] = "ExitThread";
  while (d.size() % 2) d.push_back(0);
  d.insert(d.end(), evenAscii, evenAscii + sizeof evenAscii);
  // The text now ends in two zero bytes on an even address, so read as UTF-16 it would be five
  // units and a terminator. Only the choice between the two readings gives "ExitThread".
  d.push_back(0);  // a zero unit after it too
  const char tail[] = "TAIL";
  // Copies four letters without their zero, which leaves the run unterminated where the section
  // ends.
  d.insert(d.end(), tail, tail + 4);
  pebuild::Section s;
  s.Name = ".data";
  s.Data = d;
  s.VirtualAddress = 0x5000;
  s.Characteristics = 0xC0000040;
  b.Sections.push_back(s);
  // The string tests use the address 15018, so a change to the data before the wide string shows
  // up here first.
  EXPECT_EQ(wide, 0x18u);
  // Entry 0 is the export directory and entry 3 the function table, whose 32 bytes are four
  // records of 8.
  b.Directories = {{0, 0x4000, 0x100}, {3, 0x3000, 32}};
  return b;
}

TEST(Analysis, TheFunctionTableKeepsWhatFitsAndReadsEveryField) {
  TOpenedImage img(ProgramFixture());
  const auto t = ReadFunctionTable(img.File);
  // Four records went in; the one outside every section and the one of length 0 are dropped.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Start, 0x11020u);
  EXPECT_EQ(t[0].Length, 16u);
  EXPECT_EQ(t[0].PrologLength, 4u);
  EXPECT_FALSE(t[0].Thumb);
  EXPECT_FALSE(t[0].HasHandler);
  EXPECT_EQ(t[1].Start, 0x11040u);
  // Lengths come back in bytes: 6 Thumb halfwords make 12, where the 4 ARM instructions above make
  // 16.
  EXPECT_EQ(t[1].Length, 12u);
  EXPECT_EQ(t[1].PrologLength, 4u);
  EXPECT_TRUE(t[1].Thumb);
  EXPECT_TRUE(t[1].HasHandler);
}

TEST(Analysis, ExportsByNameAndByOrdinal) {
  TOpenedImage img(ProgramFixture());
  const auto x = ReadExports(img.File);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0].Ordinal, 5u);
  EXPECT_EQ(x[0].Name, "Work");
  EXPECT_EQ(x[0].Rva, 0x1020u);
  EXPECT_EQ(x[1].Ordinal, 7u);
  EXPECT_EQ(x[1].Name, "");
  EXPECT_FALSE(x[1].Forwarded);
}

// A function absent from the table runs to the next function's start: 11014 to 11020 gives 0C. One
// in the table keeps its recorded size, so "Work" has 16 bytes although 11024, a call's target,
// lies inside it. From gathers every source that named the address, and an export's name takes the
// place of the sub_ one.
TEST(Analysis, FunctionsFromTheTableTheEntryExportsAndCalls) {
  TOpenedImage img(ProgramFixture());
  const auto fs = FindFunctions(img.File, ReadFunctionTable(img.File), ReadExports(img.File));
  struct Want {
    std::uint64_t Address;
    const char* Name;
    std::uint32_t Size;
    std::uint8_t From;
    std::uint32_t Callers;
  } want[] = {
      {0x11000, "start", 0x14, kFromEntry, 0},
      {0x11014, "sub_11014", 0x0C, kFromCall, 1},
      {0x11020, "Work", 16, kFromTable | kFromExport | kFromCall, 1},
      {0x11024, "sub_11024", 0x0C, kFromCall, 1},
      {0x11030, "sub_11030", 0x10, kFromExport, 0},
      {0x11040, "sub_11040", 12, kFromTable | kFromCall, 1},
  };
  ASSERT_EQ(fs.size(), std::size(want));
  for (std::size_t i = 0; i < fs.size(); ++i) {
    SCOPED_TRACE(want[i].Name);
    EXPECT_EQ(fs[i].Address, want[i].Address);
    EXPECT_EQ(fs[i].Name, want[i].Name);
    EXPECT_EQ(fs[i].Size, want[i].Size);
    EXPECT_EQ(fs[i].From, want[i].From);
    EXPECT_EQ(fs[i].Callers, want[i].Callers);
  }
  EXPECT_TRUE(fs[5].Thumb);
}

TEST(Analysis, StringsAsciiAndUtf16OfFourCharactersAndMore) {
  TOpenedImage img(ProgramFixture());
  // The whole image is searched, but just section 3, the .data section, is compared, since others
  // hold text too, such as the export section's "fix.dll".
  const auto all = FindStrings(img.File);
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const auto& s : all)
    if (s.Section == 3) got.emplace_back(s.Address, s.Text);
  const std::vector<std::pair<std::uint64_t, std::string>> want = {
      {0x15010, "250382"}, {0x15018, "Connect device NOW"}, {0x15042, "ExitThread"}};
  EXPECT_EQ(got, want);
  const auto ascii = StringAt(img.File, 0x15010);
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->Kind, TStringKind::Ascii);
  EXPECT_EQ(StringAnnotation(*ascii), "=\"250382\"");
  const auto wide = StringAt(img.File, 0x15018);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Kind, TStringKind::Utf16);
  EXPECT_EQ(wide->Length, 18u);
  EXPECT_EQ(StringAnnotation(*wide), "=L\"Connect device NOW\"");
  EXPECT_TRUE(StringAt(img.File, 0x15012));   // "0382", the tail of a string, is one too
  EXPECT_FALSE(StringAt(img.File, 0x15013));  // "382": too short
  // The same four characters fail once five are asked for.
  EXPECT_FALSE(StringAt(img.File, 0x15012, 5));
  EXPECT_FALSE(StringAt(img.File, 0x15000));  // zeros
  EXPECT_FALSE(StringAt(img.File, 0x99999));  // no section
}

TEST(Analysis, AnnotationsEscapeAndCut) {
  TImageString s;
  s.Text = "a\tb\n\"q\"\\ \x01\x7F";
  s.Length = static_cast<std::uint32_t>(s.Text.size());
  EXPECT_EQ(StringAnnotation(s), "=\"a\\tb\\n\\\"q\\\"\\\\ \\x01\\x7F\"");
  s.Text = std::string(70, 'x');
  s.Length = 70;
  // Text is cut after 60 characters, and the dots stand outside the closing quote to show that it
  // goes on.
  EXPECT_EQ(StringAnnotation(s), "=\"" + std::string(60, 'x') + "\"...");
  s.Kind = TStringKind::Utf16;
  // The literal is split because an "e" straight after \x9F would be read as another hex digit of
  // that escape.
  s.Text =
      "Gr\xC3\xB6\xC3\x9F"
      "e";
  // Length counts characters, not UTF-8 bytes: these 5 characters take 7 bytes.
  s.Length = 5;
  EXPECT_EQ(StringAnnotation(s),
            "=L\"Gr\xC3\xB6\xC3\x9F"
            "e\"");
}

TEST(Analysis, EscapingKeepsTextAndRemovesControls) {
  // Text escaping rewrites control characters and bytes that are not valid UTF-8, but keeps
  // printable characters beyond ASCII. C2 85 is the control U+0085 and is escaped, while the
  // no-break space and the dash after it stay. HTML escaping changes just the markup characters
  // here and leaves controls as they are.
  const struct {
    std::string In, Text, Html;
  } cases[] = {
      {"CreateFileW", "CreateFileW", "CreateFileW"},
      {"a\tb\r\nc", "a\\tb\\r\\nc", "a\tb\r\nc"},
      {"<script>&\"", "<script>&\\\"", "&lt;script&gt;&amp;&quot;"},
      {"\x1B[31m", "\\x1B[31m", "\x1B[31m"},
      {"\xC2\x85\xC2\xA0\xE2\x80\x93", "\\xC2\\x85\xC2\xA0\xE2\x80\x93", "\xC2\x85\xC2\xA0\xE2\x80\x93"},
      {"\xFF\xC3", "\\xFF\\xC3", "\xFF\xC3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conv::EscapeText(c.In), c.Text) << c.In;
    EXPECT_EQ(conv::EscapeHtml(c.In), c.Html) << c.In;
  }
}

TEST(Analysis, OrdinalNamesByDllInAnyCase) {
  TOrdinalNames names;
  // Two of the five lines count: the heading and "x" have no number, and 12 has no name. The
  // carriage return after MessageBoxW must not end up in the name.
  EXPECT_EQ(names.LoadTable("COREDLL", "ordinal\tname\n858\tMessageBoxW\r\nx\ty\n12\t\n17\tSleep\n"), 2u);
  for (const char* dll : {"COREDLL", "coredll.dll", "CoreDll.DLL", " COREDLL.dll "}) {
    ASSERT_NE(names.Find(dll, 858), nullptr) << dll;
    EXPECT_EQ(*names.Find(dll, 858), "MessageBoxW");
  }
  EXPECT_EQ(names.Find("COREDLL", 12), nullptr);
  EXPECT_EQ(names.Find("OTHER.dll", 858), nullptr);
  // Just one ".dll" is taken off a name before the lookup.
  EXPECT_EQ(names.Find("COREDLL.dll.dll", 858), nullptr);
  // The table the program ships.
  TOrdinalNames shipped;
  ASSERT_TRUE(shipped.LoadFolder(std::string(QUENFIT_SOURCE_DIR) + "/data/ordinals"));
  ASSERT_NE(shipped.Find("COREDLL.dll", 858), nullptr);
  EXPECT_EQ(*shipped.Find("COREDLL.dll", 858), "MessageBoxW");
  EXPECT_NE(shipped.Find("coredll", 2), nullptr);
}

// Calls reach imports through thunks and through loads of their slots' addresses.
TEST(Analysis, ImportsWithTheirSlotsThunksAndCallers) {
  pebuild::PeBuilder b;
  b.Imports.push_back({"COREDLL.dll", {"CreateFileW", "#858", "#4000"}, true});
  // The slot's address is a parameter because the code must contain it, yet it is known only once
  // a file has been laid out. The program is therefore built twice, first with slot 0 to read the
  // address, then with the real one; both codes have 16 words, so the layout stays the same.
  const auto code = [](std::uint32_t slot) {
    std::vector<std::uint32_t> c(16, 0xE1A00000);
    c[0] = 0xEB000004;  // 11000: BL 11018 (the first thunk)
    c[1] = 0xEB000003;  // 11004: BL 11018
    c[2] = 0xEB000005;  // 11008: BL 11024 (the second)
    c[3] = 0xE59F0024;  // 1100C: LDR R0, [R15, #24] -> 11038, the third slot's address
    c[4] = 0xE59F1020;  // 11010: LDR R1, [R15, #20] -> 11038 again
    // A thunk loads the slot's address from the word after its two instructions, then jumps
    // through the slot: 11018 + 8 = 11020, which is c[8].
    c[6] = 0xE59FC000;  // 11018: thunk of the first slot
    c[7] = 0xE59CF000;
    c[8] = slot;
    c[9] = 0xE59FC000;  // 11024: thunk of the second
    c[10] = 0xE59CF000;
    c[11] = slot + 4;
    c[14] = slot + 8;  // 11038
    return c;
  };
  b.AddCode(code(0));
  TempDir dir;
  std::uint32_t slot = 0;
  {
    const std::string probe = dir.File("probe.exe");
    ASSERT_TRUE(pebuild::WriteBytes(probe, b.Build().Bytes));
    TBinFile img;
    ASSERT_TRUE(img.OpenFileReadOnly(probe) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
    slot = img.ImageBase() + img.ImportTables[0].FirstThunk;
  }
  // Drops the probe's code section, so that the new one replaces it instead of following it.
  b.Sections.clear();
  b.AddCode(code(slot));
  const std::string path = dir.File("a.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  TBinFile img;
  ASSERT_TRUE(img.OpenFileReadOnly(path) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
  img.FindCodeSection();
  TCodeScan scan(img, {}, {});
  // Step returns false while there is more to scan; ListImports needs the finished scan for its
  // thunks and callers.
  while (!scan.Step(3)) {
  }
  const auto imports = ListImports(img, scan);
  ASSERT_EQ(imports.size(), 3u);
  // Ordinal 0 stands for an import by name. The third import has no known name, so its label keeps
  // the number, and no thunk: its two callers are the two loads of its slot's address.
  const struct {
    const char* Label;
    const char* Name;
    std::uint32_t Ordinal;
    std::uint64_t Thunk;
    std::uint32_t Callers;
  } want[] = {
      {"COREDLL.dll!CreateFileW", "CreateFileW", 0, 0x11018, 2},
      {"COREDLL.dll!MessageBoxW", "MessageBoxW", 858, 0x11024, 1},
      {"COREDLL.dll#4000", "", 4000, 0, 2},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].Label);
    EXPECT_EQ(imports[i].Label, want[i].Label);
    EXPECT_EQ(imports[i].Name, want[i].Name);
    EXPECT_EQ(imports[i].ByOrdinal, want[i].Ordinal != 0);
    EXPECT_EQ(imports[i].Ordinal, want[i].Ordinal);
    // Slots are 4 bytes each and follow the order in which the imports were listed.
    EXPECT_EQ(imports[i].Slot, slot + 4 * i);
    EXPECT_EQ(imports[i].Thunk, want[i].Thunk);
    EXPECT_EQ(imports[i].Callers, want[i].Callers);
  }
}

// The function table of a corpus program read again here, from the raw bytes.
std::vector<std::pair<std::uint32_t, std::uint32_t>> RawFunctionTable(const std::vector<std::uint8_t>& d) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const auto u32 = [&](std::size_t o) { return pebuild::Get32(d, o); };
  // The word at 3C gives the PE header's offset; the optional header starts 24 bytes after it, and
  // its directories 96 bytes further in a 32-bit image. Entry 3, at 24 bytes into those, is the
  // function table.
  const std::uint32_t pe = u32(0x3C);
  const unsigned sections = d[pe + 6] | d[pe + 7] << 8;
  const unsigned optSize = d[pe + 20] | d[pe + 21] << 8;
  const std::uint32_t rva = u32(pe + 24 + 96 + 24), size = u32(pe + 24 + 96 + 28);
  for (unsigned i = 0; i < sections; ++i) {
    const std::size_t s = pe + 24 + optSize + 40 * i;
    const std::uint32_t va = u32(s + 12), raw = u32(s + 16), ptr = u32(s + 20);
    // The section whose raw data covers the table turns its RVA into a file offset: ptr + (rva -
    // va). If none does, the result stays empty, which the caller treats as a failure.
    if (rva >= va && rva < va + raw) {
      for (std::uint32_t k = 0; k + 8 <= size; k += 8)
        out.emplace_back(u32(ptr + rva - va + k), u32(ptr + rva - va + k + 4));
      break;
    }
  }
  return out;
}

TEST(Analysis, EveryCorpusFunctionTableReadsAsTheFileSays) {
  int programs = 0;
  for (const char* folder : {"arm-msvc", "armv4i"}) {
    const fs::path dir = fs::path(QUENFIT_CORPUS_DIR) / folder;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    for (const auto& file : corpus::Programs(dir)) {
      SCOPED_TRACE(file.filename().string());
      TBinFile img;
      ASSERT_TRUE(img.OpenFileReadOnly(file.string()) && img.ReadHeaders() && img.ReadSections());
      const auto raw = RawFunctionTable(pebuild::ReadBytes(file.string()));
      const auto table = ReadFunctionTable(img);
      ASSERT_FALSE(raw.empty());
      // Every record of these programs fits: none is left out.
      ASSERT_EQ(table.size(), raw.size());
      for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(table[i].Start, raw[i].first);
        // The length is the 22 bits from bit 8, in 4-byte instructions. The mask removes the flags
        // above it: 40000401 shifted gives 400004, masked 4, so 16 bytes.
        EXPECT_EQ(table[i].Length, ((raw[i].second >> 8) & 0x3FFFFF) * 4);
        EXPECT_FALSE(table[i].Thumb);
      }
      ++programs;
    }
  }
  // Fails when a program is missing from the two folders or a new one joins them, so the loop
  // cannot pass by checking fewer files.
  EXPECT_EQ(programs, 29);
}

TEST(Analysis, KnownStringsOfCorpusPrograms) {
  const struct {
    const char* File;
    const char* Text;
    TStringKind Kind;
  } cases[] = {
      {"arm/crackme0x00.arm.exe", "250382", TStringKind::Ascii},
      {"arm/232usb.exe", "Connect device NOW", TStringKind::Utf16},
      {"arm/232usb.exe", "FT8U232", TStringKind::Utf16},
  };
  if (!fs::is_directory(fs::path(QUENFIT_CORPUS_DIR) / "arm")) GTEST_SKIP() << "no corpus";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TBinFile img;
    ASSERT_TRUE(img.OpenFileReadOnly(std::string(QUENFIT_CORPUS_DIR) + "/" + c.File) && img.ReadHeaders() &&
                img.ReadSections());
    bool found = false;
    // The text may be part of a longer string, but the kind must match as well, so an ASCII
    // reading of a UTF-16 string does not count.
    for (const auto& s : FindStrings(img))
      if (s.Text.find(c.Text) != std::string::npos && s.Kind == c.Kind) found = true;
    EXPECT_TRUE(found) << c.Text;
  }
}

}  // namespace
