// Where the user was before each jump, walked back and forward as a browser
// does. Rows of the open file only; an Open starts it afresh.
#pragma once

#include <cstddef>
#include <vector>

class TNavHistory {
 public:
  // Kept to this many places each way; the oldest go first.
  static constexpr std::size_t kMaxPlaces = 1000;

  void Clear() {
    back_.clear();
    forward_.clear();
  }
  // A jump from row `from`: it can be gone back to, and what lay forward is gone.
  void Record(int from) {
    if (back_.size() == kMaxPlaces) back_.erase(back_.begin());
    back_.push_back(from);
    forward_.clear();
  }
  // The row to show instead of `current`, or -1 when there is none that way.
  int Back(int current) { return Step(back_, forward_, current); }
  int Forward(int current) { return Step(forward_, back_, current); }

  bool CanGoBack() const { return !back_.empty(); }

 private:
  static int Step(std::vector<int>& from, std::vector<int>& to, int current) {
    if (from.empty()) return -1;
    const int row = from.back();
    from.pop_back();
    to.push_back(current);
    return row;
  }

  std::vector<int> back_;
  std::vector<int> forward_;
};
