// A set of small numbers as one bit each, for marks over every word of a
// code section. Its memory comes zeroed from the system and is touched only
// where bits are set: a set over a gigabyte of code costs nothing to make.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

class TBitSet {
 public:
  TBitSet() = default;
  explicit TBitSet(std::uint64_t count) : count_(count) {
    if (count == 0) return;
    words_.reset(static_cast<std::uint64_t*>(std::calloc((count + 63) / 64, sizeof(std::uint64_t))));
    if (!words_) throw std::bad_alloc();
  }
  std::uint64_t Count() const { return count_; }
  void Set(std::uint64_t i) {
    if (i < count_) words_.get()[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  bool Test(std::uint64_t i) const { return i < count_ && ((words_.get()[i / 64] >> (i % 64)) & 1); }

 private:
  struct TFree {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint64_t, TFree> words_;
  std::uint64_t count_ = 0;
};
