#include "platform/ProgramPath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <vector>

namespace plat {

std::string ProgramPath() {
#ifdef _WIN32
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
#else
  // readlink does not say when it truncates, so grow until the result fits.
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
#endif
}

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  std::size_t cut = path.find_last_of("\\/");
#else
  std::size_t cut = path.rfind('/');
#endif
  if (cut == std::string::npos) return {};
  if (cut == 0) return path.substr(0, 1);  // a program in the root folder
  return path.substr(0, cut);
}

std::string ProgramFolder() { return FolderOf(ProgramPath()); }

}  // namespace plat
