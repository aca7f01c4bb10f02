// The files opened last, newest first, kept in the user's settings beside the
// other options so that File > Open Recent lists them in the next session.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TRecentFiles {
 public:
  static constexpr std::size_t kMax = 10;

  const std::vector<std::string>& Paths() const { return paths_; }
  // Puts path first (as an absolute path); an earlier entry of the same file
  // goes, and the oldest beyond kMax drop off.
  void Add(const std::string& path);
  void Remove(const std::string& path);
  void Clear();

  // From and to the user's settings. A failure to store is not reported: the
  // list holds for this session.
  void Load();
  void Save() const;

 private:
  std::vector<std::string> paths_;
};
