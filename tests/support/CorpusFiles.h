// The corpus's programs: every regular file of a folder except the copies and
// notes an Open may leave beside a program, and the folder's own texts.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corpus {

inline bool IsProgram(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  return ext != ".ori" && ext != ".bak" && ext != ".quenfit" && ext != ".lock" && ext != ".md" && ext != ".tsv";
}

// Sorted; recursive walks the folders below too.
inline std::vector<std::filesystem::path> Programs(const std::filesystem::path& dir, bool recursive = false) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && IsProgram(e.path())) files.push_back(e.path());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace corpus
