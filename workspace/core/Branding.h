// Names and addresses the program shows about itself.
#pragma once

namespace brand {
inline constexpr const char* kProgramTitle = "Quenfit";
inline constexpr const char* kVersionTitle = "Quenfit BETA 0.4";
inline constexpr const char* kMakerName = "the Quenfit project";
inline constexpr const char* kWebAddress = "https://quenfit.example.org/";
inline constexpr const char* kHelpFileName = "Quenfit.html";
// The key of the user's settings (platform/Settings.h).
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Quenfit\\";
}  // namespace brand
