// quenfit-cli functions, strings and imports: the analysis as data, and names
// from the file that never bring a control character into an output.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/support/PeBuilder.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eol = text.find('\n', at);
    out.push_back(text.substr(at, eol - at));
    at = eol == std::string::npos ? text.size() : eol + 1;
  }
  return out;
}

std::size_t Fields(const std::string& line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
}

QJsonObject Json(const ProcessResult& r) {
  QJsonParseError e{};
  const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &e);
  EXPECT_EQ(e.error, QJsonParseError::NoError) << r.Out;
  return doc.object();
}

// A program whose second import's name holds a TAB, a line break and markup;
// a call through its thunk, a load of the first slot's address, a string.
struct Program {
  TempDir Dir;
  std::string Path = Dir.File("app.exe");
  Program() {
    pebuild::PeBuilder b;
    b.Imports.push_back({"COREDLL.dll", {"#858", "Evil\tName\n<script>"}, true});
    const auto code = [](std::uint32_t slot) {
      std::vector<std::uint32_t> c(12, 0xE1A00000);
      c[0] = 0xEB000002;  // 11000: BL 11010, the thunk
      c[1] = 0xE59F0014;  // 11004: LDR R0, [R15, #14] -> 11020 (the first slot's address)
      c[2] = 0xE59F1014;  // 11008: LDR R1, [R15, #14] -> 11024 (the string)
      c[3] = 0xE1A0F00E;
      c[4] = 0xE59FC000;  // 11010: the thunk of the second import
      c[5] = 0xE59CF000;
      c[6] = slot + 4;
      c[8] = slot;
      c[9] = 0x00012000;  // the string's address
      return c;
    };
    b.AddCode(code(0));
    b.AddData({'H', 'e', 'l', 'l', 'o', ',', ' ', 'C', 'E', 0, 'x', 'y', 0}, ".data");
    b.Sections.back().VirtualAddress = 0x2000;
    const std::string probe = Dir.File("probe.exe");
    EXPECT_TRUE(pebuild::WriteBytes(probe, b.Build().Bytes));
    const auto r = RunCli({"imports", "--format=json", probe});
    const std::uint32_t slot = static_cast<std::uint32_t>(
        std::stoul(Json(r)["imports"].toArray()[0].toObject()["slot"].toString().toStdString(), nullptr, 16));
    b.Sections.clear();
    b.AddCode(code(slot));
    b.AddData({'H', 'e', 'l', 'l', 'o', ',', ' ', 'C', 'E', 0, 'x', 'y', 0}, ".data");
    b.Sections.back().VirtualAddress = 0x2000;
    EXPECT_TRUE(pebuild::WriteBytes(Path, b.Build().Bytes));
  }
};

TEST(CliAnalysis, FunctionsStringsAndImportsAsData) {
  Program p;
  const auto functions = Json(RunCli({"functions", "--format=json", p.Path}))["functions"].toArray();
  ASSERT_EQ(functions.size(), 2);
  EXPECT_EQ(functions[0].toObject()["address"].toString(), "0x00011000");
  EXPECT_EQ(functions[0].toObject()["name"].toString(), "start");
  EXPECT_EQ(functions[1].toObject()["name"].toString(), "sub_11010");
  EXPECT_EQ(functions[1].toObject()["callers"].toInt(), 1);
  EXPECT_EQ(functions[1].toObject()["from"].toString(), "call");

  const auto strings = Json(RunCli({"strings", "--format=json", p.Path}))["strings"].toArray();
  bool found = false;
  for (const auto& s : strings) {
    const auto o = s.toObject();
    if (o["text"].toString() != "Hello, CE") continue;
    found = true;
    EXPECT_EQ(o["address"].toString(), "0x00012000");
    EXPECT_EQ(o["section"].toString(), ".data");
    EXPECT_EQ(o["kind"].toString(), "ascii");
    EXPECT_EQ(o["references"].toInt(), 1);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(RunCli({"strings", "--min", "10", p.Path}).Out.find("Hello"), std::string::npos);
  EXPECT_EQ(RunCli({"strings", "--min", "x", p.Path}).Status, 2);

  const auto imports = Json(RunCli({"imports", "--format=json", p.Path}))["imports"].toArray();
  ASSERT_EQ(imports.size(), 2);
  EXPECT_EQ(imports[0].toObject()["name"].toString(), "MessageBoxW");
  EXPECT_EQ(imports[0].toObject()["ordinal"].toInt(), 858);
  EXPECT_EQ(imports[0].toObject()["callers"].toInt(), 1);                       // the load of its slot's address
  EXPECT_EQ(imports[1].toObject()["name"].toString(), "Evil\tName\n<script>");  // JSON says what the file says
  EXPECT_EQ(imports[1].toObject()["thunk"].toString(), "0x00011010");
  EXPECT_EQ(imports[1].toObject()["callers"].toInt(), 1);
}

// The full decoder's rows refer to the literals they load; the classic ones do not.
TEST(CliAnalysis, RefsWithTheFullDecoderFindLoadsOfALiteral) {
  Program p;
  EXPECT_EQ(RunCli({"refs", p.Path, "11020"}).Out, "");
  const auto full = RunCli({"refs", "--full", p.Path, "11020"});
  EXPECT_EQ(full.Status, 0) << full.Err;
  EXPECT_EQ(full.Out, "00011004\tLDR   R0, [R15, #14] ; =COREDLL.dll!MessageBoxW\n");
}

TEST(CliAnalysis, NamesFromTheFileKeepEveryRowOnOneLine) {
  Program p;
  for (const char* format : {"text", "tsv"}) {
    SCOPED_TRACE(format);
    const auto r = RunCli({"imports", std::string("--format=") + format, p.Path});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), std::string(format) == "tsv" ? 3u : 2u) << r.Out;
    EXPECT_NE(r.Out.find("Evil\\tName\\n<script>"), std::string::npos) << r.Out;
    if (std::string(format) == "tsv") {
      for (const auto& line : lines) EXPECT_EQ(Fields(line), 6u) << line;
    }
  }
  // The full listing names the import where the code reaches it, escaped too.
  const auto listing = RunCli({"listing", "--full", "--format=tsv", "--no-header", p.Path});
  ASSERT_EQ(listing.Status, 0) << listing.Err;
  const auto rows = Lines(listing.Out);
  EXPECT_EQ(rows.size(), 12u) << listing.Out;
  for (const auto& row : rows) EXPECT_EQ(Fields(row), 4u) << row;
  EXPECT_NE(listing.Out.find("BL    sub_11010 ; COREDLL.dll!Evil\\tName\\n<script>"), std::string::npos) << listing.Out;
  EXPECT_NE(listing.Out.find("LDR   R1, [R15, #14] ; =\"Hello, CE\""), std::string::npos) << listing.Out;
  // In HTML the markup in the name is text.
  const auto html = RunCli({"listing", "--full", "--format=html", p.Path});
  ASSERT_EQ(html.Status, 0) << html.Err;
  EXPECT_EQ(html.Out.find("<script>"), std::string::npos);
  EXPECT_NE(html.Out.find("COREDLL.dll!Evil\\tName\\n&lt;script&gt;"), std::string::npos) << html.Out;
}

}  // namespace
