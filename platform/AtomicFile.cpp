#include "platform/AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A write past a file-size limit would otherwise end the process; ignored, the
// write fails with EFBIG and the copy or export reports it.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::string ContainingFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
  int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);  // best effort: the rename is done whatever this says
  ::close(d);
}

// Puts from at to unless to exists.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string SiblingPath(const std::string& target, const std::string& prefix, const std::string& suffix) {
  const std::string folder = ContainingFolder(target);
  std::string name = NameOf(target);
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 255;
  const std::size_t room = limit > prefix.size() + suffix.size() ? limit - prefix.size() - suffix.size() : 1;
  if (name.size() > room) {
    // Cut at a character's first byte, so a UTF-8 name stays readable.
    std::size_t cut = room;
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return (folder == "/" ? "" : folder) + "/" + prefix + name + suffix;
}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Create(const std::string& target, unsigned mode, bool filesOnly) {
  Discard();
  IgnoreFileSizeSignal();
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  struct stat st {};
  if (filesOnly && ::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (!filesOnly && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A device or a pipe (also behind a link): nothing to replace, and never
    // to be replaced; written as it is.
    int fd;
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_ = fd;
    target_ = target;
    failed_ = false;
    return true;
  }
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  else
    st.st_mode = 0;
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid()));
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string random = ".";
    std::uint64_t r = gen();
    for (int i = 0; i < 8; ++i, r /= 36) random += kDigits[r % 36];
    const std::string name = SiblingPath(target, ".", random + ".tmp");
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The requested mode, not the umask's cut, when it comes from the file replaced.
    if (S_ISREG(st.st_mode)) ::fchmod(fd, mode & 07777);
    fd_ = fd;
    target_ = target;
    temp_ = name;
    failed_ = false;
    return true;
  }
  errno = EEXIST;
  return false;
}

bool TAtomicFile::Write(const void* data, std::size_t count) {
  if (fd_ == INVALID_FILE_HANDLE || failed_) {
    if (fd_ == INVALID_FILE_HANDLE) errno = EBADF;
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  for (std::size_t done = 0; done < count;) {
    ssize_t n = ::write(static_cast<int>(fd_), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TAtomicFile::Commit(bool keepExisting) {
  if (fd_ == INVALID_FILE_HANDLE) {
    errno = EBADF;
    return false;
  }
  const bool inPlace = temp_.empty();
  // fsync means nothing to a pipe or a terminal; only a failed write counts there.
  bool ok = !failed_ && (inPlace || ::fsync(static_cast<int>(fd_)) == 0);
  int e = errno;
  if (::close(static_cast<int>(fd_)) != 0 && ok) {
    ok = false;
    e = errno;
  }
  fd_ = INVALID_FILE_HANDLE;
  if (inPlace) {
    errno = e;
    return ok;
  }
  if (ok) {
    ok = keepExisting ? PlaceWithoutReplacing(temp_, target_) : ::rename(temp_.c_str(), target_.c_str()) == 0;
    e = errno;
  }
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  if (!ok) {
    errno = e;
    return false;
  }
  SyncFolder(ContainingFolder(target_));
  return true;
}

void TAtomicFile::Discard() {
  if (fd_ != INVALID_FILE_HANDLE) {
    int e = errno;
    ::close(static_cast<int>(fd_));
    fd_ = INVALID_FILE_HANDLE;
    errno = e;
  }
  if (!temp_.empty()) {
    int e = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    errno = e;
  }
}

bool ReplaceFileContents(const std::string& target, const void* data, std::size_t count, bool filesOnly) {
  TAtomicFile f;
  return f.Create(target, 0666, filesOnly) && f.Write(data, count) && f.Commit();
}

}  // namespace plat
