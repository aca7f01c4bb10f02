#include "platform/PlatformFile.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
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
  struct stat a {}, b {};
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
  return true;
}

void Unmap(Mapping& m) {
  if (m.view) ::munmap(m.view, m.size);
  m = Mapping{};
}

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
bool CopyData(int in, TAtomicFile& out, std::uint64_t size) {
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
    }
    pos = hole;
  }
  // The trailing hole, if any: the length without the bytes.
  return ::ftruncate(static_cast<int>(out.Handle()), end) == 0;
}
}  // namespace

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a named pipe: no wait
  if (in < 0) return false;
  struct stat st {}, target {};
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && ::stat(to.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    // The target is the source itself, by another name: copying would destroy it.
    errno = EINVAL;
    ok = false;
  }
  if (ok && failIfExists && ::lstat(to.c_str(), &target) == 0) {
    errno = EEXIST;
    ok = false;
  }
  TAtomicFile out;
  ok = ok && out.Create(to, st.st_mode & 0777) && CopyData(in, out, static_cast<std::uint64_t>(st.st_size)) &&
       out.Commit(/*keepExisting=*/failIfExists);
  int e = errno;
  out.Discard();
  ::close(in);
  errno = e;
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int LastError() { return errno; }

std::string ErrorText(int code) { return std::strerror(code); }

}  // namespace plat
