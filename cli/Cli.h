// quenfit-cli: the headless front on the same Open, rows, listing and export
// as the window. A command is one entry of the table in main.cpp: its name,
// operands, options, example and the function that runs it.
#pragma once

#include <map>
#include <string>
#include <vector>

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRejected = 3;

inline constexpr const char* kProgramName = "quenfit-cli";

struct TOperandInfo {
  const char* Name;  // "FILE"
  const char* Help;
  bool Optional = false;  // only the last operands may be
  bool Many = false;      // the last operand: one or more of it
};

struct TOptionInfo {
  const char* Name;       // the long name, "from"
  const char* Short;      // a one-letter alias ("o"), or nullptr
  const char* ValueName;  // "ADDR" for an option with a value, nullptr for a flag
  const char* Help;
};

struct TCommandLine;

struct TCommandInfo {
  const char* Name;
  const char* Summary;  // one line, for the list of commands and the head of --help
  std::vector<TOperandInfo> Operands;
  std::vector<TOptionInfo> Options;
  const char* Example;
  int (*Run)(const TCommandLine&);
};

// A command line after its options were read. Texts are the bytes given, as
// they came in: no conversion on the way through the parser.
struct TCommandLine {
  const TCommandInfo* Command = nullptr;
  std::vector<std::string> Operands;
  std::map<std::string, std::string> Values;  // every option given, by long name; a flag's value is ""

  bool Has(const std::string& option) const { return Values.count(option) != 0; }
  std::string Value(const std::string& option) const {
    auto it = Values.find(option);
    return it == Values.end() ? std::string() : it->second;
  }
};

int CmdHeaders(const TCommandLine& cl);
int CmdSections(const TCommandLine& cl);
int CmdListing(const TCommandLine& cl);
int CmdAsm(const TCommandLine& cl);
int CmdPatch(const TCommandLine& cl);
int CmdHexdump(const TCommandLine& cl);
int CmdUpload(const TCommandLine& cl);
int CmdComment(const TCommandLine& cl);
int CmdLabels(const TCommandLine& cl);
int CmdLabel(const TCommandLine& cl);
int CmdRefs(const TCommandLine& cl);
int CmdPatches(const TCommandLine& cl);
int CmdFunctions(const TCommandLine& cl);
int CmdStrings(const TCommandLine& cl);
int CmdImports(const TCommandLine& cl);
