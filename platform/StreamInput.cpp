#include "platform/StreamInput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool CopyAll(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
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

std::string ReadStreamIntoMemory(const std::string& path) {
  int in = 0;
  if (path != "-") {
    do {
      in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a pipe waits for its writer, as cat does
    } while (in < 0 && errno == EINTR);
    if (in < 0) return {};
  }
  int mem = ::memfd_create("quenfit-input", MFD_CLOEXEC);
  bool ok = mem >= 0 && CopyAll(in, mem);
  int e = errno;
  if (in != 0) ::close(in);
  if (!ok) {
    if (mem >= 0) ::close(mem);
    errno = e;
    return {};
  }
  return FdPath(mem);  // kept open: the path lives as long as the descriptor
}

}  // namespace plat
