#include "device/rapi.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/DynLib.h"

namespace rapi {

const char* const kRapiEntryNames[kRapiEntryCount] = {
    "CeRapiInit",          "CeRapiInitEx",        "CeRapiUninit",         "CeFindAllFiles",
    "RapiFreeBuffer",      "CeCreateDatabase",    "CeDeleteDatabase",     "CeDeleteRecord",
    "CeFindFirstDatabase", "CeFindNextDatabase",  "CeOidGetInfo",         "CeOpenDatabase",
    "CeReadRecordProps",   "CeSeekDatabase",      "CeSetDatabaseInfo",    "CeWriteRecordProps",
    "CeFindFirstFile",     "CeFindNextFile",      "CeFindClose",          "CeGetFileAttributes",
    "CeSetFileAttributes", "CeCreateFile",        "CeReadFile",           "CeWriteFile",
    "CeCloseHandle",       "CeFindAllDatabases",  "CeGetLastError",       "GetRapiError",
    "CeSetFilePointer",    "CeSetEndOfFile",      "CeCreateDirectory",    "CeRemoveDirectory",
    "CeCreateProcess",     "CeMoveFile",          "CeCopyFile",           "CeDeleteFile",
    "CeGetFileSize",       "CeRegOpenKeyEx",      "CeRegEnumKeyEx",       "CeRegCreateKeyEx",
    "CeRegCloseKey",       "CeRegDeleteKey",      "CeRegEnumValue",       "CeRegDeleteValue",
    "CeRegQueryInfoKey",   "CeRegQueryValueEx",   "CeRegSetValueEx",      "CeGetStoreInformation",
    "CeGetSystemMetrics",  "CeGetDesktopDeviceCaps", "CeGetSystemInfo",   "CeSHCreateShortcut",
    "CeSHGetShortcutTarget", "CeCheckPassword",   "CeGetFileTime",        "CeSetFileTime",
    "CeGetVersionEx",      "CeGetWindow",         "CeGetWindowLong",      "CeGetWindowText",
    "CeGetClassName",      "CeGlobalMemoryStatus", "CeGetSystemPowerStatusEx",
};

namespace {

// Slots of the entry points called, by their place in kRapiEntryNames.
enum : int {
  kCeRapiInit = 0,
  kCeRapiInitEx = 1,
  kCeRapiUninit = 2,
  kCeCreateFile = 21,
  kCeWriteFile = 23,
  kCeCloseHandle = 24,
  kCeCreateProcess = 32,
};

using FnRapiInit = HResult(QUENFIT_RAPI_CALL*)();
using FnRapiInitEx = HResult(QUENFIT_RAPI_CALL*)(TRapiInit*);
using FnRapiUninit = HResult(QUENFIT_RAPI_CALL*)();
using FnCreateFile = CeHandle(QUENFIT_RAPI_CALL*)(const CeChar*, Dword, Dword, void*, Dword, Dword, CeHandle);
using FnWriteFile = CeBool(QUENFIT_RAPI_CALL*)(CeHandle, const void*, Dword, Dword*, void*);
using FnCloseHandle = CeBool(QUENFIT_RAPI_CALL*)(CeHandle);
using FnCreateProcess = CeBool(QUENFIT_RAPI_CALL*)(const CeChar*, const CeChar*, void*, void*, CeBool, Dword, void*,
                                                   CeChar*, void*, void*);

// The library and its entry points; used from the user-interface thread only
// (the connection attempt below takes its two entry points with it).
plat::LibraryHandle g_library = nullptr;
void* g_slots[kRapiEntryCount] = {};

template <class Fn>
Fn Slot(int index) {
  return reinterpret_cast<Fn>(g_slots[index]);
}

// CeRapiInitEx on top of CeRapiInit: one attempt at a time runs on a thread of
// its own. When the caller gives up on it (CeRapiUninit before it ends), the
// record is no longer written (the caller may have gone) and a connection made
// after all is ended again.
struct TAttempt {
  TRapiInit* Record = nullptr;
  plat::EventHandle Event{};
  bool Abandoned = false;
  bool Done = false;
};

struct TAttempts {
  std::mutex M;
  std::condition_variable Cv;
  std::mutex LibraryCalls;  // the attempt and a late CeRapiUninit never overlap
  std::shared_ptr<TAttempt> Last;
  int Running = 0;
};

// Never destroyed: an attempt may still be running while the program ends.
TAttempts& Attempts() {
  static auto* a = new TAttempts;
  return *a;
}

HResult StartAttempt(TRapiInit* record, FnRapiInit init, FnRapiUninit uninit) {
  constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
  plat::EventHandle event = plat::CreateEventObject();
  if (!event) return kEFail;
  auto attempt = std::make_shared<TAttempt>();
  attempt->Record = record;
  attempt->Event = event;
  record->heRapiInit = event;
  TAttempts& all = Attempts();
  {
    std::lock_guard lock(all.M);
    // Nobody waits for the previous attempt's event once a new one starts.
    if (all.Last && all.Last->Done && !all.Last->Abandoned) plat::CloseEventObject(all.Last->Event);
    all.Last = attempt;
    ++all.Running;
  }
  std::thread([attempt, init, uninit] {
    TAttempts& all = Attempts();
    std::lock_guard calls(all.LibraryCalls);
    HResult hr = init();
    std::lock_guard lock(all.M);
    if (attempt->Abandoned) {
      if (hr >= 0 && uninit) uninit();
    } else {
      attempt->Record->hrRapiInit = hr;
    }
    attempt->Done = true;
    plat::SignalEvent(attempt->Event);
    if (attempt->Abandoned) plat::CloseEventObject(attempt->Event);
    --all.Running;
    all.Cv.notify_all();
  }).detach();
  return 0;
}

}  // namespace

std::vector<std::string> RapiLibraryCandidates() {
  if (const char* named = std::getenv("QUENFIT_RAPI_LIBRARY"); named && named[0]) return {named};
#ifdef _WIN32
  return {"RAPI.DLL"};
#else
  return {"libsynce.so.0", "librapi.so.2"};
#endif
}

bool BindRapi() {
  if (g_library) return true;
  for (const std::string& name : RapiLibraryCandidates()) {
    plat::LibraryHandle lib = plat::LoadDynLib(name);
    if (reinterpret_cast<std::uintptr_t>(lib) > 32) {
      g_library = lib;
      break;
    }
  }
  if (!g_library) return false;
  for (int i = 0; i < kRapiEntryCount; ++i) g_slots[i] = plat::DynLibSymbol(g_library, kRapiEntryNames[i]);
  return true;
}

bool RapiEntryBound(int index) { return index >= 0 && index < kRapiEntryCount && g_slots[index]; }

void UnbindRapiForTests() {
  TAttempts& all = Attempts();
  {
    std::unique_lock lock(all.M);
    all.Cv.wait(lock, [&] { return all.Running == 0; });
    if (all.Last && !all.Last->Abandoned) plat::CloseEventObject(all.Last->Event);
    all.Last.reset();
  }
  if (g_library) plat::FreeDynLib(g_library);
  g_library = nullptr;
  for (auto& s : g_slots) s = nullptr;
}

HResult CeRapiInitEx(TRapiInit* init) {
  if (!BindRapi()) return kRapiFailValue;
  if (auto ex = Slot<FnRapiInitEx>(kCeRapiInitEx)) return ex(init);
  if (auto plain = Slot<FnRapiInit>(kCeRapiInit)) return StartAttempt(init, plain, Slot<FnRapiUninit>(kCeRapiUninit));
  return kRapiFailValue;
}

HResult CeRapiUninit() {
  if (!BindRapi()) return kRapiFailValue;
  if (!Slot<FnRapiInitEx>(kCeRapiInitEx)) {
    TAttempts& all = Attempts();
    std::lock_guard lock(all.M);
    if (all.Last && !all.Last->Done) {
      // The attempt ends the connection itself if it is made after all.
      all.Last->Abandoned = true;
      return 0;
    }
  }
  auto f = Slot<FnRapiUninit>(kCeRapiUninit);
  if (!f) return kRapiFailValue;
  std::lock_guard calls(Attempts().LibraryCalls);
  return f();
}

CeHandle CeCreateFile(const CeChar* fileName, Dword desiredAccess, Dword shareMode, void* securityAttributes,
                      Dword creationDisposition, Dword flagsAndAttributes, CeHandle templateFile) {
  if (!BindRapi()) return kCeCreateFileFail;
  auto f = Slot<FnCreateFile>(kCeCreateFile);
  if (!f) return kCeCreateFileFail;
  return f(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes,
           templateFile);
}

CeBool CeWriteFile(CeHandle file, const void* buffer, Dword bytesToWrite, Dword* bytesWritten, void* overlapped) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnWriteFile>(kCeWriteFile);
  if (!f) return 0;
  return f(file, buffer, bytesToWrite, bytesWritten, overlapped);
}

CeBool CeCloseHandle(CeHandle object) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnCloseHandle>(kCeCloseHandle);
  if (!f) return 0;
  return f(object);
}

CeBool CeCreateProcess(const CeChar* applicationName, const CeChar* commandLine, void* processAttributes,
                       void* threadAttributes, CeBool inheritHandles, Dword creationFlags, void* environment,
                       CeChar* currentDirectory, void* startupInfo, void* processInformation) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnCreateProcess>(kCeCreateProcess);
  if (!f) return 0;
  return f(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
           environment, currentDirectory, startupInfo, processInformation);
}

}  // namespace rapi
