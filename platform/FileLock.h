// An exclusive lock shared by every program that writes one file: an flock
// on a lock file beside it. The lock file stays (removing it would let a
// writer lock a file nobody else opens any more); only the lock is released.
#pragma once

#include <chrono>
#include <string>

namespace plat {

class TFileLock {
 public:
  TFileLock() = default;
  ~TFileLock() { Release(); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Locks the lock file of target, waiting at most timeout for another
  // holder to let go. False with errno: EWOULDBLOCK when the wait ran out,
  // or why the lock file could not be opened.
  bool Acquire(const std::string& target, std::chrono::milliseconds timeout);
  void Release();

  // The lock file of target: its hidden name with ".lock", shortened to fit.
  static std::string LockPathFor(const std::string& target);

 private:
  int fd_ = -1;
};

}  // namespace plat
