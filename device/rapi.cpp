#include "device/rapi.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DynLib.h"

namespace rapi {

const char* const kRapiEntryNames[kRapiEntryCount] = {
    "CeRapiInit",
    "CeRapiInitEx",
    "CeRapiUninit",
    "CeFindAllFiles",
    "RapiFreeBuffer",
    "CeCreateDatabase",
    "CeDeleteDatabase",
    "CeDeleteRecord",
    "CeFindFirstDatabase",
    "CeFindNextDatabase",
    "CeOidGetInfo",
    "CeOpenDatabase",
    "CeReadRecordProps",
    "CeSeekDatabase",
    "CeSetDatabaseInfo",
    "CeWriteRecordProps",
    "CeFindFirstFile",
    "CeFindNextFile",
    "CeFindClose",
    "CeGetFileAttributes",
    "CeSetFileAttributes",
    "CeCreateFile",
    "CeReadFile",
    "CeWriteFile",
    "CeCloseHandle",
    "CeFindAllDatabases",
    "CeGetLastError",
    "GetRapiError",
    "CeSetFilePointer",
    "CeSetEndOfFile",
    "CeCreateDirectory",
    "CeRemoveDirectory",
    "CeCreateProcess",
    "CeMoveFile",
    "CeCopyFile",
    "CeDeleteFile",
    "CeGetFileSize",
    "CeRegOpenKeyEx",
    "CeRegEnumKeyEx",
    "CeRegCreateKeyEx",
    "CeRegCloseKey",
    "CeRegDeleteKey",
    "CeRegEnumValue",
    "CeRegDeleteValue",
    "CeRegQueryInfoKey",
    "CeRegQueryValueEx",
    "CeRegSetValueEx",
    "CeGetStoreInformation",
    "CeGetSystemMetrics",
    "CeGetDesktopDeviceCaps",
    "CeGetSystemInfo",
    "CeSHCreateShortcut",
    "CeSHGetShortcutTarget",
    "CeCheckPassword",
    "CeGetFileTime",
    "CeSetFileTime",
    "CeGetVersionEx",
    "CeGetWindow",
    "CeGetWindowLong",
    "CeGetWindowText",
    "CeGetClassName",
    "CeGlobalMemoryStatus",
    "CeGetSystemPowerStatusEx",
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
  kCeGetLastError = 26,
  kCeCreateProcess = 32,
  kCeDeleteFile = 35,
};

using FnRapiInit = HResult (*)();
using FnRapiInitEx = HResult (*)(TRapiInit*);
using FnRapiUninit = HResult (*)();
using FnCreateFile = CeHandle (*)(const CeChar*, Dword, Dword, void*, Dword, Dword, CeHandle);
using FnWriteFile = CeBool (*)(CeHandle, const void*, Dword, Dword*, void*);
using FnCloseHandle = CeBool (*)(CeHandle);
using FnGetLastError = Dword (*)();
using FnDeleteFile = CeBool (*)(const CeChar*);
using FnCreateProcess = CeBool (*)(const CeChar*, const CeChar*, void*, void*, CeBool, Dword, void*, CeChar*, void*,
                                   void*);

// The library and its entry points; bound from the user-interface thread only
// (a connection's thread takes the entry points it needs with it).
plat::LibraryHandle g_library = nullptr;
void* g_slots[kRapiEntryCount] = {};
std::string g_loadError;

template <class Fn>
Fn Slot(int index) {
  return reinterpret_cast<Fn>(g_slots[index]);
}

// SynCE's names for entry points that it spells differently.
const char* OtherSpelling(const char* name) {
  if (std::strcmp(name, "RapiFreeBuffer") == 0) return "CeRapiFreeBuffer";
  if (std::strcmp(name, "GetRapiError") == 0) return "CeRapiGetError";
  return nullptr;
}

// A library without CeRapiInitEx (SynCE) keeps its connection per thread, so
// each connection gets a thread of its own: CeRapiInit, every call of that
// connection and CeRapiUninit run there, and the forwarders hand their calls
// over and wait for them. CeRapiInitEx is built on top: the thread signals the
// record's event when CeRapiInit ends. A caller that gives up while the thread
// still connects (CeRapiUninit before the event) abandons it: the record is no
// longer written (the caller may have gone) and a connection made after all is
// ended on that thread.
struct TConnection {
  std::mutex M;
  std::condition_variable Cv;
  TRapiInit* Record = nullptr;
  plat::EventHandle Event{};
  bool Connecting = true;
  bool Abandoned = false;
  std::function<void()> Call;  // handed over, not yet run
  bool Ending = false;         // the thread leaves after the call it has
  bool LetGo = false;          // no caller waits: end the connection once idle
  bool Gone = false;           // the thread has left
};

struct TConnections {
  std::mutex M;
  std::condition_variable Cv;
  std::shared_ptr<TConnection> Current;  // where the forwarders' calls go
  int Threads = 0;
};

// Never destroyed: a connection's thread may still be running while the
// program ends.
TConnections& Connections() {
  static auto* c = new TConnections;
  return *c;
}

std::shared_ptr<TConnection> CurrentConnection() {
  TConnections& all = Connections();
  std::lock_guard lock(all.M);
  return all.Current;
}

std::shared_ptr<TConnection> TakeCurrentConnection() {
  TConnections& all = Connections();
  std::lock_guard lock(all.M);
  return std::move(all.Current);
}

// Runs call on the connection's thread and waits for it; ending: the thread
// leaves afterwards. False, without running it, when the thread has left (a
// connection let go).
bool RunOn(TConnection& c, std::function<void()> call, bool ending = false) {
  std::unique_lock lock(c.M);
  c.Cv.wait(lock, [&] { return !c.Call || c.Gone; });
  if (c.Gone) return false;
  c.Call = std::move(call);
  c.Ending = ending;
  c.Cv.notify_all();
  c.Cv.wait(lock, [&] { return !c.Call; });
  return true;
}

void ConnectionThread(std::shared_ptr<TConnection> c, FnRapiInit init, FnRapiUninit uninit) {
  HResult hr = init();
  bool abandoned;
  {
    std::lock_guard lock(c->M);
    c->Connecting = false;
    abandoned = c->Abandoned;
    if (!abandoned) c->Record->hrRapiInit = hr;
    plat::SignalEvent(c->Event);
  }
  if (abandoned) {
    if (hr >= 0 && uninit) uninit();
    plat::CloseEventObject(c->Event);
  } else {
    std::unique_lock lock(c->M);
    for (bool ending = false; !ending;) {
      c->Cv.wait(lock, [&] { return c->Call || c->LetGo; });
      if (!c->Call) {
        lock.unlock();
        if (uninit) uninit();
        lock.lock();
        break;
      }
      ending = c->Ending;
      // Run unlocked, so a caller can let the connection go while a call
      // hangs; nobody replaces a call that is set.
      lock.unlock();
      c->Call();
      lock.lock();
      c->Call = nullptr;
      c->Cv.notify_all();
    }
    c->Gone = true;
    c->Cv.notify_all();
    lock.unlock();
    if (c->LetGo) plat::CloseEventObject(c->Event);
  }
  TConnections& all = Connections();
  std::lock_guard lock(all.M);
  --all.Threads;
  all.Cv.notify_all();
}

// Ends a connection that the forwarders no longer reach: abandons it while it
// connects (0), otherwise runs CeRapiUninit on its thread, which then leaves.
HResult EndConnection(TConnection& c, FnRapiUninit uninit) {
  {
    std::lock_guard lock(c.M);
    if (c.Connecting) {
      c.Abandoned = true;
      return 0;
    }
  }
  HResult hr = kRapiFailValue;
  RunOn(
      c, [&] { hr = uninit ? uninit() : kRapiFailValue; }, true);
  plat::CloseEventObject(c.Event);
  return hr;
}

HResult StartConnection(TRapiInit* record, FnRapiInit init, FnRapiUninit uninit) {
  constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
  // One connection at a time: the one before is ended first.
  if (auto before = TakeCurrentConnection()) EndConnection(*before, uninit);
  plat::EventHandle event = plat::CreateEventObject();
  if (!event) return kEFail;
  auto c = std::make_shared<TConnection>();
  c->Record = record;
  c->Event = event;
  TConnections& all = Connections();
  std::lock_guard lock(all.M);
  try {
    std::thread(ConnectionThread, c, init, uninit).detach();
  } catch (const std::system_error&) {
    plat::CloseEventObject(event);
    return kEFail;
  }
  record->heRapiInit = event;
  all.Current = c;
  ++all.Threads;
  return 0;
}

// Calls f where the current connection lives: on its thread when there is
// one, otherwise here (where such a library answers "not connected").
template <class R, class F>
R OnConnection(F f) {
  auto c = CurrentConnection();
  if (!c) return f();
  R result{};
  if (!RunOn(*c, [&] { result = f(); })) return f();
  return result;
}

}  // namespace

std::vector<std::string> RapiLibraryCandidates() {
  if (const char* named = std::getenv("QUENFIT_RAPI_LIBRARY"); named && named[0]) return {named};
  return {"libsynce.so.0", "librapi.so.2"};
}

bool BindRapi() {
  if (g_library) return true;
  g_loadError.clear();
  for (const std::string& name : RapiLibraryCandidates()) {
    plat::LibraryHandle lib = plat::LoadDynLib(name);
    if (reinterpret_cast<std::uintptr_t>(lib) > 32) {
      g_library = lib;
      g_loadError.clear();
      break;
    }
    std::string why = plat::DynLibError();
    g_loadError += (g_loadError.empty() ? "" : "; ") + (why.empty() ? name + ": cannot be loaded" : why);
  }
  if (!g_library) return false;
  for (int i = 0; i < kRapiEntryCount; ++i) {
    g_slots[i] = plat::DynLibSymbol(g_library, kRapiEntryNames[i]);
    if (const char* other = OtherSpelling(kRapiEntryNames[i]); !g_slots[i] && other)
      g_slots[i] = plat::DynLibSymbol(g_library, other);
  }
  return true;
}

std::string RapiLoadError() { return g_loadError; }

bool RapiEntryBound(int index) { return index >= 0 && index < kRapiEntryCount && g_slots[index]; }

void UnbindRapiForTests() {
  if (auto c = TakeCurrentConnection()) EndConnection(*c, Slot<FnRapiUninit>(kCeRapiUninit));
  TConnections& all = Connections();
  {
    std::unique_lock lock(all.M);
    all.Cv.wait(lock, [&] { return all.Threads == 0; });
  }
  if (g_library) plat::FreeDynLib(g_library);
  g_library = nullptr;
  for (auto& s : g_slots) s = nullptr;
}

HResult CeRapiInitEx(TRapiInit* init) {
  if (!BindRapi()) return kRapiFailValue;
  if (auto ex = Slot<FnRapiInitEx>(kCeRapiInitEx)) return ex(init);
  if (auto plain = Slot<FnRapiInit>(kCeRapiInit))
    return StartConnection(init, plain, Slot<FnRapiUninit>(kCeRapiUninit));
  return kRapiFailValue;
}

HResult CeRapiUninit() {
  if (!BindRapi()) return kRapiFailValue;
  auto f = Slot<FnRapiUninit>(kCeRapiUninit);
  if (!Slot<FnRapiInitEx>(kCeRapiInitEx))
    if (auto c = TakeCurrentConnection()) return EndConnection(*c, f);
  if (!f) return kRapiFailValue;
  return f();
}

void AbandonConnection() {
  if (!BindRapi()) return;
  auto uninit = Slot<FnRapiUninit>(kCeRapiUninit);
  if (Slot<FnRapiInitEx>(kCeRapiInitEx)) {
    if (uninit) uninit();
    return;
  }
  auto c = TakeCurrentConnection();
  if (!c) return;
  std::lock_guard lock(c->M);
  if (c->Connecting) {
    c->Abandoned = true;
  } else {
    c->LetGo = true;
    c->Cv.notify_all();
  }
}

Dword CeGetLastError() {
  if (!BindRapi()) return 0;
  auto f = Slot<FnGetLastError>(kCeGetLastError);
  if (!f) return 0;
  return OnConnection<Dword>([&] { return f(); });
}

CeBool CeDeleteFile(const CeChar* fileName) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnDeleteFile>(kCeDeleteFile);
  if (!f) return 0;
  return OnConnection<CeBool>([&] { return f(fileName); });
}

CeHandle CeCreateFile(const CeChar* fileName, Dword desiredAccess, Dword shareMode, void* securityAttributes,
                      Dword creationDisposition, Dword flagsAndAttributes, CeHandle templateFile) {
  if (!BindRapi()) return kCeCreateFileFail;
  auto f = Slot<FnCreateFile>(kCeCreateFile);
  if (!f) return kCeCreateFileFail;
  return OnConnection<CeHandle>([&] {
    return f(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes,
             templateFile);
  });
}

CeBool CeWriteFile(CeHandle file, const void* buffer, Dword bytesToWrite, Dword* bytesWritten, void* overlapped) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnWriteFile>(kCeWriteFile);
  if (!f) return 0;
  return OnConnection<CeBool>([&] { return f(file, buffer, bytesToWrite, bytesWritten, overlapped); });
}

CeBool CeCloseHandle(CeHandle object) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnCloseHandle>(kCeCloseHandle);
  if (!f) return 0;
  return OnConnection<CeBool>([&] { return f(object); });
}

CeBool CeCreateProcess(const CeChar* applicationName, const CeChar* commandLine, void* processAttributes,
                       void* threadAttributes, CeBool inheritHandles, Dword creationFlags, void* environment,
                       CeChar* currentDirectory, void* startupInfo, void* processInformation) {
  if (!BindRapi()) return 0;
  auto f = Slot<FnCreateProcess>(kCeCreateProcess);
  if (!f) return 0;
  return OnConnection<CeBool>([&] {
    return f(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
             environment, currentDirectory, startupInfo, processInformation);
  });
}

}  // namespace rapi
