// The current user's settings store: an INI file, $XDG_CONFIG_HOME/Quenfit/Quenfit.ini
// ($HOME/.config/Quenfit/Quenfit.ini when XDG_CONFIG_HOME is unset), with the
// registry-style key path as the group ("\SOFTWARE\Quenfit\" value "LastUpload" is
// SOFTWARE/Quenfit/LastUpload there).
#pragma once

#include <string>

namespace plat {

// Reads a string value of key (a registry-style path, "\SOFTWARE\Quenfit\")
// without creating anything; false, with value empty, when the key or the
// value is missing. The text comes back byte for byte as it was written.
bool ReadUserString(const std::string& key, const std::string& name, std::string& value);
// Writes the value, creating the key when it does not exist; false when it
// cannot be stored.
bool WriteUserString(const std::string& key, const std::string& name, const std::string& value);

// The file that holds the settings; read again on every call, so a change of
// XDG_CONFIG_HOME takes effect at once.
std::string UserSettingsFile();

}  // namespace plat
