#include "cli/CliSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/TextConv.h"
#include "document/RealPath.h"
#include "platform/PlatformFile.h"
#include "platform/StreamInput.h"
#include "workspace/ErrorHandler.h"

namespace {
constexpr const char* kMsgNeedsRegularFile = "needs a regular file; standard input and pipes can only be read";
constexpr const char* kMsgDevice = "is a terminal or a device, not a file or a pipe";
std::string gSubject;
bool gStandardOutputReported = false;
}  // namespace

bool StandardOutputReported() { return gStandardOutputReported; }

void Report(const std::string& subject, const std::string& text) {
  if (subject == kStandardOutput) gStandardOutputReported = true;
  if (subject.empty())
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
  else
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, subject.c_str(), text.c_str());
}

int UsageError(const TCommandInfo* command, const std::string& what) {
  if (command) {
    std::fprintf(stderr, "%s: %s: %s\nTry '%s %s --help'.\n", kProgramName, command->Name, what.c_str(), kProgramName,
                 command->Name);
  } else {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgramName, what.c_str(), kProgramName);
  }
  return kExitUsage;
}

std::string OperandName(const std::string& operand) { return operand == "-" ? "standard input" : operand; }

void SetSubject(const std::string& operand) { gSubject = OperandName(operand); }
const std::string& Subject() { return gSubject; }

std::string TCliWindow::PrefixFor(const std::string& fileOperand) {
  std::string prefix = std::string(kProgramName) + ": ";
  if (!fileOperand.empty()) prefix += OperandName(fileOperand) + ": ";
  return prefix;
}

void TCliWindow::ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) {
  if (!ListingWanted && text == kMsgNotArm) return;
  TConsoleWindow::ShowMessage(caption, text, icon);
}

void PutFileLine(std::FILE* out, const std::string& operand, std::size_t index, const char* lineEnd) {
  if (index > 0) std::fputs(lineEnd, out);
  std::fprintf(out, "%s:%s", OperandName(operand).c_str(), lineEnd);
}

bool AddressOption(const TCommandLine& cl, const char* option, std::uint32_t& address) {
  const std::string value = cl.Value(option);
  std::string digits = AddressText(value);
  const bool hex = conv::IsHexDigits(digits);
  const std::size_t lead = digits.find_first_not_of('0');
  if (!hex || (lead != std::string::npos && digits.size() - lead > 8)) {
    Report(std::string("--") + option, "'" + value + "' is not a hexadecimal address" + (hex ? " of 32 bits" : ""));
    return false;
  }
  address = static_cast<std::uint32_t>(std::stoull(digits, nullptr, 16));
  return true;
}

namespace {
// Whether a FILE operand can be read at all; when not, the system's reason
// is told (a folder, a missing file, no permission).
bool InputReadable(const std::string& operand) {
  if (operand == "-") return true;
  struct stat st {};
  int err = ::stat(operand.c_str(), &st) != 0 ? errno : 0;
  if (!err && S_ISDIR(st.st_mode)) err = EISDIR;
  // A regular file is opened to learn whether it may be read; a pipe is not:
  // opening it would wake its writer for a reader that goes away at once.
  if (!err && S_ISREG(st.st_mode)) {
    const int fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      err = errno;
    else
      ::close(fd);
  }
  if (err) Report(operand, std::strerror(err));
  return err == 0;
}
}  // namespace

bool NoStream(const std::string& operand) {
  if (operand != "-" && plat::InputKind(operand) != plat::TInputKind::Stream) return true;
  Report(OperandName(operand), kMsgNeedsRegularFile);
  return false;
}

bool CliOpen(TfrmMain& frm, const std::string& operand, TInputUse use, bool withListing, bool originalCopy) {
  SetSubject(operand);
  if (!InputReadable(operand)) return false;
  if (use == TInputUse::InPlace && !NoStream(operand)) return false;
  std::string path = operand;
  const plat::TInputKind kind = plat::InputKind(operand);
  // Read to its end, a device could fill the memory (/dev/zero) or wait on
  // the user's keyboard.
  if (kind == plat::TInputKind::Device) {
    Report(OperandName(operand), kMsgDevice);
    return false;
  }
  if (kind == plat::TInputKind::Stream || (operand == "-" && kind != plat::TInputKind::Regular)) {
    const std::uint64_t limit = plat::PipeLimit();
    path = plat::ReadStreamIntoTemporaryFile(operand, limit);
    if (path.empty()) {
      const int error = plat::LastError();
      Report(OperandName(operand), error == EFBIG ? plat::StreamTooLargeText(limit) : plat::ErrorText(error));
      return false;
    }
  } else if (operand == "-") {
    path = "/proc/self/fd/0";  // a file given as standard input maps as it is
  }
  // An empty file cannot be mapped; the Open's own message would name the
  // descriptor's path instead of what the user gave.
  std::error_code ec;
  if (path != operand && std::filesystem::file_size(path, ec) == 0) {
    frm.Window().ShowError(MsgFileNotOpened(OperandName(operand)));
    return false;
  }
  // An Open that an error ended (out of memory in the fill) read nothing whole.
  const bool ran = frm.Open({.Path = path,
                             .ReadOnly = use == TInputUse::ReadOnly,
                             .ListingWanted = withListing,
                             .Silent = true,
                             .OriginalCopy = originalCopy});
  return ran && frm.Image().HasPEHeader;
}

std::string AddressText(const std::string& operand) {
  if (operand.size() > 2 && operand[0] == '0' && (operand[1] == 'x' || operand[1] == 'X')) return operand.substr(2);
  return operand;
}

bool AddressRow(TfrmMain& frm, const std::string& operand, int& row) {
  const char* rejected = AddressCheckMessage(
      AddressToRowCheck(AddressText(operand), frm.Doc().CodeRange(), frm.Doc().LastListingRow(), row));
  // Named with the value given: a script's message says which address it was.
  if (rejected) Report(Subject(), "ADDR '" + operand + "': " + rejected);
  return !rejected;
}

bool FormatOption(const TCommandLine& cl, const std::vector<std::string>& allowed, std::string& format) {
  format = cl.Has("format") ? cl.Value("format") : "text";
  for (const auto& a : allowed)
    if (format == a) return true;
  std::string list;
  for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
  UsageError(cl.Command, "unknown format '" + format + "' (" + list + ")");
  return false;
}

TOutput::~TOutput() {
  if (file_ && file_ != stdout) std::fclose(file_);
}

bool TOutput::Open(const std::string& operand, plat::FileHandle source) {
  if (operand.empty() || operand == "-") {
    file_ = stdout;
    name_ = kStandardOutput;
    return true;
  }
  name_ = operand;
  if (source != plat::INVALID_FILE_HANDLE && plat::SameFile(source, operand)) {
    // The file being read, by this or another name: it is in use.
    Report(operand, std::strerror(EBUSY));
    return false;
  }
  std::string path;
  if (!LinkTarget(operand, path)) {
    Report(operand, std::strerror(ELOOP));
    return false;
  }
  int fd = -1;
  if (!target_.Create(path) || (fd = ::dup(static_cast<int>(target_.Handle()))) < 0 || !(file_ = ::fdopen(fd, "wb"))) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    target_.Discard();
    Report(operand, std::strerror(err));
    return false;
  }
  return true;
}

bool TOutput::Names(plat::FileHandle source) const { return file_ && file_ != stdout && plat::SameFile(source, name_); }

void TOutput::Discard() {
  if (!file_) return;
  if (file_ == stdout)
    std::fflush(file_);
  else
    std::fclose(file_);
  target_.Discard();
  file_ = nullptr;
}

bool TOutput::Close() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (file_ != stdout) {
    if (std::fclose(file_) != 0) ok = false;
    // Only a whole output takes the place of the file.
    if (ok) ok = target_.Commit();
    target_.Discard();
  }
  file_ = nullptr;
  return ok;
}
