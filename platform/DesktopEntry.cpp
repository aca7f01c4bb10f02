/*
 * Builds the text of a desktop entry, writes it into the user's applications folder and has the
 * desktop database tool take note. Registering writes the entry first and refreshes only if that
 * worked; removing deletes it first and refreshes only if something went. Both derive the folder
 * from the environment on each call, so an entry is found again only while XDG_DATA_HOME and HOME
 * still lead to the same place.
 */
#include "platform/DesktopEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;

namespace fs = std::filesystem;

namespace plat {

std::string DesktopExecArgument(const std::string& arg) {
  // Quoting level: what the launcher's shell-like splitter reads.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a lone % would start a field code
    quoted += c;
  }
  quoted += '"';
  // String level: the key file reader undoes this before the quoting is read.
  std::string out;
  // This pass must come second, since it also doubles the backslashes the quoting pass added. A $
  // becomes \$ and then \\$; a single backslash becomes two and then four.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The %f stays outside DesktopExecArgument, which would double its % and turn the field code into
// plain text.
std::string OpenWithEntryText(const std::string& programPath) {
  return std::string(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Version=1.0\n"
             // File managers put "Open With" before the name themselves.
             "Name=Quenfit\n"
             "Comment=Disassemble and patch a Windows CE ARM program\n"
             "Icon=") +
         kApplicationId +
         "\n"
         "Exec=" +
         DesktopExecArgument(programPath) +
         " %f\n"
         "MimeType=" +
         kOpenWithMimeTypes +
         "\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

std::string UserApplicationsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/applications";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/applications";
  // Empty means failure to the callers: WriteOpenWithEntry refuses it and OpenWithEntryPath passes
  // it on.
  return {};
}

bool WriteOpenWithEntry(const std::string& folder, const std::string& programPath) {
  if (folder.empty() || programPath.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories also returns false when the folder already exists, so its result is ignored
  // and ec and is_directory decide.
  if (ec || !fs::is_directory(folder, ec)) return false;
  const fs::path target = fs::path(folder) / kOpenWithEntryFileName;
  // Write beside the entry and rename over it, so a reader never sees half an
  // entry and a failed write keeps the old one.
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << OpenWithEntryText(programPath);
    // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it
    // and before the rename.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

void RefreshDesktopDatabase(const std::string& folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // The tool's chatter has no place in the program's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string tool = "update-desktop-database", quiet = "-q", dir = folder;
  // No shell is involved, so a folder with spaces stays one argument.
  char* argv[] = {tool.data(), quiet.data(), dir.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    // Waiting reaps the child, so no zombie is left, and blocks the caller until the tool ends. A
    // signal only restarts the wait; the exit status is not looked at.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

std::string OpenWithEntryPath() {
  const std::string folder = UserApplicationsFolder();
  return folder.empty() ? std::string() : folder + "/" + kOpenWithEntryFileName;
}

bool RemoveOpenWith() {
  const std::string entry = OpenWithEntryPath();
  std::error_code ec;
  // remove gives false without an error when there was no entry, so that case also ends here, with
  // no refresh.
  if (entry.empty() || !fs::remove(entry, ec) || ec) return false;
  RefreshDesktopDatabase(UserApplicationsFolder());
  return true;
}

bool RegisterOpenWith(const std::string& programPath) {
  if (programPath.empty()) return false;
  const std::string folder = UserApplicationsFolder();
  if (!WriteOpenWithEntry(folder, programPath)) return false;
  RefreshDesktopDatabase(folder);
  return true;
}

}  // namespace plat
