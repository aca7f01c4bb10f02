// The Thumb fixtures: real ARM, Thumb and Thumb-2 code from the assembler,
// in PE files whose function tables say which function is which.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/BinFile.h"
#include "pe/Directories.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThumbFixtures.h"

namespace {

std::uint32_t Half(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }

// The fixtures are what the tests take them for: the machine, the function
// table with its modes, the ordinal import and the interworking forms.
TEST(ThumbFixtures, ReadBackAsBuilt) {
  TempDir dir;
  const pebuild::TInterworkingPe iw = pebuild::MakeInterworkingPe();
  const std::string path = dir.File("iw.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, iw.Pe.Bytes));
  TBinFile img;
  ASSERT_TRUE(img.OpenFileReadOnly(path) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
  img.FindCodeSection();
  EXPECT_TRUE(img.IsInterworking());
  EXPECT_EQ(img.CodeStart(), iw.At("arm_main"));
  const std::vector<TFunctionEntry> functions = ReadFunctionTable(img);
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].Start, iw.At("arm_main"));
  EXPECT_EQ(functions[0].Length, iw.At("arm_main_end") - iw.At("arm_main"));
  EXPECT_FALSE(functions[0].Thumb);
  EXPECT_EQ(functions[1].Start, iw.At("thumb_func"));
  EXPECT_EQ(functions[1].Length, iw.At("thumb_func_end") - iw.At("thumb_func"));
  EXPECT_TRUE(functions[1].Thumb);
  ASSERT_EQ(img.Imports.size(), 1u);
  EXPECT_EQ(img.Imports[0].DllName, "COREDLL.dll");
  ASSERT_EQ(img.Imports[0].ByOrdinal, std::vector<bool>{true});
  EXPECT_EQ(img.ImportSlot(0, 0), iw.Slot);

  // The code as the tests read it: file offset of an address.
  const auto& b = iw.Pe.Bytes;
  auto off = [&](const char* label) { return img.RvaToOffset(iw.At(label) - iw.ImageBase); };
  EXPECT_EQ(pebuild::Get32(b, off("arm_blx")) >> 25, 0x7Du) << "BLX label";
  EXPECT_EQ(pebuild::Get32(b, off("arm_bx")), 0xE12FFF1Cu) << "BX R12";
  EXPECT_EQ(pebuild::Get32(b, off("arm_pool")), iw.At("thumb_hidden") | 1u) << "the literal with the Thumb bit";
  EXPECT_EQ(pebuild::Get32(b, off("coredll_slot_literal")), iw.Slot);
  EXPECT_EQ(Half(b, off("thumb_bl")) >> 11, 0x1Eu) << "a BL pair's first half";
  EXPECT_EQ(Half(b, off("thumb_bl") + 2) >> 11, 0x1Fu) << "BL";
  EXPECT_EQ(Half(b, off("thumb_blx") + 2) >> 11, 0x1Du) << "BLX";
  EXPECT_EQ(Half(b, off("thumb_literal_load")) >> 11, 0x09u) << "LDR Rn, [PC, #n]";

  const pebuild::TThumb2Pe t2 = pebuild::MakeThumb2Pe();
  const std::string path2 = dir.File("t2.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path2, t2.Pe.Bytes));
  TBinFile img2;
  ASSERT_TRUE(img2.OpenFileReadOnly(path2) && img2.ReadHeaders() && img2.ReadSections());
  EXPECT_TRUE(img2.IsThumb2());
  const std::vector<TFunctionEntry> t2Functions = ReadFunctionTable(img2);
  ASSERT_EQ(t2Functions.size(), 2u);
  EXPECT_EQ(t2Functions[0].Start, t2.At("t2_main"));
  EXPECT_EQ(t2Functions[0].Length, t2.At("t2_main_end") - t2.At("t2_main"));
  EXPECT_EQ(t2Functions[1].Start, t2.At("t2_helper"));
  EXPECT_TRUE(t2Functions[0].Thumb && t2Functions[1].Thumb);
}

}  // namespace
