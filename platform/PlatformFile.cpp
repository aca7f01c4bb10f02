#include "platform/PlatformFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace plat {

namespace {
FileHandle OpenWith(const std::string& path, int flags) {
  int fd;
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a
  // writer. It changes nothing for the regular files that are kept.
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_FILE_HANDLE;
  struct stat st {};
  // Only regular files are executables; a directory or a device is "not opened".
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno ? errno : EISDIR;
    ::close(fd);
    errno = e;
    return INVALID_FILE_HANDLE;
  }
  return fd;
}
}  // namespace

FileHandle OpenExistingReadWrite(const std::string& path) { return OpenWith(path, O_RDWR); }
FileHandle OpenExistingReadOnly(const std::string& path) { return OpenWith(path, O_RDONLY); }

void CloseFile(FileHandle h) {
  if (h != INVALID_FILE_HANDLE) ::close(static_cast<int>(h));
}

FileHandle ReopenReadOnly(FileHandle h) {
  if (h == INVALID_FILE_HANDLE) return INVALID_FILE_HANDLE;
  // The process's own link to the open file: a new open of that very file, not
  // a duplicate sharing its position.
  FileHandle mine = OpenWith("/proc/self/fd/" + std::to_string(h), O_RDONLY);
  struct stat a {
  }, b{};
  if (mine != INVALID_FILE_HANDLE &&
      (::fstat(static_cast<int>(h), &a) != 0 || ::fstat(static_cast<int>(mine), &b) != 0 || a.st_dev != b.st_dev ||
       a.st_ino != b.st_ino)) {
    ::close(static_cast<int>(mine));
    errno = EBADF;
    return INVALID_FILE_HANDLE;
  }
  return mine;
}

bool GetFileSize(FileHandle h, std::uint64_t& size) {
  struct stat st {};
  if (h == INVALID_FILE_HANDLE || ::fstat(static_cast<int>(h), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool GetAllocatedSize(FileHandle h, std::uint64_t& bytes) {
  struct stat st {};
  if (h == INVALID_FILE_HANDLE || ::fstat(static_cast<int>(h), &st) != 0) return false;
  bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;  // st_blocks counts 512-byte units
  return true;
}

std::int64_t FilePosition(FileHandle h) {
  if (h == INVALID_FILE_HANDLE) {
    errno = EBADF;
    return -1;
  }
  return ::lseek(static_cast<int>(h), 0, SEEK_CUR);
}

bool SetFilePosition(FileHandle h, std::int64_t position) {
  if (h == INVALID_FILE_HANDLE) {
    errno = EBADF;
    return false;
  }
  return ::lseek(static_cast<int>(h), static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(-1);
}

std::int64_t ReadFile(FileHandle h, void* buffer, std::size_t count) {
  if (h == INVALID_FILE_HANDLE) {
    errno = EBADF;
    return -1;
  }
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(static_cast<int>(h), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

namespace {
// The guarded views. A fault on a page of one of them (SIGBUS: the page lies
// past the file's end, or the disk had no room for it) is answered by putting
// a zero page in its place and marking the view lost, so that the access
// completes and the program can tell the user. Entries are claimed and freed
// on the thread that maps; the handler only reads them.
struct GuardEntry {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> lost{false};
};
constexpr int kGuardEntries = 64;
GuardEntry gGuards[kGuardEntries];
std::uintptr_t gPageSize = 4096;
struct sigaction gPreviousBusAction {};

void OnBusError(int sig, siginfo_t* info, void* context) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& g : gGuards) {
    const std::uintptr_t start = g.start.load(std::memory_order_acquire);
    if (start == 0 || addr < start || addr >= g.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(addr & ~(gPageSize - 1));
    if (::mmap(page, gPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      g.lost.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not a view of ours: what would have happened without us.
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) && gPreviousBusAction.sa_sigaction) {
    gPreviousBusAction.sa_sigaction(sig, info, context);
  } else if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
    gPreviousBusAction.sa_handler(sig);
  } else {
    ::signal(SIGBUS, SIG_DFL);  // the access faults again and ends the program
  }
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &gPreviousBusAction);
  });
}

int Guard(void* view, std::size_t size) {
  InstallBusHandler();
  for (int i = 0; i < kGuardEntries; ++i) {
    std::uintptr_t expected = 0;
    GuardEntry& g = gGuards[i];
    if (g.start.load() != 0) continue;
    g.lost.store(false);
    g.end.store(reinterpret_cast<std::uintptr_t>(view) + size, std::memory_order_release);
    if (g.start.compare_exchange_strong(expected, reinterpret_cast<std::uintptr_t>(view))) return i;
  }
  return -1;  // more views than entries: this one is mapped unguarded
}
}  // namespace

bool MapWholeFile(FileHandle h, bool writable, Mapping& out) {
  std::uint64_t size = 0;
  if (!GetFileSize(h, size)) return false;
  if (size == 0 || size > SIZE_MAX) {
    errno = EINVAL;
    return false;
  }
  int prot = PROT_READ | (writable ? PROT_WRITE : 0);
  void* p = ::mmap(nullptr, static_cast<std::size_t>(size), prot, MAP_SHARED, static_cast<int>(h), 0);
  if (p == MAP_FAILED) return false;
  out.view = static_cast<std::uint8_t*>(p);
  out.size = static_cast<std::size_t>(size);
  out.writable = writable;
  out.guard = Guard(p, out.size);
  return true;
}

void Unmap(Mapping& m) {
  if (m.guard >= 0) gGuards[m.guard].start.store(0, std::memory_order_release);
  if (m.view) ::munmap(m.view, m.size);
  m = Mapping{};
}

bool ViewLost(const Mapping& m) { return m.guard >= 0 && gGuards[m.guard].lost.load(std::memory_order_acquire); }

bool FlushView(const void* address, std::size_t count) {
  // msync wants a page-aligned start.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto start = reinterpret_cast<std::uintptr_t>(address);
  std::uintptr_t aligned = start & ~(page - 1);
  std::size_t len = count + (start - aligned);
  return ::msync(reinterpret_cast<void*>(aligned), len, MS_SYNC) == 0;
}

namespace {
// Copies the bytes of in to out, data extents only: holes stay holes, so a
// sparse file's copy takes no more room than the file does.
bool CopyData(int in, TAtomicFile& out, std::uint64_t size, std::atomic<std::uint64_t>* progress) {
  char buf[1 << 16];
  off_t pos = 0;
  const auto end = static_cast<off_t>(size);
  while (pos < end) {
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL) return false;
      data = pos;  // no extent queries here: copy every byte
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    for (off_t at = data; at < hole;) {
      ssize_t n = ::pread(in, buf, static_cast<std::size_t>(std::min<off_t>(hole - at, sizeof buf)), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return errno = EIO, false;  // cut short while copied
      if (::lseek(static_cast<int>(out.Handle()), at, SEEK_SET) < 0 || !out.Write(buf, static_cast<std::size_t>(n)))
        return false;
      at += n;
      if (progress) progress->store(static_cast<std::uint64_t>(at), std::memory_order_relaxed);
    }
    pos = hole;
  }
  // The trailing hole, if any: the length without the bytes.
  return ::ftruncate(static_cast<int>(out.Handle()), end) == 0;
}
}  // namespace

bool CopyOpenFileTo(FileHandle from, const std::string& to, bool failIfExists, std::atomic<std::uint64_t>* progress) {
  const int in = static_cast<int>(from);
  struct stat st {
  }, target{};
  if (from == INVALID_FILE_HANDLE || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (from == INVALID_FILE_HANDLE || errno == 0) errno = EBADF;
    return false;
  }
  if (::stat(to.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    // The target is the source itself, by another name: copying would destroy it.
    errno = EINVAL;
    return false;
  }
  if (failIfExists && ::lstat(to.c_str(), &target) == 0) {
    errno = EEXIST;
    return false;
  }
  TAtomicFile out;
  // A copy is a file: never written into a device or a pipe, even through a link.
  return out.Create(to, st.st_mode & 0777, /*filesOnly=*/true) &&
         CopyData(in, out, static_cast<std::uint64_t>(st.st_size), progress) &&
         out.Commit(/*keepExisting=*/failIfExists);
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists,
                std::atomic<std::uint64_t>* progress) {
  FileHandle in = OpenWith(from, O_RDONLY);
  if (in == INVALID_FILE_HANDLE) return false;
  const bool ok = CopyOpenFileTo(in, to, failIfExists, progress);
  const int e = errno;
  CloseFile(in);
  errno = e;
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFile(FileHandle h, const std::string& path) {
  struct stat sa {
  }, sb{};
  return h != INVALID_FILE_HANDLE && ::fstat(static_cast<int>(h), &sa) == 0 && ::stat(path.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int LastError() { return errno; }

std::string ErrorText(int code) { return std::strerror(code); }

}  // namespace plat
