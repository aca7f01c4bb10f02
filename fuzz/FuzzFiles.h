// The file a fuzz target opens: in a folder of its own per process, in memory
// where there is one, removed at exit with what the program writes beside it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzfiles {

inline std::string gDir, gPath;

inline void RemoveInputFiles() {
  for (const char* ext : {"", ".ori", ".bak", ".quenfit"}) ::unlink((gPath + ext).c_str());
}

// Called from LLVMFuzzerInitialize: sets gDir and gPath.
inline void MakeInputFolder() {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/quenfit-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  gDir = tmpl;
  gPath = gDir + "/input.exe";
  std::atexit([] {
    RemoveInputFiles();
    ::rmdir(gDir.c_str());
  });
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> b;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return b;
  std::uint8_t buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
  ::close(fd);
  return b;
}

inline bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace fuzzfiles
