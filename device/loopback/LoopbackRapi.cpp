// A loopback device behind the Remote API: the entry points and binary
// interface of SynCE's RAPI library (UTF-16 strings as uint16_t, 32-bit
// handles, BOOL and DWORD, signed 32-bit HRESULT, CeRapiInit without
// CeRapiInitEx, CeRapiGetError and CeRapiFreeBuffer), with a host folder
// standing for the device's file system. As in SynCE, a connection belongs to
// the thread that called CeRapiInit: a call from any other thread fails with
// error 2250 (not connected) and does nothing.
//
// Environment, read on every call:
//   QUENFIT_LOOPBACK_DIR               the device's root folder; unset: no device
//   QUENFIT_LOOPBACK_REFUSE            non-empty and not "0": connections are refused
//   QUENFIT_LOOPBACK_DELAY_MS          CeRapiInit answers only after this many ms
//   QUENFIT_LOOPBACK_HOLD              a named pipe: CeRapiInit answers only once
//                                      a byte or the end comes through it
//   QUENFIT_LOOPBACK_FAIL_WRITE_AFTER  N: a write that would take a file past N
//                                      bytes writes up to N and fails
//   QUENFIT_LOOPBACK_FAIL_START        non-empty and not "0": programs do not start
//   QUENFIT_LOOPBACK_FAIL_CLOSE        non-empty and not "0": closing a file fails
//   QUENFIT_LOOPBACK_SHORT_WRITE       non-empty and not "0": each write takes half
//                                      the bytes (rounded down) and succeeds
//   QUENFIT_LOOPBACK_STALL_AFTER       N: a write that would take a file past N
//                                      bytes waits until a writer opens and closes
//                                      the FIFO stall.fifo in the root folder (a
//                                      device that stopped answering), then goes on
//   QUENFIT_LOOPBACK_DROP_AFTER        N: a write that would take a file past N
//                                      bytes drops the connection and fails
// Logs in the root folder, one line per event:
//   started.log  the device path of each program started
//   writes.log   the byte count of each CeWriteFile ("<n>", or "<n> failed")
//   calls.log    each call: its name and, for paths, the device path; a call
//                from a thread without a connection ends in " not connected"
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define LOOPBACK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using HRESULT = std::int32_t;
using HANDLE = std::uint32_t;
using BOOL = std::uint32_t;
using DWORD = std::uint32_t;
using WCHAR = std::uint16_t;

constexpr HRESULT kSOk = 0;
constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);
constexpr HANDLE kInvalidHandle = 0xFFFFFFFFu;

// The device's error codes.
constexpr DWORD kErrFileNotFound = 2;
constexpr DWORD kErrPathNotFound = 3;
constexpr DWORD kErrAccessDenied = 5;
constexpr DWORD kErrInvalidHandle = 6;
constexpr DWORD kErrWriteFault = 29;
constexpr DWORD kErrFileExists = 80;
constexpr DWORD kErrInvalidName = 123;
constexpr DWORD kErrNotConnected = 2250;
constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x80041001u);

constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;

struct TOpenFile {
  int Fd = -1;
  std::uint64_t Written = 0;
  std::uint64_t Connection = 0;  // the one that opened it
};

struct TDevice {
  std::mutex M;
  std::map<HANDLE, TOpenFile> Files;
  HANDLE NextHandle = 0x100;
  std::uint64_t NextConnection = 1;
};

// The calling thread's connection (0: none) and its last error, in a thread
// key as SynCE keeps them (the sanitizer build's leak checker cannot walk the
// thread-local storage of a loaded library).
struct TThreadState {
  std::uint64_t Connection = 0;
  DWORD LastError = 0;
  HRESULT RapiError = 0;
};

TThreadState& ThisThread() {
  static pthread_key_t key;
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  ::pthread_once(&once, [] { ::pthread_key_create(&key, [](void* p) { delete static_cast<TThreadState*>(p); }); });
  auto* state = static_cast<TThreadState*>(::pthread_getspecific(key));
  if (!state) ::pthread_setspecific(key, state = new TThreadState);
  return *state;
}

// Never destroyed: a connection attempt may still be running at exit.
TDevice& Device() {
  static auto* d = new TDevice;
  return *d;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
bool EnvFlag(const char* name) {
  std::string v = Env(name);
  return !v.empty() && v != "0";
}

// The byte count of a variable; false when it is unset or empty.
bool EnvCount(const char* name, std::uint64_t& n) {
  std::string v = Env(name);
  if (v.empty()) return false;
  n = std::strtoull(v.c_str(), nullptr, 10);
  return true;
}

std::string Root() {
  std::string r = Env("QUENFIT_LOOPBACK_DIR");
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

void AppendLine(const std::string& file, const std::string& line) {
  std::string root = Root();
  if (root.empty()) return;
  if (std::FILE* f = std::fopen((root + "/" + file).c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

std::string ToUtf8(const WCHAR* s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    std::uint32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsDirectory(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A device path ("\Windows\Test.exe") as a host path below the root. The
// device has no drives and no current folder: a path starts at its root, and
// one that names "." or "..", a drive, or characters a device file name
// cannot hold is refused. A folder that leads out of the root through a link
// is refused too. error is set on failure.
bool MapPath(const std::string& devicePath, std::string& hostPath, DWORD& error) {
  error = kErrInvalidName;
  std::string root = Root();
  if (root.empty() || devicePath.empty() || devicePath[0] != '\\') return false;
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 1; i <= devicePath.size(); ++i) {
    char c = i < devicePath.size() ? devicePath[i] : '\\';
    if (c == '\\') {
      if (part == "." || part == "..") return false;
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/:*?\"<>|", c)) return false;
      part += c;
    }
  }
  if (parts.empty()) return false;
  std::string parent = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += "/" + parts[i];
  error = kErrPathNotFound;
  if (!IsDirectory(parent)) return false;
  char realRoot[PATH_MAX], realParent[PATH_MAX];
  if (!::realpath(root.c_str(), realRoot) || !::realpath(parent.c_str(), realParent)) return false;
  std::string r = realRoot, p = realParent;
  if (p != r && p.compare(0, r.size() + 1, r + "/") != 0) {
    error = kErrAccessDenied;
    return false;
  }
  hostPath = p + "/" + parts.back();
  // A link would lead the file anywhere; the device refuses it.
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    error = kErrAccessDenied;
    return false;
  }
  return true;
}

void Log(const std::string& line) { AppendLine("calls.log", line); }

// False, with the error set and the call logged, when the calling thread has
// no connection.
bool Connected(const std::string& call) {
  if (ThisThread().Connection) return true;
  Log(call + " not connected");
  ThisThread().LastError = kErrNotConnected;
  return false;
}

}  // namespace

LOOPBACK_EXPORT HRESULT CeRapiInit(void) {
  Log("CeRapiInit");
  if (ThisThread().Connection) return ThisThread().RapiError = kAlreadyInitialized;
  if (long ms = std::atol(Env("QUENFIT_LOOPBACK_DELAY_MS").c_str()); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (const std::string hold = Env("QUENFIT_LOOPBACK_HOLD"); !hold.empty()) {
    const int fd = ::open(hold.c_str(), O_RDONLY | O_CLOEXEC);
    char c;
    if (fd >= 0) {
      while (::read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      ::close(fd);
    }
  }
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  if (EnvFlag("QUENFIT_LOOPBACK_REFUSE") || Root().empty() || !IsDirectory(Root()))
    return ThisThread().RapiError = kEFail;
  ThisThread().Connection = d.NextConnection++;
  return ThisThread().RapiError = kSOk;
}

LOOPBACK_EXPORT HRESULT CeRapiUninit(void) {
  if (!Connected("CeRapiUninit")) return kEFail;
  Log("CeRapiUninit");
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  for (auto it = d.Files.begin(); it != d.Files.end();) {
    if (it->second.Connection == ThisThread().Connection) {
      ::close(it->second.Fd);
      it = d.Files.erase(it);
    } else {
      ++it;
    }
  }
  ThisThread().Connection = 0;
  return kSOk;
}

LOOPBACK_EXPORT DWORD CeGetLastError(void) { return ThisThread().LastError; }

LOOPBACK_EXPORT HRESULT CeRapiGetError(void) { return ThisThread().RapiError; }

LOOPBACK_EXPORT HRESULT CeRapiFreeBuffer(void* buffer) {
  std::free(buffer);
  return kSOk;
}

LOOPBACK_EXPORT HANDLE CeCreateFile(const WCHAR* fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                                    void* /*securityAttributes*/, DWORD creationDisposition,
                                    DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  std::string devicePath = ToUtf8(fileName);
  if (!Connected("CeCreateFile " + devicePath)) return kInvalidHandle;
  Log("CeCreateFile " + devicePath);
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  DWORD& lastError = ThisThread().LastError;
  std::string host;
  if (!MapPath(devicePath, host, lastError)) return kInvalidHandle;
  // O_NOFOLLOW: a link put in the path's place after the check is refused too.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  bool read = desiredAccess & kGenericRead, write = desiredAccess & kGenericWrite;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creationDisposition) {
    case 1:
      flags |= O_CREAT | O_EXCL;
      break;  // create new
    case 2:
      flags |= O_CREAT | O_TRUNC;
      break;  // create always
    case 3:
      break;  // open existing
    case 4:
      flags |= O_CREAT;
      break;  // open always
    case 5:
      flags |= O_TRUNC;
      break;  // truncate existing
    default:
      lastError = 87;
      return kInvalidHandle;
  }
  if (IsDirectory(host)) {
    lastError = kErrAccessDenied;
    return kInvalidHandle;
  }
  int fd = ::open(host.c_str(), flags, 0644);
  if (fd < 0) {
    lastError = errno == ENOENT ? kErrFileNotFound : errno == EEXIST ? kErrFileExists : kErrAccessDenied;
    return kInvalidHandle;
  }
  HANDLE h = d.NextHandle++;
  d.Files[h] = TOpenFile{fd, 0, ThisThread().Connection};
  lastError = 0;
  return h;
}

LOOPBACK_EXPORT BOOL CeWriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                                 void* /*overlapped*/) {
  if (bytesWritten) *bytesWritten = 0;
  if (!Connected("CeWriteFile " + std::to_string(bytesToWrite))) return 0;
  TDevice& d = Device();
  std::uint64_t stallAfter = 0;
  if (EnvCount("QUENFIT_LOOPBACK_STALL_AFTER", stallAfter)) {
    std::unique_lock lock(d.M);
    auto it = d.Files.find(file);
    if (it != d.Files.end() && it->second.Written + bytesToWrite > stallAfter) {
      lock.unlock();
      Log("CeWriteFile " + std::to_string(bytesToWrite) + " stalled");
      // Until the test opens the FIFO for writing and closes it.
      int fifo = ::open((Root() + "/stall.fifo").c_str(), O_RDONLY | O_CLOEXEC);
      if (fifo >= 0) {
        char b[16];
        while (::read(fifo, b, sizeof b) > 0) {
        }
        ::close(fifo);
      }
    }
  }
  std::lock_guard lock(d.M);
  auto it = d.Files.find(file);
  if (it == d.Files.end()) {
    Log("CeWriteFile " + std::to_string(bytesToWrite) + " bad handle");
    AppendLine("writes.log", std::to_string(bytesToWrite) + " failed");
    ThisThread().LastError = kErrInvalidHandle;
    return 0;
  }
  TOpenFile& f = it->second;
  std::uint64_t allowed = bytesToWrite;
  bool fail = false;
  std::uint64_t n = 0;
  if (EnvCount("QUENFIT_LOOPBACK_FAIL_WRITE_AFTER", n) && f.Written + bytesToWrite > n) {
    allowed = n > f.Written ? n - f.Written : 0;
    fail = true;
  }
  if (EnvFlag("QUENFIT_LOOPBACK_SHORT_WRITE")) allowed = bytesToWrite / 2;
  if (EnvCount("QUENFIT_LOOPBACK_DROP_AFTER", n) && f.Written + bytesToWrite > n) {
    Log("CeWriteFile " + std::to_string(bytesToWrite) + " dropped");
    AppendLine("writes.log", std::to_string(bytesToWrite) + " dropped");
    const std::uint64_t connection = ThisThread().Connection;
    for (auto o = d.Files.begin(); o != d.Files.end();) {
      if (o->second.Connection == connection) {
        ::close(o->second.Fd);
        o = d.Files.erase(o);
      } else {
        ++o;
      }
    }
    ThisThread().Connection = 0;
    ThisThread().LastError = kErrNotConnected;
    return 0;
  }
  const char* p = static_cast<const char*>(buffer);
  std::uint64_t done = 0;
  while (done < allowed) {
    ssize_t w = ::write(f.Fd, p + done, allowed - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      fail = true;
      break;
    }
    done += static_cast<std::uint64_t>(w);
  }
  f.Written += done;
  if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
  Log("CeWriteFile " + std::to_string(bytesToWrite) + (fail ? " failed" : ""));
  AppendLine("writes.log", std::to_string(bytesToWrite) + (fail ? " failed" : ""));
  ThisThread().LastError = fail ? kErrWriteFault : 0;
  return fail ? 0 : 1;
}

LOOPBACK_EXPORT BOOL CeDeleteFile(const WCHAR* fileName) {
  std::string devicePath = ToUtf8(fileName);
  if (!Connected("CeDeleteFile " + devicePath)) return 0;
  Log("CeDeleteFile " + devicePath);
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  DWORD& lastError = ThisThread().LastError;
  std::string host;
  if (!MapPath(devicePath, host, lastError)) return 0;
  if (IsDirectory(host) || ::unlink(host.c_str()) != 0) {
    lastError = errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
    return 0;
  }
  lastError = 0;
  return 1;
}

LOOPBACK_EXPORT BOOL CeCloseHandle(HANDLE object) {
  if (!Connected("CeCloseHandle")) return 0;
  Log("CeCloseHandle");
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  auto it = d.Files.find(object);
  if (it == d.Files.end()) {
    ThisThread().LastError = kErrInvalidHandle;
    return 0;
  }
  ::close(it->second.Fd);
  d.Files.erase(it);
  if (EnvFlag("QUENFIT_LOOPBACK_FAIL_CLOSE")) {
    ThisThread().LastError = kErrWriteFault;  // the last bytes did not reach the store
    return 0;
  }
  return 1;
}

LOOPBACK_EXPORT BOOL CeCreateProcess(const WCHAR* applicationName, const WCHAR* /*commandLine*/,
                                     void* /*processAttributes*/, void* /*threadAttributes*/, BOOL /*inheritHandles*/,
                                     DWORD /*creationFlags*/, void* /*environment*/, WCHAR* /*currentDirectory*/,
                                     void* /*startupInfo*/, void* processInformation) {
  std::string devicePath = ToUtf8(applicationName);
  if (!Connected("CeCreateProcess " + devicePath)) return 0;
  Log("CeCreateProcess " + devicePath);
  TDevice& d = Device();
  std::lock_guard lock(d.M);
  DWORD& lastError = ThisThread().LastError;
  std::string host;
  if (!MapPath(devicePath, host, lastError)) return 0;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError = kErrFileNotFound;
    return 0;
  }
  if (EnvFlag("QUENFIT_LOOPBACK_FAIL_START")) {
    lastError = 193;  // not a valid program
    return 0;
  }
  AppendLine("started.log", devicePath);
  if (processInformation) {
    // hProcess, hThread, dwProcessId, dwThreadId
    std::uint32_t info[4] = {d.NextHandle, d.NextHandle + 1, 0x1000, 0x1001};
    d.NextHandle += 2;
    std::memcpy(processInformation, info, sizeof info);
  }
  return 1;
}
