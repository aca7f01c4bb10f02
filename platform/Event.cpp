/*
 * Maps numeric handles to shared event states, each with its own mutex, condition variable and
 * flag. Signalling and waiting look the state up under the table's lock, then use only the state's
 * own lock, so a long wait does not hold up other events.
 */
#include "platform/Event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace plat {

namespace {
struct EventState {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

struct EventTable {
  std::mutex m;
  std::map<EventHandle, std::shared_ptr<EventState>> events;
  EventHandle next = 1;
};

// Never destroyed: a thread may still signal an event while the program ends.
EventTable& Table() {
  static auto* t = new EventTable;
  return *t;
}

// The returned pointer shares ownership, so a state outlives CloseEventObject while a thread still
// waits on it.
std::shared_ptr<EventState> Find(EventHandle event) {
  EventTable& t = Table();
  std::lock_guard lock(t.m);
  auto it = t.events.find(event);
  return it == t.events.end() ? nullptr : it->second;
}
}  // namespace

EventHandle CreateEventObject() {
  EventTable& t = Table();
  std::lock_guard lock(t.m);
  EventHandle h = t.next++;
  if (t.next == 0) t.next = 1;  // 0 names no event
  t.events[h] = std::make_shared<EventState>();
  return h;
}

void SignalEvent(EventHandle event) {
  auto e = Find(event);
  if (!e) return;
  {
    // Set under the mutex, the flag cannot change between a waiter's check and its sleep, which
    // would lose the wake-up.
    std::lock_guard lock(e->m);
    e->signalled = true;
  }
  e->cv.notify_all();
}

std::uint32_t WaitForEvent(EventHandle event, std::uint32_t timeoutMs) {
  auto e = Find(event);
  if (!e) return kWaitFailed;
  std::unique_lock lock(e->m);
  bool done = e->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return e->signalled; });
  return done ? kWaitSignalled : kWaitTimeout;
}

void CloseEventObject(EventHandle event) {
  EventTable& t = Table();
  std::lock_guard lock(t.m);
  t.events.erase(event);
}

}  // namespace plat
