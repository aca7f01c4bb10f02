#include "platform/ProgramPath.h"

#include <unistd.h>

#include <vector>

namespace plat {

std::string ProgramPath() {
  // readlink does not say when it truncates, so grow until the result fits.
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {};
  if (cut == 0) return path.substr(0, 1);  // a program in the root folder
  return path.substr(0, cut);
}

std::string ProgramFolder() { return FolderOf(ProgramPath()); }

}  // namespace plat
