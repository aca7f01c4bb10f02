// What the listing's address checks and writers tell the user.
#pragma once

inline constexpr const char* kMsgAddressInvalid = "The address entered is invalid.";
inline constexpr const char* kMsgAddressOutOfRange = "The address is out of range.";
inline constexpr const char* kMsgExportFailed = "The export failed";
