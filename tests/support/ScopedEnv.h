// Environment variables set for one test and restored afterwards.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// Each Set pushes the variable's former state, and the destructor replays these newest first, so a
// name set twice ends with the value it had before the first Set.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // The flag tells a variable that was unset from one that was empty.
    saved_.push_back({name, old != nullptr, old ? old : ""});
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else ::unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

