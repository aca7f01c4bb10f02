// quenfit-cli: the headless front on the same Open, rows, listing and export
// as the window.
#pragma once

#include <string>
#include <vector>

#include "workspace/Quenfit_U.h"
#include "workspace/core/ConsoleWindow.h"

using TArgs = std::vector<std::string>;

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRejected = 3;

// Runs the Open on path as the command-line open does (no dialog, no box).
// readOnly: no ".ori" backup and a read-only mapping. True when the MZ and PE
// headers were read.
bool CliOpen(TfrmMain& frm, const std::string& path, bool readOnly);

int CmdHeaders(const TArgs& args, bool sections);
int CmdListing(const TArgs& args);
int CmdAsm(const TArgs& args);
int CmdPatch(const TArgs& args);
int CmdUpload(const TArgs& args);

void PrintUsage(std::FILE* to);
