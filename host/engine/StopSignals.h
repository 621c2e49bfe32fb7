// Ctrl-C and SIGTERM for the commands that write files. The first signal only
// asks the run to stop: the command sees stopSignal() between frames and
// finishes what it wrote, under its real name. A second one ends the process
// at once: the files still being written are removed and the programs it
// started are killed, so that nothing half-written is left behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace tw {

// Installs the handlers for SIGINT and SIGTERM (once per process).
void catchStopSignals();

// The signal that asked the run to stop, or 0.
int stopSignal();

// Forgets a signal taken (a test that runs several commands in one process).
void clearStopSignal();

// A file being written, or a child process at work, for as long as the
// holder lives: a second signal removes the file, kills the child.
class HeldForStop {
 public:
  HeldForStop() = default;
  explicit HeldForStop(const std::string& partialFile);
  explicit HeldForStop(pid_t child);
  ~HeldForStop() { release(); }
  HeldForStop(HeldForStop&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  HeldForStop& operator=(HeldForStop&& other) noexcept;
  HeldForStop(const HeldForStop&) = delete;
  HeldForStop& operator=(const HeldForStop&) = delete;

  void release();

 private:
  int slot_ = -1;
};

}  // namespace tw
