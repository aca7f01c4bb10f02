// The row model: a row's bytes in each of their forms, the map between row,
// address and file position, and rows of another size than a word going
// through the producer, the grid and the listing writer unchanged.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "listing/Grid.h"
#include "listing/ImageRows.h"
#include "listing/ListingStream.h"
#include "listing/RowArithmetic.h"
#include "listing/RowModel.h"
#include "listing/RowProducer.h"
#include "tests/support/OpenedImage.h"

namespace {
std::string AddressText(std::uint64_t address) {
  char buf[kAddressTextMax];
  return std::string(buf, PutAddressText(buf, address));
}
}  // namespace

TEST(RowModel, CodeFormsAgree) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t value, packed;
    const char* text;
  };
  const Case cases[] = {
      {{0x0E, 0xF0, 0xA0, 0xE1}, 0xE1A0F00E, 0x0EF0A0E1, "0EF0A0E1"},
      {{0x70, 0x47}, 0x4770, 0x7047, "7047"},  // a 2-byte row
      {{0xFF}, 0xFF, 0xFF, "FF"},
      {{1, 2, 3, 4, 5, 6}, 0x060504030201, 0x010203040506, "010203040506"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TRowCode code(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(code.Size(), c.bytes.size());
    EXPECT_EQ(code.Value(), c.value);
    EXPECT_EQ(code.Packed(), c.packed);
    EXPECT_EQ(code.Text(), c.text);
    EXPECT_EQ(TRowCode::FromValue(c.value, c.bytes.size()), code);
    EXPECT_EQ(TRowCode::FromPacked(c.packed, c.bytes.size()), code);
    TRowCode parsed;
    ASSERT_TRUE(TRowCode::FromText(c.text, parsed));
    EXPECT_EQ(parsed, code);
  }
  TRowCode lower;
  ASSERT_TRUE(TRowCode::FromText("0ef0a0e1", lower));
  EXPECT_EQ(lower.Word(), 0xE1A0F00Eu);
  for (const char* bad : {"", "ABC", "0G", "0x12", "001122334455667788"}) {
    TRowCode code;
    EXPECT_FALSE(TRowCode::FromText(bad, code)) << bad;
  }
  EXPECT_FALSE(TRowCode::FromValue(0x1234, 2) == TRowCode::FromValue(0x1234, 4));
}

TEST(RowModel, LayoutMapsRowsAddressesAndFilePositions) {
  struct Case {
    std::uint32_t rowBytes;
    std::uint32_t row;
    std::uint64_t address, filePos;
  };
  // Row 1 at 0x11000 in memory and at 0x400 in the file, 10 rows.
  const Case cases[] = {
      {4, 1, 0x11000, 0x400}, {4, 2, 0x11004, 0x404}, {4, 10, 0x11024, 0x424},
      {2, 1, 0x11000, 0x400}, {2, 2, 0x11002, 0x402}, {2, 10, 0x11012, 0x412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowBytes << "-byte row " << c.row);
    const TRowLayout layout{0x11000, 0x400, 10, c.rowBytes};
    const TRowPlace place = layout.Place(c.row);
    EXPECT_EQ(place.Address, c.address);
    EXPECT_EQ(place.FilePos, c.filePos);
    EXPECT_EQ(place.Size, c.rowBytes);
    // Every byte of the row maps back to it.
    for (std::uint32_t k = 0; k < c.rowBytes; ++k) EXPECT_EQ(layout.RowOf(c.address + k), c.row);
  }
  const TRowLayout words{0x11000, 0x400, 10, 4};
  for (std::uint64_t outside : {0x10FFFull, 0x11028ull, 0ull, ~0ull}) EXPECT_EQ(words.RowOf(outside), 0u) << outside;
  // The ninth digit: a row past 4 GB.
  const TRowLayout high{0xFFFFFFFC, 0, 3, 4};
  EXPECT_EQ(AddressText(high.Place(1).Address), "FFFFFFFC");
  EXPECT_EQ(AddressText(high.Place(2).Address), "100000000");
  EXPECT_EQ(high.RowOf(0x100000004), 3u);
  EXPECT_EQ(AddressText(0x11000), "00011000");
  EXPECT_EQ(AddressText(0x2000000AB), "2000000AB");
}

TEST(RowModel, AddressChecksFollowTheRowSize) {
  const TCodeRange halves{0x8000, 20, 2};
  int row = 0;
  EXPECT_EQ(AddressToRowCheck("8006", halves, 10, row), TAddressCheck::Ok);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(AddressToRowCheck("8013", halves, 10, row), TAddressCheck::Ok);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(AddressToRowCheck("8013", halves, 9, row), TAddressCheck::OutOfRange);
  EXPECT_EQ(AddressToRowCheck("8014", halves, 10, row), TAddressCheck::OutOfRange);
}

namespace {
// Shows the value it was given and whether the producer asked for its row's address.
class TEchoDecoder : public disasm::IWordDecoder {
 public:
  disasm::TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override {
    const int n = std::snprintf(out, disasm::kMaxRowText, "v%X@%llX", word, static_cast<unsigned long long>(address));
    return {static_cast<std::size_t>(n), true, static_cast<std::uint32_t>(address + 4)};
  }
};

std::string Captured(const std::function<bool(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(f && write(f));
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}
}  // namespace

// Rows of two bytes need nothing of their callers: the producer reads them
// from their file positions, the grid keeps their 4-digit codes packed and
// searches them, and the grid's export is the stream's listing.
TEST(RowModel, TwoByteRowsGoThroughProducerGridAndWriter) {
  const std::vector<std::uint8_t> file = {0xAA, 0xBB, 0x70, 0x47, 0x00, 0xBF, 0x1E, 0xFF};
  const TCodeRows rows{file.data(), {0x10000, 2, 3, 2}};
  const TEchoDecoder decoder;
  const TRowProducer producer(rows, decoder);
  ASSERT_EQ(producer.Rows(), 3u);
  TDasmGrid grid;
  grid.SetRowCount(1 + 3);
  for (int c = 0; c < TDasmGrid::ColCount; ++c) grid.SetCell(c, 0, "T" + std::to_string(c));
  char text[disasm::kMaxRowText];
  const char* want[][3] = {
      {"00010000", "7047", "v4770@10000"}, {"00010002", "00BF", "vBF00@10002"}, {"00010004", "1EFF", "vFF1E@10004"}};
  for (std::uint32_t r = 1; r <= 3; ++r) {
    const TProducedRow row = producer.Produce(r, text);
    EXPECT_EQ(row.Place.FilePos, 2 + 2 * (r - 1));
    EXPECT_EQ(row.Code.Size(), 2u);
    EXPECT_TRUE(row.HasTarget);
    grid.SetListingRow(static_cast<int>(r), row.Place.Address, row.Code, row.Text);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.Cell(c, static_cast<int>(r)), want[r - 1][c]) << r << "," << c;
  }
  const bool codeOnly[4] = {false, true, false, false};
  EXPECT_EQ(grid.FindRow("BF", false, codeOnly, 1, 3), 2);
  EXPECT_EQ(grid.FindRow("7047", false, codeOnly, 3, 1), 1);
  EXPECT_EQ(grid.FindRow("704700", false, codeOnly, 1, 3), -1);  // longer than a 2-byte code

  TListingStreamOptions options;
  options.Decoder = &decoder;
  options.Comment = [](std::uint64_t address) { return address == 0x10002 ? "here" : std::string_view(); };
  grid.SetCell(3, 2, "here");
  for (TExportFormat format : {TExportFormat::Text, TExportFormat::Html})
    EXPECT_EQ(Captured([&](std::FILE* f) { return WriteListingFromWords(grid, rows, format, 0, 3, options, f); }),
              Captured([&](std::FILE* f) { return WriteListing(grid, format, 0, 3, f); }));
  std::vector<std::string> cells;
  ForEachWordRow(rows, options, 2, 9, [&](const TWordRow& c) {
    cells.push_back(std::string(c.Cells[0]) + "|" + std::string(c.Cells[1]) + "|" + std::string(c.Cells[3]));
    return true;
  });
  EXPECT_EQ(cells, (std::vector<std::string>{"00010002|00BF|here", "00010004|1EFF|"}));
}

// An address past 8 GB (a hostile header's base and section address) keeps
// every digit, in the grid's cells as in the stream's lines.
TEST(RowModel, AddressesPastEightGigabytesKeepAllTheirDigits) {
  const std::vector<std::uint8_t> file(16, 0);
  const TCodeRows rows{file.data(), {0x1FFFFFFF8, 0, 4, 4}};
  TDasmGrid grid;
  grid.SetRowCount(1 + 4);
  char text[disasm::kMaxRowText];
  const TRowProducer producer(rows, disasm::ClassicDecoder());
  for (std::uint32_t r = 1; r <= 4; ++r) {
    const TProducedRow row = producer.Produce(r, text);
    grid.SetListingRow(static_cast<int>(r), row.Place.Address, row.Code, row.Text);
  }
  EXPECT_EQ(grid.Cell(0, 1), "1FFFFFFF8");
  EXPECT_EQ(grid.Cell(0, 3), "200000000");
  const std::string stream =
      Captured([&](std::FILE* f) { return WriteListingFromWords(grid, rows, TExportFormat::Text, 1, 4, {}, f); });
  EXPECT_NE(stream.find("\r\n200000004\t00000000\t"), std::string::npos) << stream;
  EXPECT_EQ(stream, Captured([&](std::FILE* f) { return WriteListing(grid, TExportFormat::Text, 1, 4, f); }));
}

namespace {
// One code section at 11000 with these bytes.
pebuild::PeBuilder CodeImage(const std::vector<std::uint8_t>& code, std::uint16_t machine = 0x01C2) {
  pebuild::PeBuilder b;
  b.Machine = machine;
  b.Sections.push_back({".text", code, 0x1000});
  return b;
}

std::shared_ptr<const TRowTable> MakeRowTable(const TBinFile& image,
                                              std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb,
                                              disasm::TThumbSet set, std::function<bool(std::uint64_t)> isData = {}) {
  TRowTableBuilder b(image, std::move(thumb), set, std::move(isData));
  while (!b.Step(64)) {
  }
  return b.Take();
}

std::vector<std::uint8_t> Halves(std::initializer_list<std::uint16_t> halves) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t h : halves) {
    out.push_back(static_cast<std::uint8_t>(h));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  return out;
}
}  // namespace

TEST(RowModel, ThumbRangesMakeRowsOfTheirInstructions) {
  // 11000 ARM word; 11004.. Thumb: a 16-bit form, a BL pair, a literal word
  // at 1100C, a BL prefix that the range's end cuts; then ARM from 11012: a
  // halfword up to the word boundary, one word, and a last halfword.
  const TOpenedImage image(CodeImage(Halves({0x0000, 0xE1A0,  // 11000 MOV R0, R0 (ARM)
                                             0x4770,          // 11004 BX LR
                                             0xF000, 0xF800,  // 11006 BL
                                             0xBEEF,          // 1100A a 16-bit form
                                             0x1234, 0x5678,  // 1100C a literal word
                                             0xF000,          // 11010 BL prefix, the range ends at 11012
                                             0x46C0,          // 11012 ARM area, not word-aligned
                                             0x0000, 0xE1A0,  // 11014 ARM word
                                             0x46C0})));      // 11018 a last halfword
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb = {{0x11004, 0x11012}};
  const auto table =
      MakeRowTable(image.File, thumb, disasm::TThumbSet::Thumb, [](std::uint64_t a) { return a == 0x1100C; });
  const TRowLayout layout = ImageCodeLayout(image.File, table);
  struct Row {
    std::uint64_t address;
    std::uint32_t size;
    bool thumb;
  };
  const Row rows[] = {{0x11000, 4, false}, {0x11004, 2, true},  {0x11006, 4, true},
                      {0x1100A, 2, true},  {0x1100C, 4, true},  {0x11010, 2, true},
                      {0x11012, 2, true},  {0x11014, 4, false}, {0x11018, 2, true}};
  ASSERT_EQ(layout.Rows, std::size(rows));
  for (std::uint32_t n = 1; n <= layout.Rows; ++n) {
    SCOPED_TRACE(n);
    const TRowPlace p = layout.Place(n);
    EXPECT_EQ(p.Address, rows[n - 1].address);
    EXPECT_EQ(p.Size, rows[n - 1].size);
    EXPECT_EQ(p.Thumb, rows[n - 1].thumb);
    EXPECT_EQ(p.FilePos - image.File.CodeOffset, p.Address - 0x11000);
    for (std::uint32_t k = 0; k < p.Size; ++k) EXPECT_EQ(layout.RowOf(p.Address + k), n);
  }
  EXPECT_EQ(layout.Place(layout.Rows).Address + layout.Place(layout.Rows).Size, 0x1101Au);
  for (std::uint64_t outside : {0x10FFFull, 0x1101Aull, 0x11100ull}) EXPECT_EQ(layout.RowOf(outside), 0u) << outside;
  // The address checks of Go To take the table too.
  const TCodeRange range{0x11000, 0x1A, 4, table};
  int row = 0;
  EXPECT_EQ(AddressToRowCheck("1100D", range, static_cast<int>(layout.Rows), row), TAddressCheck::Ok);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(AddressToRowCheck("11019", range, static_cast<int>(layout.Rows), row), TAddressCheck::Ok);
  EXPECT_EQ(row, 9);
  EXPECT_EQ(AddressToRowCheck("11018", range, 8, row), TAddressCheck::OutOfRange);

  // Thumb-2: every 32-bit form is one row.
  const TOpenedImage t2(CodeImage(Halves({0xE92D, 0x4818, 0x2001, 0xF000, 0xFB7D}), 0x01C4));
  const auto t2table = MakeRowTable(t2.File, {{0x11000, 0x1100A}}, disasm::TThumbSet::Thumb2);
  const TRowLayout t2layout = ImageCodeLayout(t2.File, t2table);
  ASSERT_EQ(t2layout.Rows, 3u);
  EXPECT_EQ(t2layout.Place(2).Address, 0x11004u);
  EXPECT_EQ(t2layout.Place(2).Size, 2u);
  EXPECT_EQ(t2layout.Place(3).Size, 4u);
}
