#include "platform/StreamInput.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Copies until the end, or fails with EFBIG once more than limit bytes came.
bool CopyAll(int from, int to, std::uint64_t limit) {
  char buf[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) {
      errno = EFBIG;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// A file without a name on disk, so nothing is left behind; memory where the
// temporary folder cannot hold one.
int TemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  int fd = ::open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::memfd_create("quenfit-input", MFD_CLOEXEC);
  return fd;
}
}  // namespace

TInputKind InputKind(const std::string& path) {
  struct stat st {};
  int rc = path == "-" ? ::fstat(0, &st) : ::stat(path.c_str(), &st);
  if (rc != 0) return TInputKind::Missing;
  if (S_ISREG(st.st_mode)) return TInputKind::Regular;
  if (S_ISDIR(st.st_mode)) return TInputKind::Directory;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return TInputKind::Stream;
  return TInputKind::Device;
}

std::uint64_t PipeLimit() {
  const char* v = std::getenv("QUENFIT_PIPE_LIMIT");
  if (!v || *v < '0' || *v > '9') return kDefaultPipeLimit;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(v, &end, 10);
  if (*end || errno == ERANGE || n == 0) return kDefaultPipeLimit;
  return n;
}

std::string StreamTooLargeText(std::uint64_t limit) {
  return "is longer than " + std::to_string(limit) +
         " bytes, the most that is read from a pipe (QUENFIT_PIPE_LIMIT); save it to a file and give the file";
}

std::string ReadStreamIntoTemporaryFile(const std::string& path, std::uint64_t limit) {
  int in = 0;
  if (path != "-") {
    do {
      in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a pipe waits for its writer, as cat does
    } while (in < 0 && errno == EINTR);
    if (in < 0) return {};
  }
  int copy = TemporaryFile();
  bool ok = copy >= 0 && CopyAll(in, copy, limit);
  int e = errno;
  if (in != 0) ::close(in);
  if (!ok) {
    if (copy >= 0) ::close(copy);
    errno = e;
    return {};
  }
  return FdPath(copy);  // kept open: the path lives as long as the descriptor
}

}  // namespace plat
