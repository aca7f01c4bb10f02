/*
 * Follows links hop by hop, testing only the last path component, so linked parent folders stay
 * unresolved.
 */
#include "document/RealPath.h"

#include <filesystem>

bool LinkTarget(const std::string& path, std::string& target) {
  namespace fs = std::filesystem;
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40; ++hops) {
    // A missing file also ends the walk here, with true.
    if (!fs::is_symlink(fs::symlink_status(p, ec))) {
      target = p.string();
      return true;
    }
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return false;
    // A relative target counts from the link's folder: /a/x to b gives /a/b.
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return false;
}

std::string RealPathOf(const std::string& path) {
  std::string target;
  return LinkTarget(path, target) ? target : path;
}
