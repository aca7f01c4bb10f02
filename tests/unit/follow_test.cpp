// Follow, Back, Forward and References through the scripted window, on a
// listing with forward and backward branches, a call, a branch out of the
// code and a row that many rows branch to.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/TextConv.h"
#include "listing/TargetIndex.h"
#include "tests/support/OpenFixture.h"
#include "workspace/SearchForm.h"

namespace {

constexpr std::uint32_t kCode = 0x11000;  // the builder's code start

std::uint32_t Branch(std::uint32_t from, std::uint32_t to, bool link = false, std::uint32_t cond = 0xE) {
  return ArmBranch(from, to, link, cond);
}

std::uint32_t At(int row) { return kCode + 4u * static_cast<std::uint32_t>(row - 1); }

constexpr std::uint32_t kRet = 0xE1A0F00E;  // MOV PC, LR: no target

struct Branches : MainFixture {
  std::string Path;
  Branches() {
    Path = Write("b.exe", ArmWithImports({
                              Branch(At(1), At(5), /*link=*/true),  // 1: call forward
                              Branch(At(2), At(5)),                 // 2: forward
                              Branch(At(3), At(5), false, 0x0),     // 3: BEQ forward
                              kRet,                                 // 4
                              Branch(At(5), At(2)),                 // 5: backward
                              Branch(At(6), 0x20000),               // 6: out of the code
                              Branch(At(7), At(5)),                 // 7: backward
                              kRet,                                 // 8
                          }));
    Open(Path);
    Win.Messages.clear();
  }
  int Row() const { return Frm.Doc().Grid().Row(); }
  void Select(int row) { Frm.Doc().Grid().SetRow(row); }
  int Run(int action) {
    Frm.Execute(action);
    return Row();
  }
  void Assemble(int row, const std::string& line) {
    Select(row);
    Win.PromptAnswers.push_back(line);
    Frm.Execute(actAssembleCMD);
  }
};

}  // namespace

TEST(Follow, SelectsTheTargetRowOrSaysItIsOutOfRange) {
  Branches t;
  struct Case {
    int From, To;
    const char* Message;
  };
  const Case cases[] = {
      {1, 5, ""},  // call
      {2, 5, ""},
      {3, 5, ""},  // conditional
      {5, 2, ""},  // backward
      {4, 4, ""},  // no target: nothing happens
      {6, 6, "The address is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    t.Win.Messages.clear();
    while (t.Frm.Doc().Back()) {
    }
    t.Select(c.From);
    EXPECT_EQ(t.Run(actFollow), c.To);
    EXPECT_EQ(t.Win.Texts(), *c.Message ? std::vector<std::string>{c.Message} : std::vector<std::string>{});
    // Only a jump that happened can be gone back from.
    EXPECT_EQ(t.Frm.Doc().History().CanGoBack(), c.From != c.To);
  }
  EXPECT_EQ(t.Frm.Action(actFollow).ShortCut, "Return");
  EXPECT_EQ(t.Frm.Action(actBack).ShortCut, "Alt+Left");
  EXPECT_EQ(t.Frm.Action(actForward).ShortCut, "Alt+Right");
  EXPECT_EQ(t.Frm.Action(actReferences).ShortCut, "Ctrl+R");
}

TEST(Follow, BackAndForwardWalkEveryKindOfJump) {
  Branches t;
  TfrmSearch search(t.Frm.Doc().Grid(), t.Win);
  t.Frm.AttachDialogs(nullptr, nullptr, &search);

  t.Select(1);
  EXPECT_EQ(t.Run(actFollow), 5);
  EXPECT_EQ(t.Run(actFollow), 2);
  t.Win.PromptAnswers.push_back(std::string("1101C"));
  EXPECT_EQ(t.Run(actGoToAddress), 8);
  search.edtSearch = "RET";
  search.cbBackwards = true;
  search.btnSearchClick();
  EXPECT_EQ(t.Row(), 4);
  t.Select(5);  // moving by hand is no jump
  t.Frm.Execute(actReferences);
  t.Frm.ReferenceChosen(3);
  EXPECT_EQ(t.Row(), 7);

  // Back through the reference, the search hit, Go To and both follows.
  EXPECT_EQ(t.Run(actBack), 5);  // where the reference was chosen: the move by hand counts as where one was
  EXPECT_EQ(t.Run(actBack), 8);
  EXPECT_EQ(t.Run(actBack), 2);
  EXPECT_EQ(t.Run(actBack), 5);
  EXPECT_EQ(t.Run(actBack), 1);
  EXPECT_EQ(t.Run(actBack), 1);  // the start: nothing further
  EXPECT_EQ(t.Run(actForward), 5);
  EXPECT_EQ(t.Run(actForward), 2);
  // A new jump drops what lay forward.
  t.Win.PromptAnswers.push_back(std::string("11000"));
  EXPECT_EQ(t.Run(actGoToAddress), 1);
  EXPECT_EQ(t.Run(actForward), 1);
  EXPECT_EQ(t.Run(actBack), 2);
  EXPECT_TRUE(t.Win.Messages.empty());

  // Every Open starts without a history.
  t.Open(t.Path);
  t.Select(3);
  EXPECT_EQ(t.Run(actBack), 3);
  EXPECT_EQ(t.Run(actForward), 3);
}

TEST(References, ListTheRowsThatReferToARowAndFollowPatches) {
  Branches t;
  auto refs = [&](int row) {
    t.Select(row);
    t.Frm.Execute(actReferences);
    return t.Frm.ReferenceRows();
  };
  EXPECT_EQ(refs(5), (std::vector<int>{1, 2, 3, 7}));
  EXPECT_EQ(t.Win.ReferencesShows, 1);
  EXPECT_EQ(t.Frm.ReferencesRow(), 5);
  EXPECT_EQ(refs(2), std::vector<int>{5});
  EXPECT_EQ(refs(8), std::vector<int>{});
  EXPECT_EQ(refs(6), std::vector<int>{});
  EXPECT_EQ(t.Win.ReferencesShows, 4);

  // A patch changes what its row refers to, undone or not.
  t.Assemble(7, "mov r0, r0");
  t.Assemble(8, "b 11010");
  EXPECT_EQ(refs(5), (std::vector<int>{1, 2, 3, 8}));
  t.Frm.Execute(actRevert);
  EXPECT_EQ(refs(5), (std::vector<int>{1, 2, 3}));

  // Choosing an entry selects its row; an entry that is not there does nothing.
  refs(5);
  t.Frm.ReferenceChosen(1);
  EXPECT_EQ(t.Row(), 2);
  t.Frm.ReferenceChosen(7);
  t.Frm.ReferenceChosen(-1);
  EXPECT_EQ(t.Row(), 2);

  // A new Open empties the list.
  const int changes = t.Win.ReferencesChanges;
  t.Open(t.Path);
  EXPECT_TRUE(t.Frm.ReferenceRows().empty());
  EXPECT_GT(t.Win.ReferencesChanges, changes);
}

TEST(References, ActionsComeAndGoWithTheFileActions) {
  MainFixture f;
  for (int a : {actFollow, actBack, actForward, actReferences, actPatches}) EXPECT_FALSE(f.Frm.Action(a).Enabled);
  f.Open(f.Write("x.exe", ArmWithImports({kRet})));
  for (int a : {actFollow, actBack, actForward, actReferences, actPatches}) EXPECT_TRUE(f.Frm.Action(a).Enabled);
  // A file without a listing: nothing to follow or to refer to, and no message.
  pebuild::PeBuilder b;
  b.Machine = 0x014C;
  b.AddCode({Branch(At(1), At(1))});
  f.Open(f.Write("x86.exe", b.Build().Bytes));
  f.Win.Messages.clear();
  f.Frm.Execute(actFollow);
  f.Frm.Execute(actReferences);
  EXPECT_TRUE(f.Frm.ReferenceRows().empty());
  EXPECT_TRUE(f.Win.Messages.empty());
}

// With the full decoder a PC-relative load refers to the word it reads.
TEST(References, PcRelativeLoadsOfTheFullDecoder) {
  MainFixture f;
  f.Frm.SetFullDecoding(true);
  // Row 1: LDR R0, [PC, #4] reads the word at row address + 8 + 4, row 4.
  f.Open(f.Write("ldr.exe", ArmWithImports({0xE59F0004, kRet, kRet, 0x12345678, ArmBranch(At(5), At(4))})));
  f.Frm.Doc().Grid().SetRow(1);
  f.Frm.Execute(actFollow);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 4);
  f.Frm.Execute(actReferences);
  EXPECT_EQ(f.Frm.ReferenceRows(), (std::vector<int>{1, 5}));
}

// An event pass of a fill or a refill that switches the decoder or patches a
// row leaves one entry per referrer; a patch that takes a row's target away
// takes its entry too, whatever ran before. The referrers lie beyond the
// first event pass.
TEST(References, StayTrueWhenAnEventPassOverlapsTheFill) {
  std::vector<std::uint32_t> code(1100, 0xE1A00000u);  // MOV R0, R0
  for (int r = 1001; r <= 1006; ++r) code[static_cast<std::size_t>(r - 1)] = Branch(At(r), At(10));
  const std::vector<int> six{1001, 1002, 1003, 1004, 1005, 1006};
  const auto switchDecoder = [](MainFixture& f) { f.Frm.Execute(actFullDecoding); };
  const auto assemble = [](MainFixture& f, int row, const std::string& line) {
    f.Frm.Doc().Grid().SetRow(row);
    f.Win.PromptAnswers.push_back(line);
    f.Frm.Execute(actAssembleCMD);
  };
  const std::string toRow10 = "b " + conv::IntToHex(At(10), 5);
  const struct {
    const char* name;
    bool inRefill;  // else in the Open's fill
    std::function<void(MainFixture&)> during;
    int pass;           // the event pass it runs in: the first, or the last after every row
    int patched;        // the row patched into a branch to row 10, or 0
    std::string shown;  // its text afterwards
  } cases[] = {
      {"the decoder switched during the Open's fill", false, switchDecoder, 1, 0, ""},
      {"the decoder switched back during its refill", true, switchDecoder, 1, 0, ""},
      // With the full decoder a patched row reads as the word written, whether
      // the refill lists it afterwards or listed it before.
      {"a row patched before the refill lists it", true, [&](MainFixture& f) { assemble(f, 900, toRow10); }, 1, 900,
       "B     loc_" + conv::IntToHex(At(10), 5)},
      {"a row patched after the refill listed it", true, [&](MainFixture& f) { assemble(f, 200, toRow10); }, 1, 200,
       "B     loc_" + conv::IntToHex(At(10), 5)},
      {"a row patched once the refill listed every row", true, [&](MainFixture& f) { assemble(f, 1050, toRow10); }, 5,
       1050, "B     loc_" + conv::IntToHex(At(10), 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainFixture f;
    f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
    const std::string path = f.Write("r.exe", ArmWithImports(code));
    int passes = 0;
    bool ran = false;
    const auto during = [&] {
      if (++passes == c.pass) {
        ran = true;
        c.during(f);
      }
    };
    if (c.inRefill) {
      f.Open(path);
      f.Win.OnProcessMessages = during;
      f.Frm.Execute(actFullDecoding);
    } else {
      f.Win.OnProcessMessages = during;
      f.Open(path);
    }
    f.Win.OnProcessMessages = nullptr;
    ASSERT_TRUE(ran);
    ASSERT_FALSE(f.Win.GaugeValues.empty());
    EXPECT_EQ(f.Win.GaugeValues.back(), kGaugeMax) << "the interrupted fill put the gauge back";
    std::vector<int> referrers = six;
    if (c.patched) referrers.insert(std::upper_bound(referrers.begin(), referrers.end(), c.patched), c.patched);
    EXPECT_EQ(f.Frm.Doc().RowsReferring(10), referrers);
    assemble(f, 1003, "mov r0, r0");
    referrers.erase(std::find(referrers.begin(), referrers.end(), 1003));
    EXPECT_EQ(f.Frm.Doc().RowsReferring(10), referrers);
    if (c.patched) {
      EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, c.patched), c.shown);
    }
  }
}

// The index's own promise to a patch: whatever entries its row had go, and
// the new target alone stays, sorted in with the rest.
TEST(References, AReplacedRowKeepsOnlyItsNewTarget) {
  TTargetIndex index;
  index.Add(5, true, At(10));
  index.Add(5, true, At(10));
  index.Add(6, true, At(10));
  index.Add(7, false, At(10));
  EXPECT_EQ(index.RowsTargeting(At(10), 4), (std::vector<int>{5, 5, 6}));
  index.Replace(5, false, 0);
  EXPECT_EQ(index.RowsTargeting(At(10), 4), std::vector<int>{6});
  index.Replace(7, true, At(10));
  index.Replace(6, true, At(11));
  EXPECT_EQ(index.RowsTargeting(At(10), 4), std::vector<int>{7});
  EXPECT_EQ(index.RowsTargeting(At(11), 4), std::vector<int>{6});
  EXPECT_EQ(index.Size(), 2u);
}
