#include "engine/StopSignals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace tw {
namespace {

std::atomic<int> taken{0};

// What the handler may reach: a fixed table, since it can neither allocate
// nor lock. A slot is filled before it is marked busy and emptied after.
enum Kind : int { kFree = 0, kClaimed, kFile, kChild };
struct Slot {
  std::atomic<int> kind{kFree};
  pid_t pid = 0;
  char path[PATH_MAX] = {};
};
constexpr int kSlots = 16;
Slot slots[kSlots];

void onSignal(int sig) {
  int none = 0;
  if (taken.compare_exchange_strong(none, sig)) return;
  // The second: at once, leaving nothing half-written.
  for (Slot& s : slots) {
    const int kind = s.kind.load(std::memory_order_acquire);
    if (kind == kChild) ::kill(s.pid, SIGKILL);
    if (kind == kFile) ::unlink(s.path);
  }
  ::_exit(128 + sig);
}

int claim(int kind, pid_t pid, const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!slots[i].kind.compare_exchange_strong(free, kClaimed)) continue;
    slots[i].pid = pid;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].kind.store(kind, std::memory_order_release);
    return i;
  }
  return -1;  // more at once than the table holds: that one is not cleaned up
}

}  // namespace

void catchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  });
}

int stopSignal() { return taken.load(); }

void clearStopSignal() { taken.store(0); }

HeldForStop::HeldForStop(const std::string& partialFile) : slot_(claim(kFile, 0, partialFile)) {}

HeldForStop::HeldForStop(pid_t child) : slot_(claim(kChild, child, std::string())) {}

HeldForStop& HeldForStop::operator=(HeldForStop&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void HeldForStop::release() {
  if (slot_ < 0) return;
  slots[slot_].kind.store(kFree, std::memory_order_release);
  slot_ = -1;
}

}  // namespace tw
