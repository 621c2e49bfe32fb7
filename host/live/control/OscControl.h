// OSC over UDP (liblo): messages to /tidewave/… addresses become Commands on
// a queue, received on liblo's own thread with a socket buffer sized for
// bursts; the state a control surface shows goes back to the sender (or to a
// fixed feedback address) whenever it changes. A malformed message or an
// unknown address is dropped with one log line per kind of problem.
#pragma once

#include "live/control/Command.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tw {

// What a control surface shows.
struct ControlState {
  std::string scene;
  bool held = false, paused = false, blackout = false;
  double sceneSeconds = 0, crossfade = 0, beatCuts = 0, persistence = -1;
  bool operator==(const ControlState&) const = default;
};

class OscControl {
 public:
  ~OscControl();
  // Listens on UDP `port` (0: a free one). `feedback`: HOST:PORT to send the
  // state to, or empty for the sender of the last message. `log` gets the
  // problem lines. Null with a reason when the port cannot be had.
  static std::unique_ptr<OscControl> open(int port, const std::string& feedback, CommandQueue* queue,
                                          std::function<void(const std::string&)> log, std::string* error);
  int port() const { return port_; }
  // Messages received, and commands queued, so far.
  long received() const;
  // Sends what changed since the last call (everything the first time):
  // /tidewave/scene s, /tidewave/scene/hold i, /tidewave/pause i,
  // /tidewave/blackout i, /tidewave/scene/seconds f, /tidewave/crossfade f,
  // /tidewave/beat-cuts f, /tidewave/persistence f.
  void feedback(const ControlState& state);

 private:
  OscControl() = default;
  friend struct OscReceiver;
  void handle(const char* path, const char* types, void** argv, int argc, void* msg);
  static void onError(int num, const char* msg, const char* where);
  void problem(const std::string& kind, const std::string& line);

  void* thread_ = nullptr;  // lo_server_thread
  int port_ = 0;
  CommandQueue* queue_ = nullptr;
  std::function<void(const std::string&)> log_;
  std::string fixedFeedback_;
  mutable std::mutex mutex_;
  std::string replyTo_;  // the last sender's URL
  std::set<std::string> said_;
  long received_ = 0;
  bool sentOnce_ = false;
  ControlState sent_;
};

}  // namespace tw
