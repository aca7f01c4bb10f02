// The code scan of images with Thumb code: an 01C2 file whose table marks one
// ARM and one Thumb function and whose interworking reaches more Thumb code,
// an 01C4 file, the hand decoding against Capstone, and the corpus.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "analysis/Functions.h"
#include "analysis/Imports.h"
#include "arm/DecodeContext.h"
#include "listing/ImageDecodeContext.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/OpenedImage.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "workspace/Analysis.h"

namespace {

using TRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

void Put32At(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4);
  pebuild::Put32(b, off, v);
}

// Code words at 11000 that take ARM words and Thumb halfwords by address.
struct TCode {
  std::vector<std::uint32_t> Words;
  explicit TCode(std::size_t words, std::uint32_t fill) : Words(words, fill) {}
  void Arm(std::uint32_t address, std::uint32_t w) { Words[(address - 0x11000) / 4] = w; }
  void Thumb(std::uint32_t address, std::initializer_list<std::uint16_t> halves) {
    for (std::uint16_t h : halves) {
      std::uint32_t& w = Words[(address - 0x11000) / 4];
      w = address % 4 ? (w & 0xFFFFu) | std::uint32_t{h} << 16 : (w & 0xFFFF0000u) | h;
      address += 2;
    }
  }
};

// A .pdata of Windows CE records: (start, 32-bit?, length in instructions).
pebuild::Section Pdata(std::initializer_list<std::tuple<std::uint32_t, bool, std::uint32_t>> entries) {
  pebuild::Section p;
  p.Name = ".pdata";
  p.VirtualAddress = 0x3000;
  p.Characteristics = 0x40000040;
  std::size_t off = 0;
  for (const auto& [start, arm, length] : entries) {
    Put32At(p.Data, off, start);
    Put32At(p.Data, off + 4, (arm ? 0x40000000u : 0u) | length << 8);
    off += 8;
  }
  return p;
}

// ARM at 11000 and Thumb at 11040 in the table; the ARM code calls 11102
// with BLX and jumps to 11081 through a literal; the Thumb code calls 110C0
// with BL and the ARM function with BLX, and loads a literal at 11058. Table
// ARM functions at 110A0, 110E0 and 11120 end the Thumb code found. An
// export names 11102 (odd: Thumb).
pebuild::PeBuilder InterworkingFixture() {
  pebuild::PeBuilder b;
  b.Machine = 0x01C2;
  TCode c(0x50, 0xE1A00000);   // MOV R0, R0 to 11140
  c.Arm(0x11000, 0xFB00003E);  // BLX 11102
  c.Arm(0x11004, 0xE59F300C);  // LDR R3, [R15, #C] (11018)
  c.Arm(0x11008, 0xE1A0E00F);  // MOV LR, PC
  c.Arm(0x1100C, 0xE12FFF13);  // BX R3
  c.Arm(0x11010, 0xE12FFF1E);  // BX LR
  c.Arm(0x11018, 0x00011081);
  // PUSH {LR} ; BL 110C0 ; LDR R0, [PC, #10] (11058) ; BLX 11000 ; POP {PC} ; B 11056 ; NOPs ; the literal ; NOPs
  c.Thumb(0x11040, {0xB500, 0xF000, 0xF83D, 0x4804, 0xF7FF, 0xEFDA, 0xBD00, 0xE002, 0x46C0, 0x46C0, 0x46C0, 0x46C0,
                    0x5678, 0x1234, 0x46C0, 0x46C0});
  c.Thumb(0x11080, {0x2001, 0x4770});  // MOVS R0, #1 ; BX LR
  c.Arm(0x110A0, 0xE12FFF1E);
  c.Thumb(0x110C0, {0x2002, 0x4770});
  c.Arm(0x110E0, 0xE12FFF1E);
  c.Thumb(0x11102, {0x2003, 0x4770});
  c.Arm(0x11120, 0xE12FFF1E);
  b.AddCode(c.Words);
  b.Sections[0].VirtualAddress = 0x1000;
  b.SetEntry(0x1000);
  b.Sections.push_back(
      Pdata({{0x11000, true, 8}, {0x11040, false, 16}, {0x110A0, true, 4}, {0x110E0, true, 4}, {0x11120, true, 8}}));
  std::vector<std::uint8_t> e(0x100, 0);
  Put32At(e, 12, 0x4080);  // the DLL's name
  Put32At(e, 16, 1);       // base
  Put32At(e, 20, 1);       // functions
  Put32At(e, 24, 1);       // names
  Put32At(e, 28, 0x4040);
  Put32At(e, 32, 0x4050);
  Put32At(e, 36, 0x4060);
  Put32At(e, 0x40, 0x1103);
  Put32At(e, 0x50, 0x4070);
  std::memcpy(e.data() + 0x70, "Half", 5);
  std::memcpy(e.data() + 0x80, "fix.dll", 8);
  pebuild::Section x;
  x.Name = ".edata";
  x.Data = e;
  x.VirtualAddress = 0x4000;
  x.Characteristics = 0x40000040;
  b.Sections.push_back(x);
  b.Directories = {{0, 0x4000, 0x100}, {3, 0x3000, 40}};
  return b;
}

const TRanges kFixtureThumb = {{0x11040, 0x11060}, {0x11080, 0x110A0}, {0x110C0, 0x110E0}, {0x11102, 0x11120}};

TEST(ThumbScan, InterworkingFindsThumbCodeAndItsFunctionsAtAnyHalfword) {
  TOpenedImage img(InterworkingFixture());
  TCodeScan scan(img.File, ReadFunctionTable(img.File), ReadExports(img.File));
  int steps = 0;
  while (!scan.Step(3)) ++steps;
  EXPECT_GT(steps, 10);  // in steps, the Thumb walks too
  EXPECT_EQ(scan.ThumbRanges(), kFixtureThumb);
  const struct {
    std::uint64_t Address;
    const char* Name;
    bool Thumb;
    std::uint8_t From;
    std::uint32_t Callers;
    std::uint32_t Size;
  } want[] = {
      {0x11000, "start", false, kFromTable | kFromEntry | kFromCall, 1, 0x20},
      {0x11040, "sub_11040", true, kFromTable, 0, 0x20},
      {0x11080, "sub_11080", true, kFromJump, 1, 0x20},
      {0x110A0, "sub_110A0", false, kFromTable, 0, 0x10},
      {0x110C0, "sub_110C0", true, kFromCall, 1, 0x20},
      {0x110E0, "sub_110E0", false, kFromTable, 0, 0x10},
      {0x11102, "Half", true, kFromExport | kFromCall, 1, 0x1E},
      {0x11120, "sub_11120", false, kFromTable, 0, 0x20},
  };
  const auto fs = scan.Functions();
  ASSERT_EQ(fs.size(), std::size(want));
  for (std::size_t i = 0; i < fs.size(); ++i) {
    SCOPED_TRACE(want[i].Name);
    EXPECT_EQ(fs[i].Address, want[i].Address);
    EXPECT_EQ(fs[i].Name, want[i].Name);
    EXPECT_EQ(fs[i].Thumb, want[i].Thumb);
    EXPECT_EQ(fs[i].From, want[i].From);
    EXPECT_EQ(fs[i].Callers, want[i].Callers);
    EXPECT_EQ(fs[i].Size, want[i].Size);
  }
  // The ARM literal and the Thumb one; none read from Thumb code as ARM words.
  EXPECT_EQ(scan.Literals(), (std::vector<std::uint64_t>{0x11018, 0x11058}));
}

TEST(ThumbScan, TheListingsContextAndTheWindowsTablesShowTheSame) {
  TOpenedImage img(InterworkingFixture());
  disasm::TDecodeContext context;
  FillAnalysedContext(img.File, context);
  EXPECT_EQ(context.ThumbRanges(), kFixtureThumb);
  for (std::uint64_t a : {0x11000, 0x11040, 0x11080, 0x110C0, 0x11102}) EXPECT_TRUE(context.IsFunctionStart(a)) << a;
  for (std::uint64_t a : {0x11004, 0x11042, 0x11100, 0x11101, 0x11104}) EXPECT_FALSE(context.IsFunctionStart(a)) << a;
  ASSERT_NE(context.NameAt(0x11102), nullptr);
  EXPECT_EQ(*context.NameAt(0x11102), "Half");
  EXPECT_EQ(context.NameAt(0x11100), nullptr);
  EXPECT_TRUE(context.IsData(0x11058));
  EXPECT_TRUE(context.IsData(0x11018));
  EXPECT_FALSE(context.IsData(0x11040));
  EXPECT_TRUE(context.IsThumb(0x11102));
  EXPECT_FALSE(context.IsThumb(0x11100));

  const TImageAnalysis a = AnalyseImage(img.File, 1);
  ASSERT_EQ(a.Functions.size(), 8u);
  EXPECT_EQ(a.Thumb, kFixtureThumb);
  const auto refs = [](const TImageAnalysis::TRefs& r, std::uint64_t to) { return TImageAnalysis::To(r, to); };
  EXPECT_EQ(refs(a.Branches, 0x110C0), std::vector<std::uint64_t>{0x11042});  // Thumb BL
  EXPECT_EQ(refs(a.Branches, 0x11000), std::vector<std::uint64_t>{0x11048});  // Thumb BLX
  EXPECT_EQ(refs(a.Branches, 0x11102), std::vector<std::uint64_t>{0x11000});  // ARM BLX
  EXPECT_EQ(refs(a.Branches, 0x11080), std::vector<std::uint64_t>{0x11004});  // the jump's load
  EXPECT_EQ(refs(a.Branches, 0x11056), std::vector<std::uint64_t>{0x1104E});  // Thumb B
  EXPECT_EQ(refs(a.Loads, 0x12345678), std::vector<std::uint64_t>{0x11046});
  EXPECT_EQ(refs(a.Literals, 0x12345678), std::vector<std::uint64_t>{0x11058});
  EXPECT_EQ(refs(a.Loads, 0x11081), std::vector<std::uint64_t>{0x11004});
}

// The window's Functions list of an 01C2 file, whether or not it is listed.
TEST(ThumbScan, TheWindowListsTheFunctionsOfAnInterworkingFile) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    MainFixture f;
    f.Frm.SetFullDecoding(full);
    f.Open(f.Write("mixed.exe", InterworkingFixture().Build().Bytes));
    f.Frm.Execute(actFunctions);
    const TListRows rows = f.Frm.AnalysisRows(TAnalysisList::Functions, "", -1, false);
    std::vector<std::string> names;
    for (const auto& r : rows.Cells) names.push_back(r.at(0) + " " + r.at(1));
    EXPECT_EQ(names, (std::vector<std::string>{"00011000 start", "00011040 sub_11040", "00011080 sub_11080",
                                               "000110A0 sub_110A0", "000110C0 sub_110C0", "000110E0 sub_110E0",
                                               "00011102 Half", "00011120 sub_11120"}));
  }
}

// The import thunks Thumb code reaches: the ARM one of interworking code
// (LDR R12, [R15] ; LDR R12, [R12] ; BX R12), called by BL from ARM code
// and by BLX from Thumb code, and a Thumb one (LDR R3, [PC] ; LDR R3, [R3] ;
// BX R3) called by BL.
TEST(ThumbScan, ImportCallersFromThumbCodeThroughEitherThunk) {
  const auto build = [](std::uint32_t slot) {
    pebuild::PeBuilder b;
    b.Machine = 0x01C2;
    b.Imports.push_back({"COREDLL.dll", {"Sleep", "#858"}, true});
    TCode c(0x20, 0xE1A00000);
    c.Arm(0x11000, 0xEB000006);                                          // BL 11020
    c.Thumb(0x11040, {0xF7FF, 0xEFEE, 0xF000, 0xF802, 0x4770, 0x46C0});  // BLX 11020 ; BL 1104C ; BX LR
    c.Thumb(0x1104C, {0x4B01, 0x681B, 0x4718, 0x46C0});  // LDR R3, [PC, #4] (11054) ; LDR R3, [R3] ; BX R3
    c.Arm(0x11054, slot + 4);
    c.Arm(0x11020, 0xE59FC004);  // LDR R12, [R15, #4] (1102C)
    c.Arm(0x11024, 0xE59CC000);  // LDR R12, [R12]
    c.Arm(0x11028, 0xE12FFF1C);  // BX R12
    c.Arm(0x1102C, slot);
    b.AddCode(c.Words);
    b.Sections[0].VirtualAddress = 0x1000;
    b.Sections.push_back(Pdata({{0x11000, true, 16}, {0x11040, false, 16}}));
    b.Directories = {{3, 0x3000, 16}};
    return b;
  };
  std::uint32_t slot = 0;
  {
    TOpenedImage probe(build(0));
    slot = probe.File.ImageBase() + probe.File.ImportTables[0].FirstThunk;
  }
  TOpenedImage img(build(slot));
  TCodeScan scan(img.File, ReadFunctionTable(img.File), {});
  while (!scan.Step(1u << 20)) {
  }
  const auto imports = ListImports(img.File, scan);
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].Thunk, 0x11020u);
  EXPECT_EQ(imports[0].Callers, 2u);
  EXPECT_EQ(imports[1].Thunk, 0x1104Cu);
  EXPECT_EQ(imports[1].Callers, 1u);
  // The listing names the thunks' import at a call to them.
  disasm::TDecodeContext context;
  FillAnalysedContext(img.File, context);
  ASSERT_NE(context.ThunkImportAt(0x11020), nullptr);
  EXPECT_EQ(*context.ThunkImportAt(0x11020), "COREDLL.dll!Sleep");
  ASSERT_NE(context.ThunkImportAt(0x1104C), nullptr);
  EXPECT_EQ(*context.ThunkImportAt(0x1104C), "COREDLL.dll!MessageBoxW");
}

// Thumb-2 throughout: BL both ways, LDR.W of a literal, the pool stepped over.
TEST(ThumbScan, Thumb2ImagesAreThumbThroughout) {
  pebuild::PeBuilder b;
  b.Machine = 0x01C4;
  TCode c(0x10, 0xBF00BF00);           // NOP
  c.Thumb(0x11000, {0xF000, 0xF80E});  // BL 11020
  c.Thumb(0x11004, {0xF8DF, 0x0010});  // LDR.W R0, [PC, #10] (11018)
  c.Thumb(0x11008, {0xF7FF, 0xFFFA});  // BL 11000
  c.Arm(0x11018, 0xF800F000);          // a literal that reads as BL 1101C
  b.AddCode(c.Words);
  b.Sections[0].VirtualAddress = 0x1000;
  b.SetEntry(0x1001);
  TOpenedImage img(b);
  for (const auto keep : {TCodeScan::TKeep::Counts, TCodeScan::TKeep::Marks}) {
    TCodeScan scan(img.File, {}, {}, keep);
    while (!scan.Step(2)) {
    }
    EXPECT_EQ(scan.ThumbRanges(), (TRanges{{0x11000, 0x11040}}));
    if (keep == TCodeScan::TKeep::Marks) {
      ASSERT_TRUE(scan.HalfwordMarks());
      const TBitSet calls = scan.TakeCallTargets(), literals = scan.TakeLiterals();
      EXPECT_TRUE(calls.Test(0) && calls.Test(0x10));
      EXPECT_TRUE(literals.Test(6));
      continue;
    }
    const auto fs = scan.Functions();
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].Address, 0x11000u);
    EXPECT_EQ(fs[0].Name, "start");
    EXPECT_EQ(fs[0].Callers, 1u);
    EXPECT_EQ(fs[1].Address, 0x11020u);
    EXPECT_TRUE(fs[0].Thumb && fs[1].Thumb);
    EXPECT_EQ(scan.Literals(), std::vector<std::uint64_t>{0x11018});
  }
}

// The hand decoding of branches, calls and literal loads against Capstone's:
// every halfword, and random pairs; for ARMv5 Thumb only the BL and BLX
// pairs of that architecture.
TEST(ThumbScan, TheScansDecodingAgreesWithCapstone) {
  csh cs = 0;
  ASSERT_EQ(cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &cs), CS_ERR_OK);
  cs_option(cs, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* insn = cs_malloc(cs);
  constexpr std::uint64_t kAt = 0x20012;
  // Capstone's target, or false when it finds no branch, call or PC-relative load.
  const auto theirs = [&](const std::uint8_t* bytes, std::size_t n, std::uint64_t& target, bool& load) {
    const std::uint8_t* p = bytes;
    std::size_t size = n;
    std::uint64_t at = kAt;
    if (!cs_disasm_iter(cs, &p, &size, &at, insn) || insn->size != n) return false;
    const cs_arm& arm = insn->detail->arm;
    const unsigned id = insn->id;
    load = false;
    if (id == ARM_INS_B || id == ARM_INS_BL || id == ARM_INS_BLX || id == ARM_INS_CBZ || id == ARM_INS_CBNZ) {
      const cs_arm_op& op = arm.operands[arm.op_count - 1];
      if (op.type != ARM_OP_IMM) return false;
      target = static_cast<std::uint32_t>(op.imm);
      return true;
    }
    if (id != ARM_INS_LDR || arm.op_count != 2 || arm.operands[1].type != ARM_OP_MEM ||
        arm.operands[1].mem.base != ARM_REG_PC || arm.operands[1].mem.index != ARM_REG_INVALID)
      return false;
    const std::int64_t disp = arm.operands[1].subtracted ? -arm.operands[1].mem.disp : arm.operands[1].mem.disp;
    target = ((kAt + 4) & ~3ull) + static_cast<std::uint64_t>(disp);
    load = true;
    return true;
  };
  int checked = 0, found = 0;
  const auto check = [&](std::uint16_t h, std::uint16_t h2, std::size_t size, disasm::TThumbSet set) {
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                             static_cast<std::uint8_t>(h2), static_cast<std::uint8_t>(h2 >> 8)};
    std::uint64_t target = 0;
    bool load = false;
    bool has = theirs(bytes, size, target, load);
    if (has && set == disasm::TThumbSet::Thumb) {
      // Before Thumb-2: no CBZ, and only the pairs with J1 and J2 set.
      if (insn->id == ARM_INS_CBZ || insn->id == ARM_INS_CBNZ) has = false;
      if (size == 4 && !((h2 & 0xF800) == 0xF800 || (h2 & 0xF801) == 0xE800)) has = false;
    }
    TCodeRef r;
    const bool ours = ThumbCodeRef(h, h2, size, kAt, set, r);
    ++checked;
    ASSERT_EQ(ours, has) << std::hex << h << " " << h2;
    if (!ours) return;
    ++found;
    EXPECT_EQ(r.Kind == TRefKind::Load, load) << std::hex << h << " " << h2;
    EXPECT_EQ(r.To & 0xFFFFFFFFu, target) << std::hex << h << " " << h2;
  };
  for (const auto set : {disasm::TThumbSet::Thumb, disasm::TThumbSet::Thumb2}) {
    for (std::uint32_t h = 0; h < 0x10000; ++h)
      if (disasm::ThumbLength(static_cast<std::uint16_t>(h), 0, set) == 2)
        check(static_cast<std::uint16_t>(h), 0, 2, set);
    std::mt19937 rng(24);
    for (int i = 0; i < 100000; ++i) {
      const auto h = static_cast<std::uint16_t>(0xE800 + rng() % 0x1800);
      const auto h2 = static_cast<std::uint16_t>(rng());
      if (disasm::ThumbLength(h, h2, set) == 4) check(h, h2, 4, set);
    }
  }
  EXPECT_GT(found, 5000);
  EXPECT_GT(checked, 100000);
  cs_free(insn, 1);
  cs_close(&cs);
}

// ARM BLX imm's target, against Capstone in ARM mode.
TEST(ThumbScan, ArmBlxTargetsAgreeWithCapstone) {
  csh cs = 0;
  ASSERT_EQ(cs_open(CS_ARCH_ARM, CS_MODE_ARM, &cs), CS_ERR_OK);
  cs_option(cs, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* insn = cs_malloc(cs);
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t w = 0xFA000000u | (rng() & 0x01FFFFFFu);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                   static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    const std::uint8_t* p = bytes;
    std::size_t size = 4;
    std::uint64_t at = 0x800000;
    ASSERT_TRUE(cs_disasm_iter(cs, &p, &size, &at, insn));
    TCodeRef r;
    ASSERT_TRUE(ArmCodeRef(w, 0x800000, true, r));
    EXPECT_EQ(r.Kind, TRefKind::Call);
    EXPECT_TRUE(r.Thumb);
    EXPECT_EQ(r.To & 0xFFFFFFFFu, static_cast<std::uint32_t>(insn->detail->arm.operands[0].imm)) << std::hex << w;
    EXPECT_FALSE(ArmCodeRef(w, 0x800000, false, r));  // an ARM image has none
  }
  cs_free(insn, 1);
  cs_close(&cs);
}

// Random code under tables that overlap, start at odd addresses and run
// past the code, at an odd code address too: the ranges stay inside, in
// order and apart, and every read stays in the code (the sanitizer build).
TEST(ThumbScan, RandomCodeAndCrookedTablesStayInsideTheCode) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    pebuild::PeBuilder b;
    b.Machine = round % 4 == 3 ? 0x01C4 : 0x01C2;
    // Random words, and calls, jumps and loads that reach inside the code.
    TCode c(0x100 + rng() % 0x100, 0);
    for (std::size_t i = 0; i < c.Words.size(); ++i) {
      const std::uint32_t near = rng() % 0x80 - 0x40;  // words, either way
      switch (rng() % 8) {
        case 0:
          c.Words[i] = 0xFA000000u | (rng() & 0x01000000u) | (near & 0xFFFFFF);  // BLX imm
          break;
        case 1:
          c.Words[i] = 0xF800F000u | ((near >> 11) & 0x7FF) | (((near * 2) & 0x7FF) << 16);  // Thumb BL
          break;
        case 2:
          c.Words[i] = 0xE59F3000u | (rng() % 0x40) * 4;  // LDR R3, [R15, #n] ; BX R3
          if (i + 1 < c.Words.size()) c.Words[++i] = 0xE12FFF13;
          break;
        case 3:
          c.Words[i] = 0x11000 + (rng() % 0x400) * 2 + 1;  // a Thumb address
          break;
        default:
          c.Words[i] = rng();
      }
    }
    b.AddCode(c.Words);
    b.Sections[0].VirtualAddress = 0x1000 + (round % 2);
    std::vector<std::tuple<std::uint32_t, bool, std::uint32_t>> entries;
    for (int i = 0; i < 6; ++i) entries.emplace_back(0x11000 + rng() % 0x500, rng() % 2, 1 + rng() % 0x80);
    pebuild::Section p = Pdata({});
    std::size_t off = 0;
    for (const auto& [start, arm, length] : entries) {
      Put32At(p.Data, off, start);
      Put32At(p.Data, off + 4, (arm ? 0x40000000u : 0u) | length << 8);
      off += 8;
    }
    b.Sections.push_back(p);
    b.Directories = {{3, 0x3000, static_cast<std::uint32_t>(off)}};
    b.SetEntry(0x1001 + 2 * (rng() % 0x100));
    TOpenedImage img(b);
    TCodeScan scan(img.File, ReadFunctionTable(img.File), {});
    while (!scan.Step(64)) {
    }
    const std::uint64_t start = img.File.CodeStart(), end = start + 4ull * img.File.MappedCodeWords();
    const auto ranges = scan.ThumbRanges();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_TRUE(start <= ranges[i].first && ranges[i].first < ranges[i].second && ranges[i].second <= end);
      if (i) {
        EXPECT_LT(ranges[i - 1].second, ranges[i].first);
      }
    }
    for (const TFunction& f : scan.Functions()) EXPECT_TRUE(f.Address >= start && f.Address < end);
  }
}

// The corpus's Windows Mobile and Thumb-2 programs: nothing outside the code,
// the two kinds of scan alike; the 01C2 programs, whose table marks every
// function ARM, hold no Thumb code the scan would believe in.
TEST(ThumbScan, CorpusProgramsScanInsideTheirCode) {
  namespace fs = std::filesystem;
  const fs::path root(QUENFIT_CORPUS_DIR);
  if (!fs::is_directory(root / "armv4i")) GTEST_SKIP() << "no corpus";
  std::vector<fs::path> files = corpus::Programs(root / "armv4i");
  for (const auto& f : corpus::Programs(root / "armnt")) files.push_back(f);
  files.push_back(root / "other" / "hello_world_armnt.exe");
  files.push_back(root / "other" / "retdec-thumb-upx.exe");
  int thumb2 = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    TBinFile img;
    ASSERT_TRUE(img.OpenFileReadOnly(file.string()) && img.ReadHeaders() && img.ReadSections());
    img.FindCodeSection();
    ASSERT_TRUE(img.IsInterworking() || img.IsThumb2());
    const auto table = ReadFunctionTable(img);
    const auto exports = ReadExports(img);
    TCodeScan counts(img, table, exports), marks(img, table, exports, TCodeScan::TKeep::Marks);
    while (!counts.Step(1u << 16)) {
    }
    while (!marks.Step(1u << 16)) {
    }
    const std::uint64_t start = img.CodeStart(), end = start + 4ull * img.MappedCodeWords();
    const auto ranges = counts.ThumbRanges();
    EXPECT_EQ(ranges, marks.ThumbRanges());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_TRUE(start <= ranges[i].first && ranges[i].first < ranges[i].second && ranges[i].second <= end);
      if (i) {
        EXPECT_LT(ranges[i - 1].second, ranges[i].first);
      }
    }
    const bool allArm = std::all_of(table.begin(), table.end(), [](const TFunctionEntry& e) { return !e.Thumb; });
    if (img.IsInterworking() && allArm && file.parent_path().filename() == "armv4i") {
      EXPECT_TRUE(ranges.empty());
    }
    if (img.IsThumb2()) {
      ++thumb2;
      EXPECT_EQ(ranges, (TRanges{{start, end}}));
    }
    const TBitSet calls = marks.TakeCallTargets();
    for (const TFunction& f : counts.Functions()) {
      ASSERT_TRUE(f.Address >= start && f.Address < end) << f.Address;
      if (!(f.From & kFromTable)) {
        EXPECT_EQ(f.Thumb, counts.InThumb(f.Address)) << f.Address;
      }
      if (f.From & (kFromCall | kFromJump)) {
        EXPECT_TRUE(calls.Test((f.Address - start) / 2)) << f.Address;
      }
    }
    for (std::uint64_t a : counts.Literals()) EXPECT_TRUE(a >= start && a < end);
  }
  EXPECT_EQ(thumb2, 4);
}

}  // namespace
