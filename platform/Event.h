// Event objects that one thread signals and another waits for, with a
// time-out: the Remote API connection reports the end of its attempt this way.
#pragma once

#include <cstdint>

namespace plat {

// A small number naming the event (0 names none), so it fits the 32-bit
// handle field of the connection record.
using EventHandle = std::uint32_t;

// What WaitForEvent gives, with the system's values.
inline constexpr std::uint32_t kWaitSignalled = 0;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;

// A manual-reset event, not signalled; 0 (null) when none can be made.
EventHandle CreateEventObject();
// Signals it: every present and later wait ends at once.
void SignalEvent(EventHandle event);
// Waits until the event is signalled or timeoutMs have passed. A handle that
// names no event fails at once.
std::uint32_t WaitForEvent(EventHandle event, std::uint32_t timeoutMs);
// Closes the handle; a thread still holding it may signal it harmlessly.
void CloseEventObject(EventHandle event);

}  // namespace plat
