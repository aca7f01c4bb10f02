// Names and addresses the program shows about itself. The version number is
// the build's project version (QUENFIT_VERSION, set by CMake).
#pragma once

namespace brand {
inline constexpr const char* kProgramTitle = "Quenfit";
inline constexpr const char* kVersion = QUENFIT_VERSION;
inline constexpr const char* kVersionTitle = "Quenfit BETA " QUENFIT_VERSION;
inline constexpr const char* kMakerName = "the Quenfit project";
inline constexpr const char* kWebAddress = "https://quenfit.example.org/";
inline constexpr const char* kHelpFileName = "Quenfit.html";
// The key of the user's settings (platform/Settings.h).
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Quenfit\\";
// The lines after the version in both programs' --version.
inline constexpr const char* kLicenceNotice =
    "Copyright (c) 2026 the Quenfit project\n"
    "License: MIT <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
}  // namespace brand
