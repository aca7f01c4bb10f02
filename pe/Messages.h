// What the image's readers tell the user.
#pragma once

inline constexpr const char* kMsgFileChanged = "The file was changed by another program; open it again.";
