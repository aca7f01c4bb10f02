// Uploads through SynCE's own client library to a stand-in device on
// 127.0.0.1:990: quenfit-cli's upload and the window's F9. SynCE keeps its
// connection per thread, so these fail unless every call of a connection runs
// on the thread that made it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

#include "device/rapi.h"
#include "platform/DynLib.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StandInDevice.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const char* const kSuccess = "The file has been copied to the CE device and executed successfully.";

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 257);
  return b;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The device's view of an upload, one line per request.
Lines Summary(const std::vector<TStandInDevice::TRequest>& requests) {
  Lines out;
  for (const auto& r : requests) {
    char words[96] = "";
    switch (r.Command) {
      case TStandInDevice::kCreateFile:
        std::snprintf(words, sizeof words, " %X %X %X %X %X", r.Words[0], r.Words[1], r.Words[2], r.Words[3],
                      r.Words[4]);
        out.push_back("create " + Narrow(r.Path) + words);
        break;
      case TStandInDevice::kWriteFile: out.push_back("write " + std::to_string(r.Bytes)); break;
      case TStandInDevice::kCloseHandle: out.push_back("close"); break;
      case TStandInDevice::kCreateProcess:
        out.push_back("start " + Narrow(r.Path) + " [" + Narrow(r.CommandLine) + "]");
        break;
      default: out.push_back("command " + std::to_string(r.Command));
    }
  }
  return out;
}

// What the device must see for an upload of size bytes to path.
Lines ExpectedUpload(const std::string& path, std::size_t size) {
  Lines l{"create " + path + " 40000000 1 2 80 0"};
  for (std::size_t left = size; left > 0; left -= std::min<std::size_t>(left, 8193))
    l.push_back("write " + std::to_string(std::min<std::size_t>(left, 8193)));
  l.push_back("write 0");
  l.push_back("close");
  l.push_back("start " + path + " []");
  return l;
}

// SynCE's library stays mapped for the whole test program even as the binding
// unloads it: it never frees a thread's connection context, and the leak
// checker of the sanitizer build can only name (and pass over) those leaks
// in a library still mapped.
bool SynceLibraryHeld() {
  static const bool held = plat::LoadDynLib(QUENFIT_SYNCE_LIBRARY) != nullptr;
  return held;
}

// SynCE's library, told by its connection file to find the device on
// 127.0.0.1, with the stand-in device listening there.
class SynceUploadTest : public ::testing::Test {
 protected:
  TempDir Conf, Local, Config;
  ScopedEnv Env;
  std::unique_ptr<TStandInDevice> Device;

  void SetUp() override {
    if (!SynceLibraryHeld())
      GTEST_SKIP() << "SynCE's library cannot be loaded from " << QUENFIT_SYNCE_LIBRARY
                   << " (CMake's QUENFIT_SYNCE_LIBRARY)";
    Device = std::make_unique<TStandInDevice>();
    // Another run of this test may hold the port for a moment.
    int error = Device->Listen();
    for (int i = 0; error == EADDRINUSE && i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      error = Device->Listen();
    }
    if (error)
      GTEST_SKIP() << "the stand-in device cannot listen on 127.0.0.1:990 (" << std::strerror(error)
                   << "); binding that port needs root and a free port";
    std::ofstream(Conf.File("active_connection")) << "[dccm]\npid=" << ::getpid()
                                                  << "\n\n[device]\nip=127.0.0.1\nname=fake\nos_version=4\nos_minor=20\n";
    Env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_SYNCE_LIBRARY);
    Env.Set("SYNCE_CONF_DIR", Conf.Path());
    Env.Set("XDG_CONFIG_HOME", Config.Path());
    rapi::UnbindRapiForTests();
  }
  void TearDown() override { rapi::UnbindRapiForTests(); }
};

}  // namespace

TEST_F(SynceUploadTest, CliSendsTheFileInChunksAndStartsIt) {
  std::size_t expectedRequests = 0;
  for (std::size_t size : {20000u, 8193u, 0u}) {
    SCOPED_TRACE(size);
    auto bytes = Pattern(size);
    std::string local = Local.File("in.exe");
    pebuild::WriteBytes(local, bytes);
    auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Test.exe"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, std::string(kSuccess) + "\n");
    auto requests = Device->Requests();
    Lines sent = Summary({requests.begin() + static_cast<std::ptrdiff_t>(expectedRequests), requests.end()});
    EXPECT_EQ(sent, ExpectedUpload("\\Windows\\Test.exe", size));
    expectedRequests = requests.size();
    EXPECT_EQ(Device->File(u"\\Windows\\Test.exe"), bytes);
  }
  EXPECT_EQ(Device->Connections(), 3);
}

TEST_F(SynceUploadTest, WindowUploadSendsThePatchedFileAndConnectsAgainNextTime) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001, 0xEAFFFFFE}));
  f.Open(path);
  std::uint8_t* word = f.Frm.Image().MappedView + f.Frm.Image().CodeOffset + 4;
  word[0] = 0x00, word[1] = 0x00, word[2] = 0xA0, word[3] = 0xE1;
  ASSERT_TRUE(f.Frm.Image().FlushView(word, 4));
  f.Win.Messages.clear();

  for (const char* device : {"\\Windows\\App.exe", "\\Temp.exe"}) {
    SCOPED_TRACE(device);
    f.Win.PromptAnswers.push_back(std::string(device));
    f.Frm.Execute(actUpload);
    EXPECT_EQ(f.Win.Texts(), Lines{kSuccess});
    f.Win.Messages.clear();
    EXPECT_EQ(Device->File(std::u16string(device, device + std::strlen(device))), pebuild::ReadBytes(path));
  }
  auto size = fs::file_size(path);
  Lines expected = ExpectedUpload("\\Windows\\App.exe", size);
  Lines second = ExpectedUpload("\\Temp.exe", size);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Summary(Device->Requests()), expected);
  // The first connection was ended before the second was made.
  EXPECT_EQ(Device->Connections(), 2);
}

// Without a connection file SynCE finds no device: the upload says so, and
// the library adds its own diagnostic lines on stderr.
TEST(SynceLibrary, NoDeviceFailsAtOnceWithSynceDiagnostics) {
  if (!fs::exists(QUENFIT_SYNCE_LIBRARY)) GTEST_SKIP() << "SynCE's library is not at " << QUENFIT_SYNCE_LIBRARY;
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
  EXPECT_NE(r.Err.find("Could not connect to the CE device\n"), std::string::npos) << r.Err;
}

TEST(SynceLibrary, BindsEveryNameItHasUnderEitherSpelling) {
  if (!SynceLibraryHeld()) GTEST_SKIP() << "SynCE's library cannot be loaded from " << QUENFIT_SYNCE_LIBRARY;
  ScopedEnv env;
  env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_SYNCE_LIBRARY);
  rapi::UnbindRapiForTests();
  ASSERT_TRUE(rapi::BindRapi());
  Lines unbound;
  for (int i = 0; i < rapi::kRapiEntryCount; ++i)
    if (!rapi::RapiEntryBound(i)) unbound.push_back(rapi::kRapiEntryNames[i]);
  EXPECT_EQ(unbound, (Lines{"CeRapiInitEx", "CeGetSystemMetrics", "CeGetDesktopDeviceCaps", "CeSHGetShortcutTarget",
                            "CeGetWindow", "CeGetWindowLong", "CeGetWindowText", "CeGetClassName",
                            "CeGlobalMemoryStatus"}));
  rapi::UnbindRapiForTests();
}
