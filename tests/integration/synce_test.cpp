// Uploads through SynCE's own client library to a stand-in device on
// 127.0.0.1:990: quenfit-cli's upload and the window logic's. SynCE keeps its
// connection per thread, so these fail unless every call of a connection runs
// on the thread that made it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SynceDevice.h"

namespace fs = std::filesystem;
using namespace synce_test;

namespace {
// Uploads are driven from two sides, the command-line program run as a child process and the
// window's upload action run in this process. Each is checked by what the device was asked, what
// file it holds afterwards and what the user is told. The fixture tests share Device, whose
// request log and connection count run on through a test, so expectations add up or start at a
// remembered offset. The SynceLibrary tests use no device: they look at a missing connection and
// at the entry names the library binds.
const char* const kSuccess = "The file has been copied to the CE device and executed successfully.";
}  // namespace

TEST_F(SynceUploadTest, CliSendsTheFileInChunksAndStartsIt) {
  std::size_t expectedRequests = 0;
  // With chunks of 8193 bytes, 20000 gives two full ones and a rest of 3614, 8193 exactly one, and
  // 0 is the empty file.
  for (std::size_t size : {20000u, 8193u, 0u}) {
    SCOPED_TRACE(size);
    auto bytes = Pattern(size);
    std::string local = Local.File("in.exe");
    pebuild::WriteBytes(local, bytes);
    auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Test.exe"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, std::string(kSuccess) + "\n");
    auto requests = Device->Requests();
    // The log still holds the earlier sizes' requests, so only those past the remembered count
    // belong to this run.
    Lines sent = Summary({requests.begin() + static_cast<std::ptrdiff_t>(expectedRequests), requests.end()});
    EXPECT_EQ(sent, ExpectedUpload("\\Windows\\Test.exe", size));
    expectedRequests = requests.size();
    EXPECT_EQ(Device->File(u"\\Windows\\Test.exe"), bytes);
  }
  // Each run is a process of its own, so three sizes make three connections.
  EXPECT_EQ(Device->Connections(), 3);
}

TEST_F(SynceUploadTest, WindowUploadSendsThePatchedFileAndConnectsAgainNextTime) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001, 0xEAFFFFFE}));
  f.Open(path);
  std::uint8_t* word = f.Frm.Image().MappedView + f.Frm.Image().CodeOffset + 4;
  // Stored low byte first, this puts the word E1A00000 over the one at CodeOffset + 4. The flush
  // below brings it to the file that the device's copy is compared with.
  word[0] = 0x00, word[1] = 0x00, word[2] = 0xA0, word[3] = 0xE1;
  ASSERT_TRUE(f.Frm.Image().FlushView(word, 4));
  f.Win.Messages.clear();

  for (const char* device : {"\\Windows\\App.exe", "\\Temp.exe"}) {
    SCOPED_TRACE(device);
    f.Win.PromptAnswers.push_back(std::string(device));
    f.Frm.Execute(actUpload);
    EXPECT_EQ(f.Win.Texts(), Lines{kSuccess});
    f.Win.Messages.clear();
    EXPECT_EQ(Device->File(Widen(device)), pebuild::ReadBytes(path));
  }
  auto size = fs::file_size(path);
  Lines expected = ExpectedUpload("\\Windows\\App.exe", size);
  Lines second = ExpectedUpload("\\Temp.exe", size);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Summary(Device->Requests()), expected);
  // The first connection was ended before the second was made.
  EXPECT_EQ(Device->Connections(), 2);
}

TEST_F(SynceUploadTest, CliReportsEachDeviceFaultWithStatusOne) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(20000));
  for (const auto& c : SynceFaults()) {
    SCOPED_TRACE(c.Name);
    Device->SetFaults(c.Faults);
    // The short timeout keeps the case where the device stalls from holding up the test.
    auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Test.exe"}, {"QUENFIT_UPLOAD_TIMEOUT=0.3"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    // Searched for, not compared whole, because the library may write its own lines to stderr as
    // well.
    EXPECT_NE(r.Err.find(c.Message + "\n"), std::string::npos) << r.Err;
    EXPECT_EQ(Device->File(u"\\Windows\\Test.exe").size(), c.OnDevice);
    Device->Release();  // the stall's device hangs up
  }
}

TEST_F(SynceUploadTest, WindowReportsEachDeviceFaultAndConnectsAgain) {
  MainFixture f;
  auto program = ArmWithImports(std::vector<std::uint32_t>(1000, 0xE1A0F00E));
  // The same 20000 bytes as the command-line test's file, so one table of faults gives the
  // expected message and the count left on the device for both.
  program.resize(20000);
  f.Open(f.Write("app.exe", program));
  ASSERT_TRUE(f.Frm.Action(actUpload).Enabled);
  // This upload runs in the test's own process, so the timeout goes into its environment rather
  // than a child's.
  Env.Set("QUENFIT_UPLOAD_TIMEOUT", "0.3");
  for (const auto& c : SynceFaults()) {
    SCOPED_TRACE(c.Name);
    Device->SetFaults(c.Faults);
    f.Win.Messages.clear();
    f.Win.PromptAnswers.push_back(std::string("\\Windows\\Test.exe"));
    f.Frm.Execute(actUpload);
    // The whole list is compared: one error box and nothing besides.
    EXPECT_EQ(f.Win.Messages, (std::vector<FakeMessage>{{"error", "", c.Message, TMsgIcon::Error}}));
    EXPECT_EQ(Device->File(u"\\Windows\\Test.exe").size(), c.OnDevice);
    EXPECT_TRUE(f.Frm.Action(actOpen).Enabled && f.Frm.Action(actUpload).Enabled);
    Device->Release();
  }
  // With the faults gone, a full upload must work in the same window, so no failed one has left
  // anything behind that blocks it.
  Device->SetFaults({});
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("\\Windows\\Test.exe"));
  f.Frm.Execute(actUpload);
  EXPECT_EQ(f.Win.Texts(), Lines{kSuccess});
  EXPECT_EQ(Device->File(u"\\Windows\\Test.exe"), program);
}

// Without a connection file SynCE finds no device: the upload says so, and
// the library adds its own diagnostic lines on stderr.
TEST(SynceLibrary, NoDeviceFailsAtOnceWithSynceDiagnostics) {
  if (!fs::exists(QUENFIT_SYNCE_LIBRARY)) GTEST_SKIP() << "SynCE's library is not at " << QUENFIT_SYNCE_LIBRARY;
  // conf stays empty, so the active_connection file looked for in it does not exist.
  TempDir conf, local;
  pebuild::WriteBytes(local.File("in.exe"), Pattern(10));
  auto start = std::chrono::steady_clock::now();
  auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local.File("in.exe"), "\\Windows\\Test.exe"},
                      {std::string("QUENFIT_RAPI_LIBRARY=") + QUENFIT_SYNCE_LIBRARY, "SYNCE_CONF_DIR=" + conf.Path()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("unable to open file: " + conf.File("active_connection")), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("Failed to get connection info"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("Could not connect to the CE device: the connection failed (0x80004005).\n"), std::string::npos)
      << r.Err;
}

TEST(SynceLibrary, BindsEveryNameItHasUnderEitherSpelling) {
  if (!SynceLibraryHeld()) GTEST_SKIP() << "SynCE's library cannot be loaded from " << QUENFIT_SYNCE_LIBRARY;
  ScopedEnv env;
  env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_SYNCE_LIBRARY);
  // A binding made earlier in this process is dropped first, so that BindRapi has to bind anew
  // with the variable just set.
  rapi::UnbindRapiForTests();
  ASSERT_TRUE(rapi::BindRapi());
  Lines unbound;
  for (int i = 0; i < rapi::kRapiEntryCount; ++i)
    if (!rapi::RapiEntryBound(i)) unbound.push_back(rapi::kRapiEntryNames[i]);
  // The loop walks the table by index, so these names must stand in table order. BindRapi succeeds
  // although they are absent.
  EXPECT_EQ(unbound,
            (Lines{"CeRapiInitEx", "CeGetSystemMetrics", "CeGetDesktopDeviceCaps", "CeSHGetShortcutTarget",
                   "CeGetWindow", "CeGetWindowLong", "CeGetWindowText", "CeGetClassName", "CeGlobalMemoryStatus"}));
  rapi::UnbindRapiForTests();
}
