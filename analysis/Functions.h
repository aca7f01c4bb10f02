// The functions of an image: where the file says they are (its function
// table, its entry point, its exports) and where its code calls (BL), and the
// literal words its loads read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/BitSet.h"
#include "pe/Directories.h"

class TBinFile;

enum TFunctionFrom : std::uint8_t {
  kFromTable = 1,   // the function table (.pdata)
  kFromEntry = 2,   // the entry point
  kFromExport = 4,  // an export
  kFromCall = 8,    // the target of a BL in the code
};

struct TFunction {
  std::uint64_t Address = 0;
  std::uint32_t Size = 0;  // bytes; the table's length, else up to the next function
  std::string Name;        // "start", the export's name, or sub_ and the address
  bool Thumb = false;
  std::uint8_t From = 0;      // TFunctionFrom bits
  std::uint32_t Callers = 0;  // BL instructions that call it
};

// One pass over the code words, in steps, so that a window can go on
// answering between them.
class TCodeScan {
 public:
  // Counts: every call and load is kept, for Functions' callers and
  // LiteralLoads. Marks: only one bit a word marks a call's target or a
  // literal, which a listing of any size can afford; Functions then knows the
  // file's own starts only.
  enum class TKeep { Counts, Marks };
  TCodeScan(const TBinFile& image, std::vector<TFunctionEntry> table, std::vector<TExport> exports,
            TKeep keep = TKeep::Counts);
  // Reads up to count more words; true once every word is read.
  bool Step(std::uint32_t count);
  bool Done() const { return next_ >= words_; }
  // After the last step: in address order, one per address, only in the code section.
  std::vector<TFunction> Functions() const;
  // After the last step: the addresses in the code section that PC-relative
  // loads read, in address order, each once.
  std::vector<std::uint64_t> Literals() const;
  // The same with the number of loads that read each.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> LiteralLoads() const;
  // With Marks, after the last step: a bit a code word, set where a call
  // lands, and where a load reads a literal. Given away once.
  TBitSet TakeCallTargets() { return std::move(callBits_); }
  TBitSet TakeLiterals() { return std::move(literalBits_); }
  // The starts the file names: its table, its entry point, its exports.
  std::vector<TFunction> KnownFunctions() const;
  // After the last step: the code's Thumb ranges [first, second), in address
  // order, apart from each other: the whole code of a Thumb-2 image, else the
  // table's 16-bit functions.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ThumbRanges() const;

 private:
  const TBinFile& image_;
  std::vector<TFunctionEntry> table_;
  std::vector<TExport> exports_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb_;  // the table's Thumb ranges
  std::uint64_t start_ = 0;
  std::uint32_t words_ = 0;
  std::uint32_t next_ = 0;
  bool armCode_ = true;
  TKeep keep_ = TKeep::Counts;
  TBitSet callBits_, literalBits_;
  std::vector<std::uint32_t> calls_;     // word indices of BL targets
  std::vector<std::uint32_t> literals_;  // word indices of literals
};

// All of it at once.
std::vector<TFunction> FindFunctions(const TBinFile& image, const std::vector<TFunctionEntry>& table,
                                     const std::vector<TExport>& exports);

// "sub_" and the address in at least five hexadecimal digits, as the listing's labels.
std::string DefaultFunctionName(std::uint64_t address);
