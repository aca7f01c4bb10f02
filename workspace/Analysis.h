// What the analysis windows show of an open image: its functions, strings
// and imports, and which code words reach which address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Functions.h"
#include "analysis/Imports.h"
#include "analysis/Strings.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"

struct TImageAnalysis {
  std::uint64_t Serial = 0;  // the image it was made for (TfrmMain::ImageSerial); 0: none
  std::vector<TFunction> Functions;
  std::vector<TImageString> Strings;
  std::vector<TImportUse> Imports;
  std::vector<TExport> Exports;
  // (target, address of a B or BL that goes there), sorted; flat, so that
  // neither making nor dropping them holds the window up.
  using TRefs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  TRefs Branches;
  // (value, a PC-relative load that reads it) and (value, a literal word that holds it).
  TRefs Loads;
  TRefs Literals;
  // The code's Thumb ranges [first, second), in order (images with Thumb code).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Thumb;
  // The addresses refs holds for key, in address order.
  static std::vector<std::uint64_t> To(const TRefs& refs, std::uint64_t key);
  static std::size_t CountTo(const TRefs& refs, std::uint64_t key);
};

// Sorts refs in steps of a bounded amount of work: runs first, then merges.
class TRefsSort {
 public:
  // True once refs is sorted.
  bool Step(TImageAnalysis::TRefs& refs, std::size_t budget);

 private:
  std::size_t run_ = 0;  // the runs below it are sorted
  std::size_t width_ = 0, lo_ = 0, a_ = 0, b_ = 0, out_ = 0;
  bool merging_ = false, inPair_ = false;
  TImageAnalysis::TRefs buf_;
};

// Reads the image's tables and scans its code (ARM words, and Thumb code
// where the image has it) once, in steps, so that a window can go on
// answering between them.
class TAnalysisBuilder {
 public:
  TAnalysisBuilder(const TBinFile& image, std::uint64_t serial);
  // Reads up to about count more words; true once all is read.
  bool Step(std::uint32_t count);
  // The next step is one of the parts that cannot be cut.
  bool BeforeWhole() const { return scan_.Done() && next_ >= PassEnd() && phase_ < 5; }
  // After the last step.
  TImageAnalysis Take() { return std::move(a_); }

 private:
  // The branch and load pass's end: a word each, or the scan's refs.
  std::size_t PassEnd() const { return scan_.HalfwordMarks() ? scan_.Refs().size() : image_.MappedCodeWords(); }
  const TBinFile& image_;
  TImageAnalysis a_;
  TCodeScan scan_;
  TStringScan strings_;
  TRefsSort sort_;
  std::size_t next_ = 0;  // the next word (or ref) of the branch and load pass
  int phase_ = 0;         // after it: the sorts, the functions, the imports, the strings
  bool done_ = false;
};

// Whether the analysis reads the image: an ARM one, with Thumb code or without.
inline bool Analysable(const TBinFile& image) { return image.IsOpen && image.IsListable(/*full=*/true); }

// All of it at once.
TImageAnalysis AnalyseImage(const TBinFile& image, std::uint64_t serial);

// The rows of a list window and the entry each row shows.
struct TListRows {
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Cells;
  std::vector<int> Items;
};

// Why name cannot be a label; nullptr when it can. A label is an identifier:
// letters, digits and _ @ ? $ ., not starting with a digit.
const char* LabelRefusal(const std::string& name);
inline constexpr const char* kMsgLabelChars =
    "A name is made of letters, digits and the characters _ @ ? $ . and does not start with a digit; nothing was "
    "changed.";
inline constexpr const char* kMsgRenameNeedsFull =
    "Names show in the listing with Full ARM Decoding on (Options menu). Turn it on to rename.";
std::string MsgLabelTaken(const std::string& name, std::uint64_t address);
