// What the platform's text rule tells the user.
#pragma once

// Shown when a text typed or given cannot be held or sent as it is.
namespace plat {

inline constexpr const char* kMsgNotLocaleText =
    "The text cannot be represented in the system's character encoding; nothing was done with it.";

}  // namespace plat
