// Live sound for `tidewave play --capture`: a thread records from a sound
// server source (by default what the default output plays, its monitor) into
// a ring of recent samples, from which each frame takes the newest.
#pragma once

#include "engine/sound/SampleRing.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

namespace tw {

class Capture {
 public:
  static constexpr const char* kDefaultSource = "@DEFAULT_MONITOR@";
  ~Capture();
  // Connects to the server's source at `sampleRate`; null with the reason.
  static std::unique_ptr<Capture> open(const std::string& source, int sampleRate, std::string* error);
  void start();
  void stop();
  const SampleRing& ring() const { return ring_; }
  // True once the server stopped giving sound (it went away).
  bool failed() const { return failed_; }

 private:
  explicit Capture(pa_simple* stream) : stream_(stream), ring_(8192) {}
  pa_simple* stream_;
  SampleRing ring_;
  std::atomic<bool> stop_{false}, failed_{false};
  std::thread thread_;
};

}  // namespace tw
