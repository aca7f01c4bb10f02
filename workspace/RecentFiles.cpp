#include "workspace/RecentFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Branding.h"
#include "platform/Settings.h"

namespace {
const std::string kRecentKey = std::string(brand::kSettingsKey) + "RecentFiles\\";

std::string Entry(std::size_t i) { return "File" + std::to_string(i + 1); }

// A relative path (from the command line) names a different file after the
// next start in another folder.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}
}  // namespace

void TRecentFiles::Add(const std::string& path) {
  if (path.empty()) return;
  const std::string abs = Absolute(path);
  Remove(abs);
  paths_.insert(paths_.begin(), abs);
  if (paths_.size() > kMax) paths_.resize(kMax);
}

void TRecentFiles::Remove(const std::string& path) {
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

void TRecentFiles::Clear() { paths_.clear(); }

void TRecentFiles::Load() {
  paths_.clear();
  for (std::size_t i = 0; i < kMax; ++i) {
    std::string value;
    if (plat::ReadUserString(kRecentKey, Entry(i), value) && !value.empty() &&
        std::find(paths_.begin(), paths_.end(), value) == paths_.end())
      paths_.push_back(value);
  }
}

void TRecentFiles::Save() const {
  // Every slot, so that entries gone from the list are gone from the store.
  for (std::size_t i = 0; i < kMax; ++i)
    plat::WriteUserString(kRecentKey, Entry(i), i < paths_.size() ? paths_[i] : std::string());
}
