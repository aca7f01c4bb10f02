// SynCE's own client library, told by its connection file to find the device
// on 127.0.0.1, with the stand-in device listening there; and the device's
// view of an upload, one line per request.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/UploadJob.h"
#include "device/rapi.h"
#include "platform/DynLib.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StandInDevice.h"
#include "tests/support/TempDir.h"

namespace synce_test {

using Lines = std::vector<std::string>;

inline std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 257);
  return b;
}

inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
inline std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline Lines Summary(const std::vector<TStandInDevice::TRequest>& requests) {
  Lines out;
  for (const auto& r : requests) {
    char words[96] = "";
    switch (r.Command) {
      case TStandInDevice::kCreateFile:
        std::snprintf(words, sizeof words, " %X %X %X %X %X", r.Words[0], r.Words[1], r.Words[2], r.Words[3],
                      r.Words[4]);
        out.push_back("create " + Narrow(r.Path) + words);
        break;
      case TStandInDevice::kWriteFile:
        out.push_back("write " + std::to_string(r.Bytes));
        break;
      case TStandInDevice::kCloseHandle:
        out.push_back("close");
        break;
      case TStandInDevice::kCreateProcess:
        out.push_back("start " + Narrow(r.Path) + " [" + Narrow(r.CommandLine) + "]");
        break;
      case TStandInDevice::kDeleteFile:
        out.push_back("delete " + Narrow(r.Path));
        break;
      default:
        out.push_back("command " + std::to_string(r.Command));
    }
  }
  return out;
}

// What the device must see for an upload of size bytes to path.
inline Lines ExpectedUpload(const std::string& path, std::size_t size) {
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
inline bool SynceLibraryHeld() {
  static const bool held = plat::LoadDynLib(QUENFIT_SYNCE_LIBRARY) != nullptr;
  return held;
}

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
    // Another run of these tests may hold the port for a moment.
    int error = Device->Listen();
    for (int i = 0; error == EADDRINUSE && i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      error = Device->Listen();
    }
    if (error)
      GTEST_SKIP() << "the stand-in device cannot listen on 127.0.0.1:990 (" << std::strerror(error)
                   << "); binding that port needs root and a free port";
    std::ofstream(Conf.File("active_connection"))
        << "[dccm]\npid=" << ::getpid() << "\n\n[device]\nip=127.0.0.1\nname=fake\nos_version=4\nos_minor=20\n";
    Env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_SYNCE_LIBRARY);
    Env.Set("SYNCE_CONF_DIR", Conf.Path());
    Env.Set("XDG_CONFIG_HOME", Config.Path());
    rapi::UnbindRapiForTests();
  }
  void TearDown() override {
    // A write still held would keep an upload's thread.
    if (Device) Device->Release();
    WaitForUploadThreads();
    rapi::UnbindRapiForTests();
  }
};

// The stand-in's faults, each with what an upload of 20000 bytes to
// \Windows\Test.exe says and what the device then holds.
struct TSynceFault {
  const char* Name;
  TStandInDevice::TFaults Faults;
  std::string Message;
  std::size_t OnDevice;
};

inline std::vector<TSynceFault> SynceFaults() {
  const std::string failed = "Failed to copy the file to the CE device: ";
  auto faults = [](auto set) {
    TStandInDevice::TFaults f;
    set(f);
    return f;
  };
  return {
      {"short write", faults([](auto& f) { f.ShortWrites = true; }), failed + "the device wrote 4096 of 20000 bytes.",
       4096},
      {"failed write", faults([](auto& f) { f.FailWriteAfter = 10000; }),
       failed + "a write failed after 8193 of 20000 bytes (device error 29).", 8193},
      {"dropped connection", faults([](auto& f) { f.DropAfter = 10000; }),
       failed + "a write failed after 8193 of 20000 bytes.", 8193},
      {"stall", faults([](auto& f) { f.StallAfter = 10000; }),
       failed + "the device stopped answering after 8193 of 20000 bytes (nothing for 0.3 s); the connection was "
                "ended.",
       8193},
      {"refused start", faults([](auto& f) { f.RefuseStart = true; }),
       "The file has been copied, but it could not be started: the device refused to start \\Windows\\Test.exe "
       "(device error 193).",
       20000},
  };
}

}  // namespace synce_test
