// What the analysis windows show of an open image: its functions, strings
// and imports, and which code words reach which address.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Functions.h"
#include "analysis/Imports.h"
#include "analysis/Strings.h"
#include "pe/Directories.h"

class TBinFile;

struct TImageAnalysis {
  std::uint64_t Serial = 0;  // the image it was made for (TfrmMain::ImageSerial); 0: none
  std::vector<TFunction> Functions;
  std::vector<TImageString> Strings;
  std::vector<TImportUse> Imports;
  std::vector<TExport> Exports;
  // By target: the addresses of the B and BL instructions that go there.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> Branches;
  // By value: the PC-relative loads that read it, and the literal words that hold it.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> Loads;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> Literals;
};

// Reads the image's tables and scans its code (ARM words) once.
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
