/*
 * Wraps assembled ARM and Thumb code in two PE programs, each with a code section at RVA 1000 and
 * a function table at RVA 2000. Labels looked up in the assembled code give the table's entries
 * and the entry point, so the fixtures follow the assembly source when it changes. The
 * interworking program is patched after it is built, because its thunk needs the address of an
 * import slot that only the finished layout gives. A missing label or import aborts the test
 * program.
 */
#include "tests/support/ThumbFixtures.h"

#include <cstdio>
#include <cstdlib>

namespace pebuild {

std::uint32_t TAssembled::At(const std::string& label) const {
  for (const auto& [name, address] : Symbols)
    if (name == label) return address & ~1u;
  std::fprintf(stderr, "the assembled fixture has no label %s\n", label.c_str());
  std::abort();
}

void PutWinCeFunction(std::vector<std::uint8_t>& pdata, std::uint32_t start, std::uint32_t lengthBytes, bool arm,
                      std::uint32_t prologBytes) {
  // Lengths are counted in instructions: an ARM function of 16 bytes with a 4-byte prolog gives
  // 40000000 | 4 << 8 | 1 = 40000401.
  const std::uint32_t unit = arm ? 4 : 2;
  const std::size_t at = pdata.size();
  Put32(pdata, at, start);
  Put32(pdata, at + 4, (arm ? 1u << 30 : 0u) | (lengthBytes / unit) << 8 | (prologBytes / unit));
}

namespace {

constexpr std::uint32_t kCodeRva = 0x1000;

// Stops the test program: a fixture that is not what the tests think it is.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "the Thumb fixture is not as built: %s\n", what);
  std::abort();
}

Section CodeSection(const TAssembled& code) {
  Section s;
  s.Name = ".text";
  s.Data = code.Bytes;
  s.VirtualAddress = kCodeRva;
  return s;
}

Section PdataSection(const std::vector<std::uint8_t>& entries) {
  Section s;
  s.Name = ".pdata";
  s.Data = entries;
  s.VirtualAddress = 2 * kCodeRva;
  s.Characteristics = 0x40000040;  // initialised data, read
  return s;
}

}  // namespace

TInterworkingPe MakeInterworkingPe() {
  const TAssembled& code = InterworkingCode();
  TInterworkingPe out;
  PeBuilder b;
  b.Machine = 0x01C2;
  // The code was linked at Base, so the image base is chosen to make RVA 1000 land exactly there;
  // absolute addresses in the code then hold.
  b.ImageBase = out.ImageBase = code.Base - kCodeRva;
  b.Sections.push_back(CodeSection(code));
  std::vector<std::uint8_t> pdata;
  PutWinCeFunction(pdata, code.At("arm_main"), code.At("arm_main_end") - code.At("arm_main"), true, 4);
  PutWinCeFunction(pdata, code.At("thumb_func"), code.At("thumb_func_end") - code.At("thumb_func"), false, 2);
  b.Sections.push_back(PdataSection(pdata));
  b.Directories.push_back({3, 2 * kCodeRva, static_cast<std::uint32_t>(pdata.size())});
  b.Imports.push_back({"COREDLL.dll", {"#858"}, true});
  b.SetEntry(code.At("arm_main") - b.ImageBase);
  out.Pe = b.Build();

  // The thunk's literal: the address of the import's slot (its FirstThunk).
  std::vector<std::uint8_t>& bytes = out.Pe.Bytes;
  Require(out.Pe.ImportDescriptorsOffset != 0, "no imports");
  // FirstThunk is the field at offset 16 of an import descriptor, and an RVA, hence the image base
  // added.
  out.Slot = out.ImageBase + Get32(bytes, out.Pe.ImportDescriptorsOffset + 16);
  // The label's distance from Base is also its distance into the first section's raw data, which
  // turns its address into a file offset.
  Put32(bytes, out.Pe.SectionRawOffsets[0] + (code.At("coredll_slot_literal") - code.Base), out.Slot);
  return out;
}

TThumb2Pe MakeThumb2Pe() {
  const TAssembled& code = Thumb2Code();
  TThumb2Pe out;
  PeBuilder b;
  b.Machine = 0x01C4;
  b.ImageBase = code.Base - kCodeRva;
  b.Sections.push_back(CodeSection(code));
  // ARMNT entries: the start's RVA with the Thumb bit, packed unwind data
  // (flag 1) with the length in halfwords at bit 2.
  std::vector<std::uint8_t> pdata;
  for (auto [from, to] : {std::pair{"t2_main", "t2_main_end"}, {"t2_helper", "t2_helper_end"}}) {
    const std::size_t at = pdata.size();
    // Unlike the WinCE entries above, which hold full addresses, these hold RVAs.
    Put32(pdata, at, (code.At(from) - b.ImageBase) | 1u);
    // A function of 16 bytes is 8 halfwords, so its word is 1 | 8 << 2 = 21 in hex.
    Put32(pdata, at + 4, 1u | ((code.At(to) - code.At(from)) / 2) << 2);
  }
  b.Sections.push_back(PdataSection(pdata));
  b.Directories.push_back({3, 2 * kCodeRva, static_cast<std::uint32_t>(pdata.size())});
  b.SetEntry(code.At("t2_main") - b.ImageBase);
  out.Pe = b.Build();
  return out;
}

}  // namespace pebuild
