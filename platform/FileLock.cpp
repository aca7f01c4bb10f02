/*
 * Polls for an exclusive flock on a file beside the target until a deadline passes. Acquire first
 * lets go of any lock this object holds, and fd_ is set only once the new lock is won, so the
 * failure paths close their own descriptor.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace plat {

std::string TFileLock::LockPathFor(const std::string& target) { return SiblingPath(target, ".", ".lock"); }

bool TFileLock::Acquire(const std::string& target, std::chrono::milliseconds timeout) {
  Release();
  int fd;
  do {
    fd = ::open(LockPathFor(target).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int e = errno;
    if (e != EWOULDBLOCK && e != EINTR) {
      ::close(fd);
      errno = e;
      return false;
    }
    // Tested after the attempt, so a zero timeout still tries once.
    if (std::chrono::steady_clock::now() >= end) {
      ::close(fd);
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fd_ = fd;
  return true;
}

void TFileLock::Release() {
  if (fd_ < 0) return;
  // close may change errno, and a caller may release before reading why its own work failed.
  const int e = errno;
  ::close(fd_);  // closing the last descriptor releases the flock
  fd_ = -1;
  errno = e;
}

}  // namespace plat
