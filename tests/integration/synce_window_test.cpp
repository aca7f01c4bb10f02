// F9 in the real window under the offscreen platform, through SynCE's own
// client library to the stand-in device: the key, the real prompt, the upload
// from the window's thread while its events run, the box that reports it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "tests/gui/RecordingWindow.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/SynceDevice.h"

namespace fs = std::filesystem;
using namespace synce_test;

namespace {

// Boxes recorded, the prompt the real one.
class TPromptingWindow : public TRecordingWindow {
 public:
  bool AskText(const std::string& title, const std::string& prompt, std::string& value) override {
    return TQtMainWindow::AskText(title, prompt, value);
  }
};

// Presses F9 and answers the prompt with path (empty: accepts what it
// offers); what the prompt offered.
QString PressF9Answering(QWidget& window, const QString& path) {
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  QString offered;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    watch.stop();
    offered = dlg->textValue();
    if (!path.isEmpty()) dlg->setTextValue(path);
    dlg->accept();
  });
  watch.start(10);
  QTest::keyClick(&window, Qt::Key_F9);
  return offered;
}

class SynceWindowTest : public SynceUploadTest {
 protected:
  TPromptingWindow Win;
  void SetUp() override {
    SynceUploadTest::SetUp();
    if (IsSkipped()) return;
    Win.Record = true;
    Win.show();
  }
  void TearDown() override {
    if (!Win.Ending()) Win.close();
    SynceUploadTest::TearDown();
  }
};

}  // namespace

TEST_F(SynceWindowTest, F9SendsTheOpenFileAndStartsItThenOffersThePathAgain) {
  const std::string path = Local.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports(std::vector<std::uint32_t>(5000, 0xE1A0F00E)));
  const auto size = fs::file_size(path);
  ASSERT_GT(size, 2 * 8193u);
  Win.Frm().FormShow(path);
  ASSERT_TRUE(Win.Recorded.empty());

  EXPECT_EQ(PressF9Answering(Win, QStringLiteral("\\Windows\\App.exe")), "");
  ASSERT_EQ(Win.Recorded.size(), 1u);
  EXPECT_EQ(Win.Recorded[0].Kind, "info");
  EXPECT_EQ(Win.Recorded[0].Text, "The file has been copied to the CE device and executed successfully.");
  EXPECT_EQ(Device->File(u"\\Windows\\App.exe"), pebuild::ReadBytes(path));
  EXPECT_EQ(Summary(Device->Requests()), ExpectedUpload("\\Windows\\App.exe", size));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is put back";

  // The next F9 offers the path and connects again, the first connection ended.
  Win.Recorded.clear();
  EXPECT_EQ(PressF9Answering(Win, QString()), "\\Windows\\App.exe");
  ASSERT_EQ(Win.Recorded.size(), 1u);
  EXPECT_EQ(Win.Recorded[0].Kind, "info");
  EXPECT_EQ(Device->Connections(), 2);
  const Lines once = ExpectedUpload("\\Windows\\App.exe", size);
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Summary(Device->Requests()), twice);
}
