// What the commands share: the Open, messages, operands and the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/Cli.h"
#include "platform/AtomicFile.h"
#include "workspace/ConsoleWindow.h"
#include "workspace/MainForm.h"

// "quenfit-cli: SUBJECT: TEXT" on stderr; without a subject "quenfit-cli: TEXT".
void Report(const std::string& subject, const std::string& text);
// The name of standard output in messages, and whether a message about it
// was given already: a failed write is told once, by the first to see it.
inline constexpr const char* kStandardOutput = "standard output";
bool StandardOutputReported();
// A usage error of the command (nullptr: of the command line as a whole):
// the reason and where to find help, on stderr. Gives kExitUsage.
int UsageError(const TCommandInfo* command, const std::string& what);

// The name of an operand in messages: "standard input" for "-".
std::string OperandName(const std::string& operand);
// The file the messages of a command are about, for the last resort handler.
void SetSubject(const std::string& operand);
const std::string& Subject();

// The console front of one command: the window's messages carry the program's
// name and the file they are about.
class TCliWindow : public TConsoleWindow {
 public:
  explicit TCliWindow(const std::string& fileOperand) { MessagePrefix = PrefixFor(fileOperand); }
  static std::string PrefixFor(const std::string& fileOperand);
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override;
  // False for the header commands, which read any PE file: that it has no
  // listing is no news to them.
  bool ListingWanted = true;
};

// The line before each file's output when a command was given several:
// "FILE:" and the line end, after a blank line from the second file on.
void PutFileLine(std::FILE* out, const std::string& operand, std::size_t index, const char* lineEnd);

// An address option's value (--from): hexadecimal digits of 32 bits at most,
// 0x in front allowed. False when it is not one (reported with the option's
// name and value).
bool AddressOption(const TCommandLine& cl, const char* option, std::uint32_t& address);

enum class TInputUse { ReadOnly, InPlace };
// Runs the Open on a FILE operand as the command-line open does (no dialog).
// ReadOnly: no ".ori" backup, a read-only mapping, and input that cannot be
// mapped (standard input as "-", a pipe) is read into memory first; InPlace
// needs a regular file. withListing: run the listing fill too. True when the
// MZ and PE headers were read; every failure was reported.
// originalCopy false: no ".ori" copy either (a patch makes it once it knows the file).
bool CliOpen(TfrmMain& frm, const std::string& operand, TInputUse use, bool withListing, bool originalCopy = true);

// True when the FILE operand is not standard input or a pipe, which a command
// that works on the file in place cannot take (reported).
bool NoStream(const std::string& operand);

// An address operand of the command line: the window's hexadecimal text, with
// an optional 0x prefix.
std::string AddressText(const std::string& operand);
// The listing row of an address operand of the open file; false when it was
// rejected (reported with the value). More than 8 significant digits raise EConvertError,
// which ends the command as the window's general handler ends a command.
bool AddressRow(TfrmMain& frm, const std::string& operand, int& row);

// The --format option's value: "text" when it is not given. Any other value
// than those allowed is a usage error (reported, false).
bool FormatOption(const TCommandLine& cl, const std::vector<std::string>& allowed, std::string& format);

// Where a command writes: standard output for "" and "-", else the file. A
// file is written as a new file beside it that takes its place at Close, so a
// failed command leaves an earlier file of that name whole.
class TOutput {
 public:
  ~TOutput();
  // False when the file cannot be created (reported). The file that is open
  // for reading (source, when valid) is never the output, under any name.
  bool Open(const std::string& operand, plat::FileHandle source = plat::INVALID_FILE_HANDLE);
  std::FILE* File() const { return file_; }
  // The name for messages: "standard output" or the path. A symbolic link
  // stays: the file it names is the one written.
  const std::string& Name() const { return name_; }
  // Whether the output is the file source has open (never standard output).
  bool Names(plat::FileHandle source) const;
  // Flushes and closes the file; false when any write failed (not reported).
  bool Close();
  // Ends the output without putting a file in the target's place (standard
  // output is flushed: what was written stays written).
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  plat::TAtomicFile target_;
};
