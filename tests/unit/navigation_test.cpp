// Go To, the mouse wheel, comments and copying values, through the scripted
// window.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/GridWatch.h"
#include "tests/support/OpenFixture.h"
#include "workspace/ErrorHandler.h"

namespace {

using pebuild::PeBuilder;

// A listing of `words` words; code at imageBase + 1000, so 00011000 by default.
// extraBytes are appended to the code section: bytes that make no whole word.
struct Listing : MainFixture {
  void Load(int words, std::uint32_t imageBase = 0x00010000, int extraBytes = 0) {
    PeBuilder b;
    b.ImageBase = imageBase;
    b.AddCode(std::vector<std::uint32_t>(static_cast<std::size_t>(words), 0xE1A0F00E));
    for (int i = 0; i < extraBytes; ++i) b.Sections[0].Data.push_back(0xAA);
    Open(Write("f.exe", b.Build().Bytes));
    ASSERT_EQ(Frm.Doc().Grid().RowCount(), words + 1);
    Win.Messages.clear();
  }
  void GoTo(std::optional<std::string> answer) {
    Win.PromptAnswers.push_back(std::move(answer));
    Frm.Execute(actGoToAddress);
  }
};

struct GoToCase {
  const char* Answer;
  int Row;              // the current row afterwards (7 when unchanged)
  const char* Message;  // the error shown, "" for none
};

}  // namespace

TEST(GoTo, AddressTable) {
  Listing t;
  t.Load(300);  // code range 00011000 .. 000114AF
  const GoToCase cases[] = {
      {"11000", 1, ""},                              // code start
      {"11007", 2, ""},                              // inside the second word
      {"1100c", 4, ""},                              // lower-case digits
      {"114AF", 300, ""},                            // last byte of the code range
      {"000000011000", 1, ""},                       // leading zeros do not count
      {"114B0", 7, "The address is out of range."},  // code start + CodeSize
      {"10FFF", 7, "The address is out of range."},  // one below the code start
      {"80000000", 7, "The address is out of range."},
      {"FFFFFFFF", 7, "The address is out of range."},
      {"0", 7, "The address is out of range."},
      {"100011000", 7, "'$100011000' is not a valid integer value"},  // nine significant digits
      {" 11000", 7, "The address entered is invalid."},
      {"11000 ", 7, "The address entered is invalid."},
      {"$11000", 7, "The address entered is invalid."},
      {"0x11000", 7, "The address entered is invalid."},
      {"1100G", 7, "The address entered is invalid."},
      {"", 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    t.Frm.Doc().Grid().SetRow(7);
    t.Win.Messages.clear();
    t.GoTo(c.Answer);
    EXPECT_EQ(t.Frm.Doc().Grid().Row(), c.Row);
    if (*c.Message) {
      ASSERT_EQ(t.Win.Messages.size(), 1u);
      EXPECT_EQ(t.Win.Messages[0].Kind, "error");
      EXPECT_EQ(t.Win.Messages[0].Text, c.Message);
    } else {
      EXPECT_TRUE(t.Win.Messages.empty());
    }
  }
  ASSERT_FALSE(t.Win.Prompts.empty());
  EXPECT_EQ(t.Win.Prompts[0].Title, "Goto Address");
  EXPECT_EQ(t.Win.Prompts[0].Prompt, "Please Enter the address you would like to jump to");
  EXPECT_EQ(t.Win.Prompts[0].Default, "");
}

TEST(GoTo, CancelDoesNothing) {
  Listing t;
  t.Load(20);
  t.Frm.Doc().Grid().SetRow(5);
  t.GoTo(std::nullopt);
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 5);
  EXPECT_TRUE(t.Win.Messages.empty());
}

// Addresses compare unsigned: code at 80000000 or above is reachable.
TEST(GoTo, CodeAtOrAbove80000000) {
  Listing t;
  t.Load(16, 0x80000000);  // code range 80001000 .. 8000103F
  const GoToCase cases[] = {
      {"80001000", 1, ""},
      {"8000100B", 3, ""},
      {"8000103F", 16, ""},
      {"80001040", 7, "The address is out of range."},
      {"80000FFF", 7, "The address is out of range."},
      {"1000", 7, "The address is out of range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    t.Frm.Doc().Grid().SetRow(7);
    t.Win.Messages.clear();
    t.GoTo(c.Answer);
    EXPECT_EQ(t.Frm.Doc().Grid().Row(), c.Row);
    EXPECT_EQ(t.Win.Texts(), *c.Message ? std::vector<std::string>{c.Message} : std::vector<std::string>{});
  }
}

// The 1 to 3 bytes after the last whole word have no row.
TEST(GoTo, TrailingBytesWithoutRowAreOutOfRange) {
  Listing t;
  t.Load(10, 0x00010000, 3);  // CodeSize 43: range 00011000 .. 0001102A, words up to 00011027
  for (const char* a : {"11028", "1102A"}) {
    SCOPED_TRACE(a);
    t.Win.Messages.clear();
    t.Frm.Doc().Grid().SetRow(4);
    t.GoTo(a);
    EXPECT_EQ(t.Frm.Doc().Grid().Row(), 4);
    EXPECT_EQ(t.Win.Texts(), std::vector<std::string>{"The address is out of range."});
  }
  t.GoTo("11027");
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 10);
}

TEST(GoTo, WorksWithTheHeadersViewInFront) {
  Listing t;
  t.Load(20);
  t.Frm.Execute(actShowHeaders);
  t.GoTo("11010");
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 5);
  EXPECT_EQ(t.Win.Front, TPanel::Headers);
}

TEST(MouseWheel, HalfAPageAwayFromTheEnds) {
  Listing t;
  t.Load(300);  // rows 1 .. 300, RowCount 301
  struct Case {
    int Visible, From;
    bool Down;
    int To;
  } cases[] = {
      {40, 100, true, 120},                        // mid-listing: half a page down
      {40, 10, false, 9},                          // within V rows of the top: one row
      {40, 100, false, 80}, {40, 260, true, 280},  // 260 + 40 < 301
      {40, 261, true, 262},                        // 261 + 40 = RowCount: one row
      {40, 300, true, 300},                        // last row stays
      {40, 1, false, 1},                           // the header row is not reached
      {40, 41, false, 21},                         // 41 - 40 > 0: half a page
      {40, 40, false, 39},                         // 40 - 40 = 0: one row
      {41, 100, true, 120},                        // V div 2
      {1, 100, true, 101},                         // a one-row view still moves
      {1, 100, false, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "V=" << c.Visible << " from " << c.From << (c.Down ? " down" : " up"));
    t.Win.VisibleRows = c.Visible;
    t.Frm.Doc().Grid().SetRow(c.From);
    if (c.Down)
      t.Frm.lsvDasmMouseWheelDown();
    else
      t.Frm.lsvDasmMouseWheelUp();
    EXPECT_EQ(t.Frm.Doc().Grid().Row(), c.To);
  }
}

TEST(MouseWheel, EmptyListingStaysPut) {
  MainFixture t;  // no file: header row and one empty row
  t.Frm.Doc().Grid().SetRow(1);
  t.Frm.lsvDasmMouseWheelDown();
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 1);
  t.Frm.lsvDasmMouseWheelUp();
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 1);
}

TEST(AddComment, WritesReplacesAndClears) {
  Listing t;
  t.Load(10);
  t.Frm.Doc().Grid().SetRow(5);
  const std::string disasm = t.Frm.Doc().Grid().Cell(2, 5);
  t.Win.PromptAnswers.push_back("first");
  const GridWatch watch(t.Frm.Doc().Grid(), t.Win);
  t.Frm.Execute(actAddComment);
  EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 5), "first");
  ASSERT_EQ(t.Win.Prompts.size(), 1u);
  EXPECT_EQ(t.Win.Prompts[0].Title, "Add Comment...");
  EXPECT_EQ(t.Win.Prompts[0].Prompt, "Please enter the comment you would like to add");

  t.Win.PromptAnswers.push_back("second <&>");
  t.Frm.Execute(actAddComment);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 5), "second <&>");
  EXPECT_EQ(t.Win.Prompts[1].Default, "first") << "the prompt offers the present comment to edit";

  t.Win.PromptAnswers.push_back(std::nullopt);  // Cancel keeps it
  t.Frm.Execute(actAddComment);
  EXPECT_EQ(t.Win.Prompts[2].Default, "second <&>");
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 5), "second <&>");

  t.Frm.Doc().Grid().SetCell(3, 5, "again");
  t.Win.PromptAnswers.push_back("");  // an empty answer clears as well
  t.Frm.Execute(actAddComment);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 5), "");
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(2, 5), disasm) << "only the comment column is written";
}

TEST(CopyValue, TheFourHandlers) {
  MainFixture t;
  const TNameValueRows rows = {
      {"Heading", "------------>"}, {"e_lfanew", "00E0"}, {"Letters", "FFFF"}, {"Flags", "E0000020"}, {"Small", "0040"},
      {"Func", "CeRapi2"},          {"Ordinal", "23"},    {"Empty", ""},
  };
  t.Frm.Doc().HeaderRows() = rows;
  t.Frm.Doc().SectionRows() = rows;
  struct Case {
    int Row;
    const char* Plain;    // copied by Copy Value, nullptr for nothing
    const char* Decimal;  // copied by Copy Value as Decimal, nullptr for nothing
    const char* Error;    // the conversion error of the decimal copy
  } cases[] = {
      {-1, nullptr, nullptr, nullptr},  // nothing selected
      {0, nullptr, nullptr, nullptr},  {1, "00E0", "224", nullptr},
      {2, nullptr, nullptr, nullptr},  {3, "E0000020", "3758096416", nullptr},
      {4, "0040", "64", nullptr},      {5, "CeRapi2", nullptr, "'$CeRapi2' is not a valid integer value"},
      {6, "23", "35", nullptr},  // an ordinal is read as hexadecimal all the same
      {7, nullptr, nullptr, nullptr},  {8, nullptr, nullptr, nullptr},  // past the last row
  };
  struct Handler {
    TListView View;
    bool Decimal;
    void (TfrmMain::*Fn)();
  } handlers[] = {
      {TListView::Headers, false, &TfrmMain::CopyValue1Click},
      {TListView::Headers, true, &TfrmMain::CopyValueasDecimal1Click},
      {TListView::Sections, false, &TfrmMain::mnuSectionCopyClick},
      {TListView::Sections, true, &TfrmMain::CopyValueasDecimal2Click},
  };
  for (const auto& h : handlers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "view " << int(h.View) << (h.Decimal ? " decimal" : " plain") << " row "
                                      << c.Row);
      t.Win.SelectedHeaderRow = h.View == TListView::Headers ? c.Row : 1;
      t.Win.SelectedSectionRow = h.View == TListView::Sections ? c.Row : 1;
      t.Win.Clipboard = "before";
      t.Win.ClipboardWrites = 0;
      t.Win.Messages.clear();
      RunCommand(t.Win, [&] { (t.Frm.*h.Fn)(); });
      const char* want = h.Decimal ? c.Decimal : c.Plain;
      EXPECT_EQ(t.Win.Clipboard, want ? want : "before");
      EXPECT_EQ(t.Win.ClipboardWrites, want ? 1 : 0);
      const char* err = h.Decimal ? c.Error : nullptr;
      EXPECT_EQ(t.Win.Texts(), err ? std::vector<std::string>{err} : std::vector<std::string>{});
    }
  }
}
