// The device upload against the loopback device library: the binding, the
// connection, the copy and start, the command with its stored path, the CLI.
#include <gtest/gtest.h>

#include <QSettings>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/MyRAPI.h"
#include "device/UploadJob.h"
#include "device/rapi.h"
#include "platform/DynLib.h"
#include "platform/Event.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

#ifdef QUENFIT_LOOPBACK_RAPI

namespace fs = std::filesystem;
using Msg = FakeMessage;
using Lines = std::vector<std::string>;

namespace {

const char* const kCouldNotConnect = "Could not connect to the CE device";
const char* const kFailedToCopy = "Failed to copy the file to the CE device";
const char* const kSuccess = "The file has been copied to the CE device and executed successfully.";

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

Lines ReadLines(const std::string& path) {
  Lines lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A loopback device rooted in a temp folder with a \Windows folder, the
// settings in another, and the library unloaded before and after.
class DeviceTest : public ::testing::Test {
 protected:
  TempDir DeviceRoot;
  TempDir Local;
  TempDir Config;
  // The tests set the loopback's variables freely; all are put back.
  ScopedEnv Env;

  void SetUp() override {
    rapi::UnbindRapiForTests();
    Env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_LOOPBACK_RAPI);
    Env.Set("QUENFIT_LOOPBACK_DIR", DeviceRoot.Path());
    Env.Set("XDG_CONFIG_HOME", Config.Path());
    for (const char* v : {"QUENFIT_LOOPBACK_REFUSE", "QUENFIT_LOOPBACK_DELAY_MS", "QUENFIT_LOOPBACK_HOLD",
                          "QUENFIT_LOOPBACK_FAIL_WRITE_AFTER", "QUENFIT_LOOPBACK_FAIL_START",
                          "QUENFIT_LOOPBACK_SHORT_WRITE", "QUENFIT_LOOPBACK_STALL_AFTER", "QUENFIT_LOOPBACK_DROP_AFTER",
                          "QUENFIT_LOOPBACK_FAIL_CLOSE", "QUENFIT_UPLOAD_TIMEOUT"})
      Env.Unset(v);
    fs::create_directory(DeviceRoot.File("Windows"));
  }
  void TearDown() override {
    WaitForUploadThreads();
    rapi::UnbindRapiForTests();
  }

  std::string OnDevice(const std::string& rel) const { return DeviceRoot.File(rel); }
  Lines Writes() const { return ReadLines(DeviceRoot.File("writes.log")); }
  Lines Started() const { return ReadLines(DeviceRoot.File("started.log")); }
  Lines Calls() const { return ReadLines(DeviceRoot.File("calls.log")); }

  // A device that answers a connect only once Release is called.
  std::string HeldDevice() {
    const std::string hold = Local.File("hold");
    EXPECT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    Env.Set("QUENFIT_LOOPBACK_HOLD", hold);
    return hold;
  }
  // Waits until the device waits to answer (it opens the pipe), then lets it.
  static void Release(const std::string& hold) {
    const int fd = ::open(hold.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }

  // Connects and uploads the local file at path; the result code.
  std::uint32_t Upload(const std::string& localPath, const std::string& devicePath) {
    plat::FileHandle h = plat::OpenExistingReadOnly(localPath);
    TMyRAPI r;
    EXPECT_TRUE(r.Connect());
    std::uint32_t result = r.UploadAndRun(h, devicePath);
    plat::CloseFile(h);
    return result;
  }
};

}  // namespace

TEST_F(DeviceTest, CopiesInChunksWithAFinalEmptyWriteThenStarts) {
  struct Case {
    std::size_t size;
    Lines writes;
  };
  const Case cases[] = {
      {0, {"0"}},
      {1, {"1", "0"}},
      {8192, {"8192", "0"}},
      {8193, {"8193", "0"}},
      {8194, {"8193", "1", "0"}},
      {20000, {"8193", "8193", "3614", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove(DeviceRoot.File("writes.log"));
    fs::remove(DeviceRoot.File("started.log"));
    auto bytes = Pattern(c.size);
    std::string local = Local.File("in.exe");
    pebuild::WriteBytes(local, bytes);
    EXPECT_EQ(Upload(local, "\\Windows\\Test.exe"), kUploadOk);
    EXPECT_TRUE(fs::exists(OnDevice("Windows/Test.exe")));
    EXPECT_EQ(pebuild::ReadBytes(OnDevice("Windows/Test.exe")), bytes);
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(Started(), Lines{"\\Windows\\Test.exe"});
  }
}

TEST_F(DeviceTest, CopiesFromTheCurrentPositionAndReplacesAnExistingFile) {
  pebuild::WriteBytes(OnDevice("Windows/Test.exe"), Pattern(30000));
  auto bytes = Pattern(100);
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, bytes);
  plat::FileHandle h = plat::OpenExistingReadOnly(local);
  ASSERT_TRUE(plat::SetFilePosition(h, 40));
  TMyRAPI r;
  ASSERT_TRUE(r.Connect());
  EXPECT_EQ(r.UploadAndRun(h, "\\Windows\\Test.exe"), kUploadOk);
  plat::CloseFile(h);
  EXPECT_EQ(pebuild::ReadBytes(OnDevice("Windows/Test.exe")),
            std::vector<std::uint8_t>(bytes.begin() + 40, bytes.end()));
}

TEST_F(DeviceTest, ConnectsOnceAndEndsOnlyAFailedConnection) {
  {
    TMyRAPI r;
    EXPECT_TRUE(r.Connect());
    EXPECT_EQ(r.RapiInit.cbSize, 12u);
    EXPECT_EQ(r.WaitResult, plat::kWaitSignalled);
    EXPECT_GE(r.RapiInit.hrRapiInit, 0);
  }
  EXPECT_EQ(Calls(), Lines{"CeRapiInit"});

  // The next connection ends the one before on its own thread; the refused one
  // is ended where it was tried, which never connected.
  ::setenv("QUENFIT_LOOPBACK_REFUSE", "1", 1);
  TMyRAPI refused;
  EXPECT_FALSE(refused.Connect());
  EXPECT_EQ(refused.WaitResult, plat::kWaitSignalled);
  EXPECT_LT(refused.RapiInit.hrRapiInit, 0);
  EXPECT_EQ(Calls(), (Lines{"CeRapiInit", "CeRapiUninit", "CeRapiInit", "CeRapiUninit not connected"}));
}

// What the upload tests rest on: like SynCE, the loopback serves a connection
// only on the thread that made it.
TEST_F(DeviceTest, TheLoopbackConnectionBelongsToItsThread) {
  plat::LibraryHandle lib = plat::LoadDynLib(QUENFIT_LOOPBACK_RAPI);
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<rapi::HResult (*)()>(plat::DynLibSymbol(lib, "CeRapiInit"));
  auto uninit = reinterpret_cast<rapi::HResult (*)()>(plat::DynLibSymbol(lib, "CeRapiUninit"));
  auto lastError = reinterpret_cast<rapi::Dword (*)()>(plat::DynLibSymbol(lib, "CeGetLastError"));
  auto create =
      reinterpret_cast<rapi::CeHandle (*)(const rapi::CeChar*, rapi::Dword, rapi::Dword, void*, rapi::Dword,
                                          rapi::Dword, rapi::CeHandle)>(plat::DynLibSymbol(lib, "CeCreateFile"));
  ASSERT_TRUE(init && uninit && lastError && create);
  auto createHere = [&] { return create(u"\\Windows\\A.exe", 0x40000000, 1, nullptr, 2, 0x80, 0); };

  std::thread([&] { EXPECT_EQ(init(), 0); }).join();
  EXPECT_EQ(createHere(), rapi::kInvalidCeHandle);
  EXPECT_EQ(lastError(), 2250u);
  EXPECT_LT(uninit(), 0);
  EXPECT_FALSE(fs::exists(OnDevice("Windows/A.exe")));
  std::thread([&] {
    EXPECT_EQ(init(), 0);
    EXPECT_NE(createHere(), rapi::kInvalidCeHandle);
    EXPECT_EQ(uninit(), 0);
  }).join();
  EXPECT_TRUE(fs::exists(OnDevice("Windows/A.exe")));
  EXPECT_EQ(Calls(), (Lines{"CeRapiInit", "CeCreateFile \\Windows\\A.exe not connected", "CeRapiUninit not connected",
                            "CeRapiInit", "CeCreateFile \\Windows\\A.exe", "CeRapiUninit"}));
  plat::FreeDynLib(lib);
}

// The device answers once Connect waits for it, within the five seconds.
TEST_F(DeviceTest, WaitsForALateAnswerWithinTheTimeOut) {
  const std::string hold = HeldDevice();
  std::promise<void> waiting;
  std::thread answer([&] {
    waiting.get_future().wait();
    Release(hold);
  });
  TMyRAPI r;
  std::uint32_t asked = 0;
  r.WaitForAnswer = [&](plat::EventHandle event, std::uint32_t timeoutMs) {
    asked = timeoutMs;
    waiting.set_value();
    return plat::WaitForEvent(event, timeoutMs);
  };
  EXPECT_TRUE(r.Connect());
  answer.join();
  EXPECT_EQ(asked, 5000u);
  EXPECT_EQ(r.WaitResult, plat::kWaitSignalled);
}

// The time-out shortened from its five seconds passes with no answer; the
// device answers after it.
TEST_F(DeviceTest, NoAnswerWithinTheTimeOutFailsAndTheLateConnectionIsEnded) {
  EXPECT_EQ(TMyRAPI{}.ConnectTimeoutMs, 5000u);
  const std::string hold = HeldDevice();
  std::uint32_t asked = 0;
  {
    TMyRAPI r;
    r.ConnectTimeoutMs = 200;
    r.WaitForAnswer = [&](plat::EventHandle event, std::uint32_t timeoutMs) {
      asked = timeoutMs;
      EXPECT_EQ(plat::WaitForEvent(event, 0), plat::kWaitTimeout) << "the held device answered";
      return plat::kWaitTimeout;  // the time-out has passed
    };
    EXPECT_FALSE(r.Connect());
    EXPECT_EQ(r.WaitResult, plat::kWaitTimeout);
  }  // the record is gone before the device answers
  EXPECT_EQ(asked, 200u);
  Release(hold);
  rapi::UnbindRapiForTests();  // waits for the late answer
  EXPECT_EQ(Calls(), (Lines{"CeRapiInit", "CeRapiUninit"}));
}

TEST_F(DeviceTest, FailuresGiveTheirResultCodes) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(20000));
  TMyRAPI r;
  ASSERT_TRUE(r.Connect());

  EXPECT_EQ(r.UploadAndRun(plat::INVALID_FILE_HANDLE, "\\Windows\\Test.exe"), kUploadBadLocalHandle);
  EXPECT_EQ(Calls(), Lines{"CeRapiInit"});  // nothing sent

  plat::FileHandle h = plat::OpenExistingReadOnly(local);
  EXPECT_EQ(r.UploadAndRun(h, "\\NoSuchFolder\\Test.exe"), kUploadCannotCreate);

  // A write fails after 10000 bytes: the file stays as far as it was written.
  ::setenv("QUENFIT_LOOPBACK_FAIL_WRITE_AFTER", "10000", 1);
  plat::SetFilePosition(h, 0);
  fs::remove(DeviceRoot.File("calls.log"));
  EXPECT_EQ(r.UploadAndRun(h, "\\Windows\\Test.exe"), kUploadWriteFailed);
  EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), 10000u);
  EXPECT_EQ(Calls(), (Lines{"CeCreateFile \\Windows\\Test.exe", "CeWriteFile 8193", "CeWriteFile 8193 failed",
                            "CeCloseHandle"}));
  ::unsetenv("QUENFIT_LOOPBACK_FAIL_WRITE_AFTER");

  ::setenv("QUENFIT_LOOPBACK_FAIL_START", "1", 1);
  plat::SetFilePosition(h, 0);
  EXPECT_EQ(r.UploadAndRun(h, "\\Windows\\Test.exe"), kUploadCannotStart);
  EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), 20000u);
  ::unsetenv("QUENFIT_LOOPBACK_FAIL_START");
  plat::CloseFile(h);

  // A local read that fails gives the system's error code, after closing the device file.
  int writeOnly = ::open(local.c_str(), O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  fs::remove(DeviceRoot.File("calls.log"));
  EXPECT_EQ(r.UploadAndRun(writeOnly, "\\Windows\\Test.exe"), static_cast<std::uint32_t>(EBADF));
  ::close(writeOnly);
  EXPECT_EQ(Calls(), (Lines{"CeCreateFile \\Windows\\Test.exe", "CeCloseHandle"}));
  EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), 0u);
  EXPECT_TRUE(Started().empty());
}

TEST_F(DeviceTest, TheDeviceRefusesPathsThatLeaveItsFolder) {
  TempDir outside;
  fs::create_directory_symlink(outside.Path(), DeviceRoot.File("Link"));
  // Links as the last part: to a file outside, to one not there yet, to a file inside.
  pebuild::WriteBytes(outside.File("victim.exe"), Pattern(3));
  fs::create_symlink(outside.File("victim.exe"), DeviceRoot.File("Windows/Victim.exe"));
  fs::create_symlink(outside.File("new.exe"), DeviceRoot.File("Windows/Dangling.exe"));
  pebuild::WriteBytes(DeviceRoot.File("Windows/Inside.exe"), Pattern(4));
  fs::create_symlink(DeviceRoot.File("Windows/Inside.exe"), DeviceRoot.File("Windows/ToInside.exe"));
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(10));
  const std::string escaping[] = {
      "",
      "Test.exe",
      "\\..\\x.exe",
      "\\Windows\\..\\..\\x.exe",
      "C:\\x.exe",
      "\\C:\\x.exe",
      outside.File("x.exe"),
      "\\Windows/../../x.exe",
      "\\Link\\x.exe",
      "\\Windows\\",
      "\\Windows\\Victim.exe",
      "\\Windows\\Dangling.exe",
      "\\Windows\\ToInside.exe",
  };
  for (const auto& p : escaping) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Upload(local, p), kUploadCannotCreate);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(pebuild::ReadBytes(outside.File("victim.exe")), Pattern(3));
  EXPECT_EQ(pebuild::ReadBytes(DeviceRoot.File("Windows/Inside.exe")), Pattern(4));
  EXPECT_FALSE(fs::exists(fs::path(DeviceRoot.Path()).parent_path() / "x.exe"));
  EXPECT_TRUE(Started().empty());
  // Doubled separators are still inside.
  EXPECT_EQ(Upload(local, "\\Windows\\\\Ok.exe"), kUploadOk);
  EXPECT_TRUE(fs::exists(OnDevice("Windows/Ok.exe")));
}

TEST_F(DeviceTest, DevicePathIsTheLocalesTextSentAsUtf16) {
  EXPECT_EQ(plat::AnsiToUtf16("\\Windows\\A.exe"), u"\\Windows\\A.exe");
  EXPECT_EQ(plat::AnsiToUtf16("\\\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"),
            (std::u16string{u'\\', 0x041F, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_TRUE(plat::IsLocaleText("Caf\xC3\xA9"));
  EXPECT_FALSE(plat::IsLocaleText("Caf\xE9"));  // a Latin-1 byte is no UTF-8
  std::string back;
  EXPECT_TRUE(plat::Utf16ToAnsi(u"\u041F\u20AC", back));
  EXPECT_EQ(back, "\xD0\x9F\xE2\x82\xAC");
  EXPECT_FALSE(plat::Utf16ToAnsi(std::u16string{u'a', 0xD800, u'b'}, back)) << "a lone surrogate has no 8-bit form";

  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(10));
  EXPECT_EQ(Upload(local, "\\Windows\\Caf\xC3\xA9.exe"), kUploadOk);
  EXPECT_TRUE(fs::exists(OnDevice("Windows/Caf\xC3\xA9.exe")));

  // The CLI takes the path as typed in a UTF-8 locale; the device gets the
  // same characters (its log writes them back as UTF-8).
  const std::string typed =
      "\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\t.exe";  // \Программы\t.exe
  fs::create_directory(OnDevice("\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B"));
  auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, typed});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Started().back(), typed);
  EXPECT_EQ(
      pebuild::ReadBytes(OnDevice("\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B/t.exe")),
      Pattern(10));

  // Bytes the encoding does not define are refused, not sent as U+FFFD.
  fs::remove(DeviceRoot.File("calls.log"));
  r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Caf\xE9.exe"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage("\\Windows\\Caf\xE9.exe", plat::kMsgNotLocaleText));
  EXPECT_FALSE(fs::exists(DeviceRoot.File("calls.log"))) << "nothing reached the device";
}

TEST_F(DeviceTest, BindsTheNamesTheLibraryHas) {
  ASSERT_TRUE(rapi::BindRapi());
  Lines bound;
  for (int i = 0; i < rapi::kRapiEntryCount; ++i)
    if (rapi::RapiEntryBound(i)) bound.push_back(rapi::kRapiEntryNames[i]);
  // The loopback has no CeRapiInitEx: its slot stays empty, the rest bind by
  // name, SynCE's spellings included.
  EXPECT_EQ(bound, (Lines{"CeRapiInit", "CeRapiUninit", "RapiFreeBuffer", "CeCreateFile", "CeWriteFile",
                          "CeCloseHandle", "CeGetLastError", "GetRapiError", "CeCreateProcess", "CeDeleteFile"}));
}

TEST_F(DeviceTest, MissingLibraryFailsEveryCallAndIsLoadedOnTheNextTry) {
  ::setenv("QUENFIT_RAPI_LIBRARY", DeviceRoot.File("no-such-library.so").c_str(), 1);
  EXPECT_FALSE(rapi::BindRapi());
  rapi::TRapiInit init{12, {}, 0};
  EXPECT_EQ(rapi::CeRapiInitEx(&init), 0xFFFF);
  EXPECT_EQ(init.heRapiInit, plat::EventHandle{});
  EXPECT_EQ(rapi::CeRapiUninit(), 0xFFFF);
  EXPECT_EQ(rapi::CeCreateFile(u"\\x", 0x40000000, 1, nullptr, 2, 0x80, 0), rapi::CeHandle{0xFFFF});
  rapi::Dword written = 0;
  EXPECT_EQ(rapi::CeWriteFile(1, "x", 1, &written, nullptr), 0u);
  EXPECT_EQ(rapi::CeCloseHandle(1), 0u);
  EXPECT_EQ(rapi::CeCreateProcess(u"\\x", u"", nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), 0u);

  auto start = std::chrono::steady_clock::now();
  TMyRAPI r;
  EXPECT_FALSE(r.Connect());
  EXPECT_EQ(r.WaitResult, plat::kWaitFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  ::setenv("QUENFIT_RAPI_LIBRARY", QUENFIT_LOOPBACK_RAPI, 1);
  TMyRAPI again;
  EXPECT_TRUE(again.Connect());
}

TEST(DeviceEvent, WaitsWithATimeOut) {
  EXPECT_EQ(plat::WaitForEvent(plat::EventHandle{}, 1000), plat::kWaitFailed);
  plat::EventHandle e = plat::CreateEventObject();
  ASSERT_NE(e, plat::EventHandle{});
  EXPECT_EQ(plat::WaitForEvent(e, 0), plat::kWaitTimeout);
  // Another thread's signal ends a wait that would last a minute.
  std::thread signaller([e] { plat::SignalEvent(e); });
  EXPECT_EQ(plat::WaitForEvent(e, 60000), plat::kWaitSignalled);
  signaller.join();
  plat::SignalEvent(e);
  EXPECT_EQ(plat::WaitForEvent(e, 0), plat::kWaitSignalled);
  EXPECT_EQ(plat::WaitForEvent(e, 0), plat::kWaitSignalled);  // stays signalled
  plat::CloseEventObject(e);
  EXPECT_EQ(plat::WaitForEvent(e, 1000), plat::kWaitFailed);
}

TEST_F(DeviceTest, SettingsKeepTheTextByteForByteUnderTheConfigFolder) {
  std::string v = "stale";
  EXPECT_FALSE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", v));
  EXPECT_EQ(v, "");
  const std::string texts[] = {"\\Windows\\Test.exe", "", "\\Caf\xE9\\\xC3\xA9 x=y;#[a]"};
  for (const auto& t : texts) {
    ASSERT_TRUE(plat::WriteUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", t));
    ASSERT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", v));
    EXPECT_EQ(v, t);
  }
  EXPECT_EQ(plat::UserSettingsFile(), Config.File("Quenfit/Quenfit.ini"));
  EXPECT_TRUE(fs::exists(Config.File("Quenfit/Quenfit.ini")));

  // Text is kept as text, readable in the file; what an older version wrote
  // (a character per byte) reads back as the same bytes.
  ASSERT_TRUE(plat::WriteUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", "\\\xD0\x9F\xD1\x80.exe"));
  std::ifstream ini(Config.File("Quenfit/Quenfit.ini"));
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(ini), {}).find("\xD0\x9F\xD1\x80.exe"), std::string::npos);
  {
    QSettings old(QString::fromStdString(plat::UserSettingsFile()), QSettings::IniFormat);
    old.setValue("SOFTWARE/Quenfit/LastUpload", QString::fromLatin1("\\caf\xE9.exe"));
  }
  ASSERT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", v));
  EXPECT_EQ(v, "\\caf\xC3\xA9.exe") << "bytes of no text read as Latin-1 text";
  {
    QSettings old(QString::fromStdString(plat::UserSettingsFile()), QSettings::IniFormat);
    old.setValue("SOFTWARE/Quenfit/LastUpload", QString::fromLatin1("\\\xD0\x9F\xD1\x80.exe"));
  }
  ASSERT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", v));
  EXPECT_EQ(v, "\\\xD0\x9F\xD1\x80.exe");
}

namespace {

// The upload command on an open ARM file, with the loopback device.
class UploadCommandTest : public DeviceTest {
 protected:
  MainFixture F;
  std::string Path;

  void SetUp() override {
    DeviceTest::SetUp();
    Path = F.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001, 0xEAFFFFFE}));
    F.Open(Path);
    ASSERT_TRUE(F.Frm.Action(actUpload).Enabled);
    F.Win.Messages.clear();
  }
  // Runs F9 answering the prompt (nullopt: cancel).
  void RunUpload(std::optional<std::string> answer) {
    F.Win.PromptAnswers.push_back(answer);
    F.Frm.Execute(actUpload);
  }
  std::string Stored() {
    std::string v;
    plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", v);
    return v;
  }
};

}  // namespace

TEST_F(UploadCommandTest, UploadsThePatchedFileAsOnDiskAndStartsIt) {
  // A patch lands in the file through the mapped view.
  std::uint32_t at = F.Frm.Image().CodeOffset + 4;
  std::uint8_t* p = F.Frm.Image().MappedView + at;
  p[0] = 0x00, p[1] = 0x00, p[2] = 0xA0, p[3] = 0xE1;
  ASSERT_TRUE(F.Frm.Image().FlushView(p, 4));
  // Some reader left the position elsewhere.
  ASSERT_TRUE(plat::SetFilePosition(F.Frm.Image().FileHandle, 100));

  RunUpload("\\Windows\\Test.exe");
  ASSERT_EQ(F.Win.Prompts.size(), 1u);
  EXPECT_EQ(F.Win.Prompts[0].Title, "Upload EXE to Pocket PC and Execute...");
  EXPECT_EQ(F.Win.Prompts[0].Prompt, "Please enter the path on Pocket PC to copy file to\re.g. '\\Windows\\Test.exe'");
  EXPECT_EQ(F.Win.Prompts[0].Default, "");
  EXPECT_EQ(F.Win.Messages, (std::vector<Msg>{{"info", "", kSuccess, TMsgIcon::Information}}));
  // The dialog follows the copy to the whole file.
  EXPECT_EQ(F.Win.UploadsFollowed, 1);
  ASSERT_FALSE(F.Win.UploadStatuses.empty());
  const TUploadStatus last = F.Win.UploadStatuses.back();
  EXPECT_TRUE(last.Finished && last.Connected);
  EXPECT_EQ(last.Written, fs::file_size(Path));
  EXPECT_EQ(last.Total, fs::file_size(Path));
  auto onDisk = pebuild::ReadBytes(Path);
  EXPECT_EQ(onDisk[at + 3], 0xE1);
  EXPECT_EQ(pebuild::ReadBytes(OnDevice("Windows/Test.exe")), onDisk);
  EXPECT_EQ(Started(), Lines{"\\Windows\\Test.exe"});
  EXPECT_EQ(Stored(), "\\Windows\\Test.exe");
}

TEST_F(UploadCommandTest, APathThatIsNoTextOfTheLocaleIsRefusedBeforeAnythingHappens) {
  RunUpload("\\Windows\\Caf\xE9.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{plat::kMsgNotLocaleText});
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Stored(), "");
  RunUpload("\\Windows\\Caf\xC3\xA9.exe");
  EXPECT_EQ(Started(), Lines{"\\Windows\\Caf\xC3\xA9.exe"});
}

// Keys pressed while the connection wait froze the window run in the upload's
// event pass: Open, Exit, Upload and closing the window are refused there, and
// whatever happens to the image's descriptor, the copy reads the whole file it
// started with.
TEST_F(UploadCommandTest, TheEventPassCannotOpenCloseOrDisturbTheCopy) {
  std::string other = F.Write("other.exe", ArmWithImports({0xE3A00002}));
  const auto original = pebuild::ReadBytes(Path);
  struct Case {
    const char* name;
    std::function<void()> inPass;
  };
  const Case cases[] = {
      {"a reader moves the position", [&] { plat::SetFilePosition(F.Frm.Image().FileHandle, 100); }},
      {"the window closes the file", [&] { F.Frm.FormClose(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    F.Open(Path);
    F.Win.Messages.clear();
    bool held = false, ran = false;
    F.Win.OnProcessMessages = [&] {
      if (std::exchange(ran, true)) return;
      held = !F.Frm.Action(actOpen).Enabled && !F.Frm.Action(actExit).Enabled && !F.Frm.Action(actUpload).Enabled &&
             F.Frm.UploadRunning();
      F.Win.OpenDialogAnswers.push_back(other);
      F.Frm.Execute(actOpen);
      F.Frm.Execute(actExit);
      F.Frm.Execute(actUpload);
      held = held && !F.Frm.FormCloseQuery() && F.Win.Texts() == Lines{"Please wait until the upload has ended."};
      F.Win.Messages.clear();
      c.inPass();
    };
    RunUpload("\\Windows\\Test.exe");
    F.Win.OnProcessMessages = nullptr;
    EXPECT_TRUE(held);
    EXPECT_EQ(F.Win.OpenDialogAnswers.size(), 1u);  // no Open ran
    F.Win.OpenDialogAnswers.clear();
    EXPECT_FALSE(F.Win.Closed);
    EXPECT_EQ(F.Win.Prompts.size(), 1u);  // nor a second upload
    F.Win.Prompts.clear();
    EXPECT_EQ(F.Win.Texts(), Lines{kSuccess});
    EXPECT_EQ(pebuild::ReadBytes(OnDevice("Windows/Test.exe")), original);
    EXPECT_TRUE(F.Frm.Action(actOpen).Enabled && F.Frm.Action(actExit).Enabled && F.Frm.Action(actUpload).Enabled);
    F.Win.Messages.clear();
    EXPECT_TRUE(F.Frm.FormCloseQuery());
    EXPECT_TRUE(F.Win.Messages.empty());
  }
}

TEST_F(UploadCommandTest, RemembersThePathWhateverTheOutcome) {
  // Refused: the path is stored all the same and offered next time.
  ::setenv("QUENFIT_LOOPBACK_REFUSE", "1", 1);
  RunUpload("\\Windows\\First.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{std::string(kCouldNotConnect) + ": the connection failed (0x80004005)."});
  EXPECT_EQ(Stored(), "\\Windows\\First.exe");
  ::unsetenv("QUENFIT_LOOPBACK_REFUSE");

  // Cancelled: nothing stored, nothing sent.
  F.Win.Messages.clear();
  fs::remove(DeviceRoot.File("calls.log"));
  RunUpload(std::nullopt);
  EXPECT_EQ(F.Win.Prompts.back().Default, "\\Windows\\First.exe");
  EXPECT_TRUE(F.Win.Messages.empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Stored(), "\\Windows\\First.exe");

  // Empty or not from the device's root: stored, and refused with a hint
  // before anything reaches the device.
  RunUpload("Windows\\First.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{kMsgUploadPathNotRooted});
  EXPECT_EQ(Stored(), "Windows\\First.exe");
  F.Win.Messages.clear();
  RunUpload("");
  EXPECT_EQ(F.Win.Prompts.back().Default, "Windows\\First.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{kMsgUploadPathNotRooted});
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(F.Win.UploadsFollowed, 1);
  EXPECT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "LastUpload", Path));
  EXPECT_EQ(Path, "");
  RunUpload(std::nullopt);
  EXPECT_EQ(F.Win.Prompts.back().Default, "");

  // Unchanged: the same path again uploads.
  F.Win.Messages.clear();
  RunUpload("\\Windows\\First.exe");
  RunUpload("\\Windows\\First.exe");
  EXPECT_EQ(F.Win.Prompts.back().Default, "\\Windows\\First.exe");
  EXPECT_EQ(F.Win.Texts(), (Lines{kSuccess, kSuccess}));
}

TEST_F(UploadCommandTest, MissingLibraryOnlySaysItCannotConnect) {
  ::setenv("QUENFIT_RAPI_LIBRARY", DeviceRoot.File("no-such-library.so").c_str(), 1);
  RunUpload("\\Windows\\Test.exe");
  // The library's path and the loader's reason.
  ASSERT_EQ(F.Win.Messages.size(), 1u);
  EXPECT_EQ(F.Win.Messages[0].Kind, "error");
  EXPECT_EQ(F.Win.Messages[0].Text, std::string(kCouldNotConnect) + ": the Remote API library cannot be used (" +
                                        DeviceRoot.File("no-such-library.so") +
                                        ": cannot open shared object file: No such file or directory).");
  EXPECT_EQ(Stored(), "\\Windows\\Test.exe");
  // The window goes on working, and the library is looked for again.
  F.Frm.Execute(actShowHeaders);
  EXPECT_EQ(F.Win.Front, TPanel::Headers);
  ::setenv("QUENFIT_RAPI_LIBRARY", QUENFIT_LOOPBACK_RAPI, 1);
  F.Win.Messages.clear();
  RunUpload("\\Windows\\Test.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{kSuccess});
}

TEST_F(DeviceTest, CliUploadsAndReportsWithItsExitStatus) {
  auto bytes = Pattern(9000);
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, bytes);
  auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Cli.exe"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, std::string(kSuccess) + "\n");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(pebuild::ReadBytes(OnDevice("Windows/Cli.exe")), bytes);
  EXPECT_EQ(Started(), Lines{"\\Windows\\Cli.exe"});
  EXPECT_FALSE(fs::exists(Config.File("Quenfit")));  // the stored path is not touched

  r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\..\\Cli.exe"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            CliMessage(local, std::string(kFailedToCopy) +
                                  ": the file \\..\\Cli.exe cannot be created on the device (device error 123)."));

  r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Cli.exe"}, {"QUENFIT_LOOPBACK_REFUSE=1"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage(local, std::string(kCouldNotConnect) + ": the connection failed (0x80004005)."));

  r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Cli.exe"},
                 {"QUENFIT_RAPI_LIBRARY=" + DeviceRoot.File("none.so")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage(local, std::string(kCouldNotConnect) + ": the Remote API library cannot be used (" +
                                         DeviceRoot.File("none.so") +
                                         ": cannot open shared object file: No such file or directory)."));

  // A path not from the device's root never reaches it; off a terminal no
  // progress is shown.
  fs::remove(DeviceRoot.File("calls.log"));
  r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "Windows\\Cli.exe"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage("Windows\\Cli.exe", kMsgUploadPathNotRooted));
  EXPECT_FALSE(fs::exists(DeviceRoot.File("calls.log")));

  r = RunProcess({QUENFIT_CLI_PATH, "upload", Local.File("missing.exe"), "\\Windows\\Cli.exe"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("missing.exe"), std::string::npos);

  r = RunProcess({QUENFIT_CLI_PATH, "upload", local});
  EXPECT_EQ(r.Status, 2);
}

namespace {

// The loopback's faults, each with what the upload of a 20000-byte file says.
struct FaultCase {
  const char* name;
  std::vector<std::string> env;  // NAME=VALUE
  std::string message;
  std::uint64_t onDevice;  // bytes of the file there afterwards
};

std::vector<FaultCase> LoopbackFaults() {
  const std::string failed = std::string(kFailedToCopy) + ": ";
  return {
      {"short write", {"QUENFIT_LOOPBACK_SHORT_WRITE=1"}, failed + "the device wrote 4096 of 20000 bytes.", 4096},
      {"failed write",
       {"QUENFIT_LOOPBACK_FAIL_WRITE_AFTER=10000"},
       failed + "a write failed after 8193 of 20000 bytes (device error 29).",
       10000},
      {"dropped connection",
       {"QUENFIT_LOOPBACK_DROP_AFTER=10000"},
       failed + "a write failed after 8193 of 20000 bytes (device error 2250).",
       8193},
      {"failed close",
       {"QUENFIT_LOOPBACK_FAIL_CLOSE=1"},
       failed + "the file on the device cannot be closed (device error 29).",
       20000},
      {"refused start",
       {"QUENFIT_LOOPBACK_FAIL_START=1"},
       "The file has been copied, but it could not be started: the device refused to start \\Windows\\Test.exe "
       "(device error 193).",
       20000},
      {"stall",
       {"QUENFIT_LOOPBACK_STALL_AFTER=10000", "QUENFIT_UPLOAD_TIMEOUT=0.2"},
       failed + "the device stopped answering after 8193 of 20000 bytes (nothing for 0.2 s); the connection was "
                "ended.",
       8193},
  };
}

// An ARM program of 20000 bytes (its code, then zeros past the sections).
std::vector<std::uint8_t> Program20000() {
  auto bytes = ArmWithImports(std::vector<std::uint32_t>(1000, 0xE1A0F00E));
  EXPECT_LT(bytes.size(), 20000u);
  bytes.resize(20000);
  return bytes;
}

// Lets a write held by QUENFIT_LOOPBACK_STALL_AFTER go on (blocks until it is held).
void ResumeStalledWrite(const std::string& fifo) {
  int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(w, 0);
  ::close(w);
}

}  // namespace

TEST_F(UploadCommandTest, DeviceFaultsAreFailuresThatSayWhatFailed) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Program20000());
  F.Open(local);
  ASSERT_TRUE(F.Frm.Action(actUpload).Enabled);
  const std::string fifo = DeviceRoot.File("stall.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& c : LoopbackFaults()) {
    SCOPED_TRACE(c.name);
    ScopedEnv faults;
    for (const auto& e : c.env) {
      auto eq = e.find('=');
      faults.Set(e.substr(0, eq).c_str(), e.substr(eq + 1));
    }
    fs::remove(DeviceRoot.File("started.log"));
    fs::remove(DeviceRoot.File("calls.log"));
    F.Win.Messages.clear();
    RunUpload("\\Windows\\Test.exe");
    EXPECT_EQ(F.Win.Messages, (std::vector<Msg>{{"error", "", c.message, TMsgIcon::Error}}));
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), c.onDevice);
    if (std::string(c.name) == "stall") {
      // The window was given back while the device held the write; once it
      // answers, nothing more is sent and the connection is ended on its own
      // thread.
      EXPECT_TRUE(F.Frm.Action(actUpload).Enabled);
      ResumeStalledWrite(fifo);
      WaitForUploadThreads();
      rapi::UnbindRapiForTests();
      // (The first ends the connection before.)
      EXPECT_EQ(Calls(), (Lines{"CeRapiUninit", "CeRapiInit", "CeCreateFile \\Windows\\Test.exe", "CeWriteFile 8193",
                                "CeWriteFile 8193 stalled", "CeWriteFile 8193", "CeRapiUninit"}));
    }
  }
  // And the next upload goes through.
  F.Win.Messages.clear();
  RunUpload("\\Windows\\Test.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{kSuccess});
}

TEST_F(DeviceTest, CliReportsDeviceFaultsWithStatusOne) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(20000));
  ASSERT_EQ(::mkfifo(DeviceRoot.File("stall.fifo").c_str(), 0600), 0);
  for (const auto& c : LoopbackFaults()) {
    SCOPED_TRACE(c.name);
    auto r = RunProcess({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\Test.exe"}, c.env);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, CliMessage(local, c.message));
    EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), c.onDevice);
  }
}

// Cancel while the device holds a write: the write ends, the device file is
// closed and deleted, nothing is started, and the window says so.
TEST_F(UploadCommandTest, CancelClosesAndDeletesTheDeviceFile) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Program20000());
  F.Open(local);
  ASSERT_TRUE(F.Frm.Action(actUpload).Enabled);
  const std::string fifo = DeviceRoot.File("stall.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("QUENFIT_LOOPBACK_STALL_AFTER", "10000", 1);
  fs::remove(DeviceRoot.File("calls.log"));
  F.Win.Messages.clear();
  bool cancelled = false;
  F.Win.OnUpload = [&](TUploadJob& job, const TUploadStatus& s) {
    if (cancelled || s.Written < 8193) return;
    cancelled = true;
    job.Cancel();
    EXPECT_TRUE(job.Status().Cancelling);
    ResumeStalledWrite(fifo);
  };
  RunUpload("\\Windows\\Test.exe");
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(F.Win.Messages,
            (std::vector<Msg>{{"info", "",
                               "The upload was cancelled after 16386 of 20000 bytes; the file was deleted from the "
                               "device.",
                               TMsgIcon::Information}}));
  EXPECT_FALSE(fs::exists(OnDevice("Windows/Test.exe")));
  EXPECT_TRUE(Started().empty());
  EXPECT_EQ(Calls(),
            (Lines{"CeRapiInit", "CeCreateFile \\Windows\\Test.exe", "CeWriteFile 8193", "CeWriteFile 8193 stalled",
                   "CeWriteFile 8193", "CeCloseHandle", "CeDeleteFile \\Windows\\Test.exe"}));
  EXPECT_TRUE(F.Frm.Action(actOpen).Enabled && F.Frm.Action(actUpload).Enabled);
}

// Cancel while the device holds a write and never answers: the device is
// given up (here at the shortened stall time-out), what it got stays there,
// and the next upload goes through while the old write is still held; once
// that write returns, the old connection is ended on its own thread.
TEST_F(UploadCommandTest, CancelOfADeviceThatDoesNotAnswerGivesItUp) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Program20000());
  F.Open(local);
  ASSERT_TRUE(F.Frm.Action(actUpload).Enabled);
  const std::string fifo = DeviceRoot.File("stall.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("QUENFIT_LOOPBACK_STALL_AFTER", "10000", 1);
  ::setenv("QUENFIT_UPLOAD_TIMEOUT", "0.3", 1);
  F.Win.Messages.clear();
  F.Win.OnUpload = [&](TUploadJob& job, const TUploadStatus& s) {
    if (s.Written >= 8193) job.Cancel();
  };
  RunUpload("\\Windows\\Test.exe");
  F.Win.OnUpload = nullptr;
  EXPECT_EQ(F.Win.Texts(),
            Lines{"The upload was cancelled after 8193 of 20000 bytes; the part sent is left on the device."});
  EXPECT_EQ(fs::file_size(OnDevice("Windows/Test.exe")), 8193u);

  ::unsetenv("QUENFIT_LOOPBACK_STALL_AFTER");
  F.Win.Messages.clear();
  RunUpload("\\Windows\\Next.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{kSuccess});
  EXPECT_EQ(Started(), Lines{"\\Windows\\Next.exe"});

  ResumeStalledWrite(fifo);
  WaitForUploadThreads();
  rapi::UnbindRapiForTests();  // waits for the connections' threads, and ends the current one
  const Lines calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CeRapiUninit"), 2) << "the given-up connection and the last";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CeCloseHandle not connected"), 0) << "nothing sent after it";
}

// Cancel while the device has not yet answered the connection: the window
// is given back at once, and the connection made after all is ended.
TEST_F(UploadCommandTest, CancelWhileConnectingEndsAtOnce) {
  ::setenv("QUENFIT_LOOPBACK_DELAY_MS", "300", 1);
  F.Win.OnUpload = [](TUploadJob& job, const TUploadStatus& s) {
    EXPECT_FALSE(s.Connected);
    job.Cancel();
  };
  RunUpload("\\Windows\\Test.exe");
  EXPECT_EQ(F.Win.Texts(), Lines{"The upload was cancelled before anything was sent."});
  EXPECT_EQ(F.Win.UploadStatuses.size(), 2u) << "one wait, no more";
  WaitForUploadThreads();
  rapi::UnbindRapiForTests();
  EXPECT_EQ(Calls(), (Lines{"CeRapiInit", "CeRapiUninit"}));
  EXPECT_FALSE(fs::exists(OnDevice("Windows/Test.exe")));
}

TEST(UploadTimeout, ComesFromTheEnvironmentInSeconds) {
  ScopedEnv env;
  struct Case {
    const char* value;  // nullptr: unset
    long long ms;
  };
  const Case cases[] = {{nullptr, 10000}, {"", 10000},    {"2", 2000},   {"0.25", 250},
                        {"0", 10000},     {"-1", 10000},  {"x", 10000},  {"3s", 10000},
                        {"inf", 10000},   {"nan", 10000}, {"0.0001", 1}, {"1e12", 1000000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      env.Set("QUENFIT_UPLOAD_TIMEOUT", c.value);
    else
      env.Unset("QUENFIT_UPLOAD_TIMEOUT");
    EXPECT_EQ(UploadStallTimeout().count(), c.ms);
  }
  EXPECT_EQ(StallTimeoutText(std::chrono::milliseconds(10000)), "10 s");
  EXPECT_EQ(StallTimeoutText(std::chrono::milliseconds(250)), "0.25 s");
}

namespace {
// Runs the CLI with its standard error on a terminal; what the terminal got
// (its line ends as CR LF) and the exit status.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& argv) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {"", -1};
  const std::string slaveName = ::ptsname(master);
  pid_t pid = ::fork();
  if (pid == 0) {
    int slave = ::open(slaveName.c_str(), O_RDWR);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(slave, 2);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child has gone: what it wrote waits in the terminal.
  std::string got;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  return {got, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
}  // namespace

// The lines a terminal shows for output with CR and LF, trailing spaces cut.
Lines Screen(const std::string& out) {
  Lines lines(1);
  std::size_t column = 0;
  for (char c : out) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& l = lines.back();
      if (column < l.size())
        l[column] = c;
      else
        l += c;
      ++column;
    }
  }
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

TEST_F(DeviceTest, CliShowsProgressOnATerminalUnlessQuiet) {
  std::string local = Local.File("in.exe");
  pebuild::WriteBytes(local, Pattern(20000));
  auto [shown, status] = RunOnTerminal({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\T.exe"});
  EXPECT_EQ(status, 0);
  // Each state over the one before: what the terminal shows at the end is
  // the whole file, with nothing left of a longer line before it.
  // The reports are taken now and then: which states show depends on the
  // machine's speed, but each begins at the line's start.
  EXPECT_TRUE(shown.starts_with("\rquenfit-cli: ")) << shown;
  EXPECT_EQ(Screen(shown), Lines{"quenfit-cli: sent 20000 of 20000 bytes"});
  auto [quiet, quietStatus] = RunOnTerminal({QUENFIT_CLI_PATH, "upload", "--quiet", local, "\\Windows\\T.exe"});
  EXPECT_EQ(quietStatus, 0);
  EXPECT_EQ(quiet, "");
  // A failure ends the progress line before its message.
  ::setenv("QUENFIT_LOOPBACK_SHORT_WRITE", "1", 1);
  auto [failed, failedStatus] = RunOnTerminal({QUENFIT_CLI_PATH, "upload", local, "\\Windows\\T.exe"});
  EXPECT_EQ(failedStatus, 1);
  EXPECT_NE(
      failed.find("\r\nquenfit-cli: " + local + ": " + kFailedToCopy + ": the device wrote 4096 of 20000 bytes.\r\n"),
      std::string::npos)
      << failed;
}

#endif  // QUENFIT_LOOPBACK_RAPI
