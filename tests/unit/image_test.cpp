// The image reader against its failure table and the edge cases of the
// section and import walks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "listing/HeaderRows.h"
#include "pe/BinFile.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using pebuild::PeBuilder;
using pebuild::Put16;
using pebuild::Put32;

namespace {

// The shared fixture has three sections: two code words, four data bytes and an import section
// with one DLL imported both by name and by ordinal. Tests that damage a file start from these
// bytes, so a change here shifts the sizes and section indexes they rely on.
pebuild::Built SmallArm() {
  PeBuilder b;
  b.AddCode({0xE1A0F00E, 0xE3A00001});
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#23"}, true});
  return b.Build();
}

// Member order matters: members are destroyed in reverse, so the image goes before the directory
// that holds its file. The four flags start false, so a read that was never reached looks the same
// as one that failed.
struct Opened {
  TempDir dir;
  TBinFile image;
  bool open = false, headers = false, sections = false, imports = false;
};

// Runs the reads in the Open's order on bytes written to a fresh file.
void OpenBytes(Opened& o, const std::vector<std::uint8_t>& bytes) {
  std::string path = o.dir.File("f.exe");
  // A fatal assertion in a helper returns only from the helper. The calling test carries on, with
  // all four flags still false.
  ASSERT_TRUE(pebuild::WriteBytes(path, bytes));
  o.open = o.image.OpenFile(path);
  if (!o.open) return;
  o.headers = o.image.ReadHeaders();
  // The gate is HasPEHeader, not the result of ReadHeaders. Without a PE header there is no
  // section table to walk, so the section, import and code section steps are skipped.
  if (!o.image.HasPEHeader) return;
  o.sections = o.image.ReadSections();
  o.imports = o.image.ReadImports();
  o.image.FindCodeSection();
}

// The file offset of an RVA inside the builder's import section (the last one).
std::uint32_t IdataOffset(const pebuild::Built& built, std::uint32_t rva) {
  const std::size_t last = built.SectionRawOffsets.size() - 1;
  const std::uint32_t va = pebuild::Get32(built.Bytes, built.SectionTableOffset + 40 * last + 12);
  return rva - va + built.SectionRawOffsets[last];
}

}  // namespace

TEST(BinFile, NewObjectIsEmpty) {
  TBinFile f;
  EXPECT_FALSE(f.IsOpen || f.HasMZHeader || f.HasPEHeader);
  EXPECT_EQ(f.MappedView, nullptr);
  // The OR is zero only when all three values are zero, so one check covers them.
  EXPECT_EQ(f.CodeOffset | f.CodeSize | f.CodeRVA, 0u);
  EXPECT_TRUE(f.Sections.empty() && f.Imports.empty());
}

TEST(BinFile, ReadsAWellFormedFile) {
  Opened o;
  auto built = SmallArm();
  OpenBytes(o, built.Bytes);
  ASSERT_TRUE(o.open && o.headers && o.sections && o.imports);
  EXPECT_TRUE(o.image.HasMZHeader);
  EXPECT_EQ(+o.image.PEHeader.FileHeader.Machine, 0x01C0);  // packed: compared by value
  // The section table follows the 4-byte signature, the 20-byte file header and the 224-byte
  // optional header: 24 + 224 = 248 bytes past the PE offset.
  EXPECT_EQ(o.image.SectionTableOffset, static_cast<std::int32_t>(built.PeOffset + 24 + 224));
  ASSERT_EQ(o.image.Sections.size(), 3u);
  EXPECT_EQ(o.image.CodeRVA, 0x1000u);
  EXPECT_EQ(o.image.CodeSize, 8u);
  EXPECT_EQ(o.image.CodeOffset, built.SectionRawOffsets[0]);
  EXPECT_EQ(o.image.MappedCodeWords(), 2u);
  EXPECT_EQ(o.image.CodeStart(), 0x11000u);
  ASSERT_EQ(o.image.Imports.size(), 1u);
  EXPECT_EQ(o.image.Imports[0].DllName, "COREDLL.dll");
  // The builder's "#23" marks an import by ordinal; the reader is expected to give the bare number
  // as text, in the same list as the names.
  EXPECT_EQ(o.image.Imports[0].ImportNames, (std::vector<std::string>{"MessageBoxW", "23"}));
  EXPECT_EQ(o.image.MappedSize(), built.Bytes.size());
  // The first code word, 0xE1A0F00E, is stored little-endian, so its lowest byte comes first.
  EXPECT_EQ(o.image.MappedView[built.SectionRawOffsets[0]], 0x0E);
}

// The failure table: each case gives the results of the reads.
struct FailureCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  bool open, headers, mz;
};

TEST(BinFile, FailureTable) {
  auto base = [] { return SmallArm().Bytes; };
  const FailureCase cases[] = {
      {"zero bytes", [] { return std::vector<std::uint8_t>{}; }, false, false, false},
      {"shorter than 64 bytes",
       [] {
         // The letters MZ are present, yet HasMZHeader must stay false: the whole 64-byte header
         // has to be there.
         return std::vector<std::uint8_t>{'M', 'Z', 0, 0};
       },
       true, false, false},
      {"not MZ",
       [&] {
         auto b = base();
         b[0] = 'Z';
         return b;
       },
       true, false, false},
      {"e_lfanew 0",
       [&] {
         auto b = base();
         // Byte 60 of the MZ header holds e_lfanew, the file offset of the PE signature.
         Put32(b, 60, 0);
         return b;
       },
       true, false, true},
      {"e_lfanew negative",
       [&] {
         auto b = base();
         // As a signed 32-bit value this is -256, which would point before the start of the file.
         Put32(b, 60, 0xFFFFFF00u);
         return b;
       },
       true, false, true},
      {"e_lfanew past the end",
       [&] {
         auto b = base();
         Put32(b, 60, 0x100000);
         return b;
       },
       true, false, true},
      {"fewer than 248 bytes at e_lfanew",
       [&] {
         auto b = base();
         // Leaves 100 bytes from e_lfanew to the end of the file, where the signature and both
         // headers need 248.
         Put32(b, 60, static_cast<std::uint32_t>(b.size() - 100));
         return b;
       },
       true, false, true},
      {"no PE signature",
       [&] {
         auto b = base();
         b[0x80] = 'X';
         return b;
       },
       true, false, true},
      {"exactly 64 bytes of MZ header",
       [&] {
         auto b = base();
         // The counterpart of the four-byte case: 64 bytes are just enough for HasMZHeader, but
         // nothing is left where e_lfanew points.
         b.resize(64);
         return b;
       },
       true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    OpenBytes(o, c.bytes());
    EXPECT_EQ(o.open, c.open);
    EXPECT_EQ(o.headers, c.headers);
    EXPECT_EQ(o.image.HasMZHeader, c.mz);
    EXPECT_FALSE(o.image.HasPEHeader);
  }
}

TEST(BinFile, OpenFailsForMissingFilesAndDirectories) {
  TempDir dir;
  TBinFile a, b;
  EXPECT_FALSE(a.OpenFile(dir.File("missing.exe")));
  EXPECT_FALSE(b.OpenFile(dir.Path()));
}

TEST(BinFile, NoSectionsGivesFalseAndAnEmptyTable) {
  auto b = SmallArm().Bytes;
  // The section count sits 6 bytes into the PE header, after the 4-byte signature and the 2-byte
  // machine type.
  Put16(b, 0x80 + 6, 0);
  Opened o;
  OpenBytes(o, b);
  EXPECT_TRUE(o.headers);
  EXPECT_FALSE(o.sections);
  EXPECT_TRUE(o.image.Sections.empty());
}

TEST(BinFile, SectionTableCutShortKeepsAllEntriesZeroFilled) {
  auto built = SmallArm();
  auto b = built.Bytes;
  Put16(b, 0x80 + 6, 5);  // two more entries than the table holds before the file ends
  // Keeps three whole entries and 10 bytes of the fourth. The fourth entry's VirtualAddress starts
  // at byte 12, so it lies beyond the cut and must read as zero; the fifth entry is missing
  // entirely.
  b.resize(built.SectionTableOffset + 40 * 3 + 10);
  Opened o;
  OpenBytes(o, b);
  EXPECT_FALSE(o.sections);
  ASSERT_EQ(o.image.Sections.size(), 5u);
  // The name field is 8 bytes and need not end in a zero, so the length is given explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.image.Sections[2].Name), 6), ".idata");
  EXPECT_EQ(o.image.Sections[3].VirtualAddress, 0u);
  EXPECT_EQ(o.image.Sections[4].SizeOfRawData, 0u);
}

TEST(BinFile, ImportFailures) {
  {
    PeBuilder pb;
    pb.AddCode({0});
    Opened o;
    OpenBytes(o, pb.Build().Bytes);
    EXPECT_FALSE(o.imports) << "no import directory";
    EXPECT_TRUE(o.image.Imports.empty());
  }
  {
    auto built = SmallArm();
    auto b = built.Bytes;
    // An import descriptor is 20 bytes, and an all-zero one ends the list. Zeroing the first makes
    // a list that ends before it begins, which counts as a failure although the import directory
    // exists.
    for (int i = 0; i < 20; ++i) b[built.ImportDescriptorsOffset + i] = 0;
    Opened o;
    OpenBytes(o, b);
    EXPECT_FALSE(o.imports) << "first descriptor all zero";
    EXPECT_TRUE(o.image.Imports.empty());
  }
}

TEST(BinFile, SectionBoundariesAndTheCodeSection) {
  // .a covers 1000..1100 inclusive by its raw size; .b starts exactly at 1100
  // and wins there; .c's virtual size reaches further than its raw bytes.
  PeBuilder pb;
  pebuild::Section a{".a", std::vector<std::uint8_t>(0x100, 1), 0x1000};
  pebuild::Section b{".b", std::vector<std::uint8_t>(0x100, 2), 0x1100};
  pebuild::Section c{".c", std::vector<std::uint8_t>(0x10, 3), 0x3000, 0x1000};
  pb.Sections = {a, b, c};
  // This address is both the inclusive end of .a (0x1000 + 0x100) and the first byte of .b, so the
  // code section search meets the same tie as RvaToOffset.
  pb.SetEntry(0x1100);
  auto built = pb.Build();
  Opened o;
  OpenBytes(o, built.Bytes);
  ASSERT_TRUE(o.sections);
  const auto& img = o.image;
  EXPECT_EQ(img.RvaToOffset(0x1000), built.SectionRawOffsets[0]);
  EXPECT_EQ(img.RvaToOffset(0x10FF), built.SectionRawOffsets[0] + 0xFF);
  EXPECT_EQ(img.RvaToOffset(0x1100), built.SectionRawOffsets[1]) << "the later section wins";
  EXPECT_EQ(img.RvaToOffset(0x1200), built.SectionRawOffsets[1] + 0x100) << "end bound inclusive";
  EXPECT_EQ(img.RvaToOffset(0x3010), built.SectionRawOffsets[2] + 0x10);
  EXPECT_EQ(img.RvaToOffset(0x3011), kNoFileOffset) << "inside VirtualSize, beyond the raw size";
  EXPECT_EQ(img.CodeRVA, 0x1100u) << "two sections hold the entry point: the later one";
  EXPECT_EQ(img.CodeOffset, built.SectionRawOffsets[1]);
}

TEST(BinFile, EntryPointInNoSectionLeavesNoCode) {
  PeBuilder pb;
  pb.AddCode({1, 2, 3});
  pb.SetEntry(0x9000);
  Opened o;
  OpenBytes(o, pb.Build().Bytes);
  EXPECT_EQ(o.image.CodeOffset | o.image.CodeSize | o.image.CodeRVA, 0u);
  EXPECT_EQ(o.image.MappedCodeWords(), 0u);
}

TEST(BinFile, ImportNamesOrdinalsAndThunkSources) {
  PeBuilder pb;
  pb.AddCode({0});
  pb.Imports.push_back({"ABCDEFGHIJKLMNOPQRST.dll", {"#1"}, true});    // a 24-character name
  pb.Imports.push_back({"  spaced.dll ", {"Func", "#65535"}, false});  // names from FirstThunk
  // A DLL with no imported names must still get its own entry and must not be taken for the end of
  // the list.
  pb.Imports.push_back({"EMPTY.dll", {}, true});
  auto built = pb.Build();
  auto bytes = built.Bytes;
  // Bits 16 to 30 of an ordinal thunk do not count: 80FF0017 is ordinal 23.
  std::uint32_t oftOff = IdataOffset(built, pebuild::Get32(bytes, built.ImportDescriptorsOffset));
  Put32(bytes, oftOff, 0x80FF0017u);
  Opened o;
  OpenBytes(o, bytes);
  ASSERT_TRUE(o.imports);
  ASSERT_EQ(o.image.Imports.size(), 3u);
  // Only the first 16 of the 24 characters are kept, so the extension is lost as well.
  EXPECT_EQ(o.image.Imports[0].DllName, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(o.image.Imports[0].ImportNames, std::vector<std::string>{"23"});
  EXPECT_EQ(o.image.Imports[1].DllName, "spaced.dll");
  EXPECT_EQ(o.image.ImportTables[1].OriginalFirstThunk, 0u);
  EXPECT_EQ(o.image.Imports[1].ImportNames, (std::vector<std::string>{"Func", "65535"}));
  EXPECT_TRUE(o.image.Imports[2].ImportNames.empty());
}

TEST(BinFile, ImportListsWithoutEndStopAtTheEndOfTheFile) {
  // The thunk list and the descriptor list run into the end of the file.
  auto built = SmallArm();
  auto b = built.Bytes;
  std::uint32_t oft = IdataOffset(built, pebuild::Get32(b, built.ImportDescriptorsOffset));
  b.resize(oft + 8);  // the two thunks, no ending zero, and nothing after
  // Both thunks become ordinals, so no name has to be looked up in the part that was cut off.
  Put32(b, oft, 0x80000005u);
  Put32(b, oft + 4, 0x80000006u);
  // Make the raw size of .idata reach the end of the file exactly.
  Put32(b, built.SectionTableOffset + 2 * 40 + 16,
        static_cast<std::uint32_t>(b.size() - built.SectionRawOffsets.back()));
  Opened o;
  OpenBytes(o, b);
  ASSERT_TRUE(o.imports);
  EXPECT_EQ(o.image.Imports[0].ImportNames, (std::vector<std::string>{"5", "6"}));
}

TEST(BinFile, ThunkListEndsAtTheTopOfTheAddressSpace) {
  // A list that starts in the last word below 2^32 goes no further: the next
  // address would wrap to 0, where a section holds another thunk.
  PeBuilder pb;
  // These code words double as a thunk list: ordinal 9, then the ending zero. If the walk wrapped
  // to address 0, "9" would appear after "7" in the result.
  pb.AddCode({0x80000009u, 0});
  std::vector<std::uint8_t> top(0x1000);
  // With the section moved to 0xFFFFF000, offset 0xFFC becomes 0xFFFFFFFC, the last word of the
  // address space.
  Put32(top, 0xFFC, 0x80000007u);
  pb.AddData(top);
  pb.Imports.push_back({"COREDLL.dll", {"#1"}, true});
  auto built = pb.Build();
  auto& b = built.Bytes;
  Put32(b, built.SectionTableOffset + 12, 0);                 // the code at address 0
  Put32(b, built.SectionTableOffset + 40 + 12, 0xFFFFF000u);  // the data up to 2^32
  Put32(b, built.ImportDescriptorsOffset, 0xFFFFFFFCu);       // OriginalFirstThunk
  Opened o;
  OpenBytes(o, b);
  ASSERT_TRUE(o.imports);
  EXPECT_EQ(o.image.Imports[0].ImportNames, std::vector<std::string>{"7"});
}

TEST(BinFile, CodeSectionPastTheEndListsOnlyWordsInsideTheFile) {
  PeBuilder pb;
  pebuild::Section code{".text", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x1000};
  code.SizeOfRawData = 0x10000;
  pb.Sections = {code};
  auto built = pb.Build();
  // Drops whatever follows the ten code bytes, while the header still claims 0x10000.
  built.Bytes.resize(built.SectionRawOffsets[0] + 10);
  Opened o;
  OpenBytes(o, built.Bytes);
  // CodeSize keeps the header's claim, whereas MappedCodeWords counts what is present: ten bytes
  // hold two whole words, and the two bytes left over do not count.
  EXPECT_EQ(o.image.CodeSize, 0x10000u);
  EXPECT_EQ(o.image.MappedCodeWords(), 2u);
}

TEST(BinFile, FlushViewWritesTheBytesToTheFile) {
  Opened o;
  auto built = SmallArm();
  OpenBytes(o, built.Bytes);
  std::uint8_t* p = o.image.MappedView + built.SectionRawOffsets[0];
  p[0] = 0xAA;
  ASSERT_TRUE(o.image.FlushView(p, 4));
  // Reads the byte back through a separate descriptor while the image is still open, so the check
  // does not go through the mapped view. The byte was 0x0E before the change.
  int fd = ::open(o.dir.File("f.exe").c_str(), O_RDONLY);
  std::uint8_t got = 0;
  ASSERT_EQ(::pread(fd, &got, 1, built.SectionRawOffsets[0]), 1);
  ::close(fd);
  EXPECT_EQ(got, 0xAA);
}

TEST(BinFile, ReadOnlyOpenMapsWithoutWriteAccess) {
  TempDir dir;
  std::string path = dir.File("r.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, SmallArm().Bytes));
  TBinFile f;
  ASSERT_TRUE(f.OpenFileReadOnly(path));
  EXPECT_FALSE(f.IsWritable());
  EXPECT_TRUE(f.ReadHeaders());
}

TEST(HeaderRows, SectionNames) {
  // All eight bytes are used and no zero follows, so the conversion must stop at the field's
  // length.
  const unsigned char full[8] = {'.', 't', 'e', 'x', 't', 'a', 'b', 'c'};
  const unsigned char padded[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
  // Blanks at both ends, the tab included, are expected to be removed along with the zero padding.
  const unsigned char spaced[8] = {' ', '.', 'x', ' ', '\t', 0, 0, 0};
  EXPECT_EQ(SectionNameText(full), ".textabc");
  EXPECT_EQ(SectionNameText(padded), ".text");
  EXPECT_EQ(SectionNameText(spaced), ".x");
}
