// The whole Open over real-world files nobody on this project wrote: every
// ARM file opens with its headers read and a listing; no file crashes, hangs,
// lists bytes from outside itself or is changed by being opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/TextConv.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Sanitized.h"
#include "workspace/ExportForm.h"

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kOpenTexts = {
    "Could not retrieve all Header Information.", "Could not retrieve all Section Information.",
    "Could not retrieve all Import Information.", "Currently Quenfit only supports ARM CPUs", "Disassembly Complete"};

std::vector<fs::path> CorpusFiles(const std::string& folder) {
  return corpus::Programs(fs::path(QUENFIT_CORPUS_DIR) / folder, true);
}

struct Opened {
  std::unique_ptr<MainFixture> f = std::make_unique<MainFixture>();
  std::vector<std::uint8_t> original;
  std::string path;
};

// Opens a copy of the file from the menu (the corpus is read-only, and the
// Open writes a ".ori" beside the file) and checks what holds for any file.
void OpenCopy(const fs::path& file, Opened& o) {
  o.original = pebuild::ReadBytes(file.string());
  o.path = o.f->Write(file.filename().string(), o.original);
  o.f->Open(o.path);
  MainFixture& f = *o.f;

  for (const auto& m : f.Win.Messages) EXPECT_TRUE(kOpenTexts.count(m.Text)) << m.Kind << ": " << m.Text;
  EXPECT_EQ(pebuild::ReadBytes(o.path), o.original) << "the Open changed the file";
  EXPECT_EQ(pebuild::ReadBytes(o.path + ".ori"), o.original);

  // The listing shows the file's own bytes, and none from past its end.
  const TBinFile& img = f.Frm.Image();
  if (img.HasPEHeader && img.PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_ARM) {
    const std::size_t size = o.original.size();
    const std::uint64_t words =
        img.CodeOffset < size ? std::min<std::uint64_t>(img.CodeSize, size - img.CodeOffset) / 4 : 0;
    const int rows = f.Frm.Doc().Grid().RowCount() - 1;
    EXPECT_EQ(static_cast<std::uint64_t>(rows), words);
    for (int r = 1; r <= rows; r += std::max(1, rows / 64)) {
      const std::size_t at = img.CodeOffset + 4ull * (r - 1);
      ASSERT_LE(at + 4, size);
      char expect[8];
      for (int k = 0; k < 4; ++k) conv::PutHex(expect + 2 * k, o.original[at + k], 2);
      ASSERT_EQ(f.Frm.Doc().Grid().Cell(1, r), std::string(expect, 8)) << "row " << r;
    }
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, rows + 1), "");
  }
}

}  // namespace

TEST(Corpus, EveryArmFileOpensWithItsHeadersAndAListing) {
  const auto files = CorpusFiles("arm");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  int withCode = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    Opened o;
    OpenCopy(file, o);
    const MainFixture& f = *o.f;
    const TBinFile& img = f.Frm.Image();
    ASSERT_TRUE(img.HasMZHeader && img.HasPEHeader);
    EXPECT_EQ(+img.PEHeader.FileHeader.Machine, IMAGE_FILE_MACHINE_ARM);  // a packed field: by value
    ASSERT_GE(f.Win.Memo.size(), 7u);
    EXPECT_EQ(f.Win.Memo[4], "Found an MZ Header.");
    EXPECT_EQ(f.Win.Memo[5], "Found a PE Header.");
    EXPECT_EQ(f.Win.Memo[6], "Number Of Sections: " + std::to_string(img.PEHeader.FileHeader.NumberOfSections));
    EXPECT_EQ(f.Frm.Doc().HeaderRows().size(), 90u);
    EXPECT_GE(f.Frm.Doc().SectionRows().size(), 11 * img.Sections.size());
    ASSERT_FALSE(f.Win.Messages.empty());
    EXPECT_EQ(f.Win.Messages.back().Text, "Disassembly Complete");
    EXPECT_TRUE(f.FileActionsEnabled(true));
    if (f.Frm.Doc().Grid().RowCount() > 1) ++withCode;
  }
  // All but the resource-only DLL, whose entry point is 0, have code.
  EXPECT_GE(withCode, static_cast<int>(files.size()) - 1);
}

// quenfit-cli lists from the mapped words, the window from its grid: on real
// files both give the same export, and the rows for scripts hold its cells.
// Every fifth file: three runs of the program a file make the whole corpus slow.
TEST(Corpus, CliListingIsTheWindowsExportInEveryFormat) {
  const auto files = CorpusFiles("arm");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  for (std::size_t i = 0; i < files.size(); i += 5 * kCorpusSampleStep) {
    const fs::path& file = files[i];
    SCOPED_TRACE(file.filename().string());
    Opened o;
    OpenCopy(file, o);
    const TDasmGrid& grid = o.f->Frm.Doc().Grid();
    std::string exported;
    ASSERT_TRUE(WriteListing(grid, TExportFormat::Text, 0, grid.RowCount() - 1, [&](const char* d, std::size_t n) {
      exported.append(d, n);
      return true;
    }));
    const auto text = RunCli({"listing", o.path});
    ASSERT_EQ(text.Status, 0) << text.Err;
    ASSERT_EQ(text.Out, exported);

    // The rows after the banner, each as the text format writes it.
    std::vector<std::string> rows;
    for (std::size_t at = exported.find("\r\n") + 2, next; (next = exported.find("\r\n", at)) != std::string::npos;
         at = next + 2)
      rows.push_back(exported.substr(at, next - at));
    std::string tsv;
    for (const auto& r : rows) tsv += r + "\n";
    EXPECT_EQ(RunCli({"listing", "--format=tsv", o.path}).Out, tsv);
    const auto json =
        QJsonDocument::fromJson(QByteArray::fromStdString(RunCli({"listing", "--format=json", o.path}).Out));
    const QJsonArray listed = json["rows"].toArray();
    ASSERT_EQ(static_cast<std::size_t>(listed.size()) + 1, rows.size());  // no title row
    for (qsizetype i = 0; i < listed.size(); ++i) {
      const QJsonObject r = listed[i].toObject();
      ASSERT_EQ(r["address"].toString().mid(2).toStdString() + "\t" + r["bytes"].toString().toStdString() + "\t" +
                    r["text"].toString().toStdString() + "\t" + r["comment"].toString().toStdString(),
                rows[static_cast<std::size_t>(i) + 1]);
    }
  }
}

// Thumb code (01C2, 01C4) is listed by the full decoder only: the classic
// listing treats those files as it treats any other processor's.
TEST(Corpus, FilesForOtherProcessorsShowTheirHeadersWithoutAListing) {
  std::vector<fs::path> files;
  for (const char* folder : {"other", "armv4i", "armnt"}) {
    const auto more = CorpusFiles(folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    Opened o;
    OpenCopy(file, o);
    const MainFixture& f = *o.f;
    ASSERT_TRUE(f.Frm.Image().HasPEHeader);
    EXPECT_NE(+f.Frm.Image().PEHeader.FileHeader.Machine, IMAGE_FILE_MACHINE_ARM);
    EXPECT_EQ(f.Win.Messages.back().Text, "Currently Quenfit only supports ARM CPUs");
    EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
    EXPECT_EQ(f.Frm.Doc().HeaderRows().size(), 90u);
  }
}

TEST(Corpus, HostileFilesOpenWithoutCrashOrHang) {
  const auto files = CorpusFiles("hostile");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  int headersRead = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    Opened o;
    OpenCopy(file, o);
    const MainFixture& f = *o.f;
    const bool pe = f.Frm.Image().HasPEHeader;
    headersRead += pe;
    // The actions follow the headers; without them the views stay empty.
    EXPECT_TRUE(f.FileActionsEnabled(pe));
    if (!pe) {
      EXPECT_TRUE(f.Frm.Doc().HeaderRows().empty());
      EXPECT_TRUE(f.Frm.Doc().SectionRows().empty());
    }
  }
  EXPECT_GT(headersRead, 0);
}
