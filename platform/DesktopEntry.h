// The "Open with" entry for Windows programs in the user's file manager: a
// desktop entry in the user's applications folder (freedesktop.org).
#pragma once

#include <string>

namespace plat {

inline constexpr const char* kOpenWithEntryFileName = "quenfit-open-with.desktop";
// The installed application's id: its menu entry's and its icon's name.
inline constexpr const char* kApplicationId = "org.example.Quenfit";
// The names the shared MIME database gives Windows programs, old and new.
inline constexpr const char* kOpenWithMimeTypes =
    "application/x-ms-dos-executable;application/vnd.microsoft.portable-executable;application/x-msdownload;";

// One argument of a desktop entry's Exec line, quoted and escaped so that a
// launcher hands it over unchanged: backslash before " ` $ \ inside double
// quotes, % doubled, then the string-value escapes (\\ \n \t \r).
std::string DesktopExecArgument(const std::string& arg);
// The whole desktop entry for the program at programPath.
std::string OpenWithEntryText(const std::string& programPath);

// $XDG_DATA_HOME/applications, or ~/.local/share/applications when
// XDG_DATA_HOME is unset, empty or relative; "" when there is no home either.
std::string UserApplicationsFolder();

// Writes (or rewrites) the entry into folder, creating the folder when
// missing. The old entry is replaced in one step. False when the folder cannot
// be written; nothing is left behind then.
bool WriteOpenWithEntry(const std::string& folder, const std::string& programPath);

// Runs update-desktop-database on folder when the system has it; its absence
// or failure is ignored.
void RefreshDesktopDatabase(const std::string& folder);

// The whole command: registers programPath as "Open with" handler for .exe
// files. False when the entry could not be written (the caller stays silent).
bool RegisterOpenWith(const std::string& programPath);

// Where RegisterOpenWith writes the entry; "" when there is no such folder.
std::string OpenWithEntryPath();
// Removes the entry again; false when there was none or it could not go.
bool RemoveOpenWith();

}  // namespace plat
