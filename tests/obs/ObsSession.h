// libobs started by a test, as OBS Studio starts it, without its window: on a
// virtual X display (the live tests' session: Xvfb), OpenGL through Mesa's
// software renderer, video output as BGRA frames read with a raw video
// callback, audio at 48 kHz stereo. The module under test is loaded from the
// build, and a tone source of the test's own (as OBS's own tests register
// theirs) plays sound into it.
#pragma once

#include <obs.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::obstest {

constexpr int kWidth = 640, kHeight = 480, kFps = 30;

// One BGRA frame of OBS's output.
struct OutputFrame {
  std::vector<uint8_t> bgra;  // kWidth × kHeight × 4, no padding
  uint64_t timestamp = 0;
};

class ObsSession {
 public:
  static ObsSession& get();
  bool start(std::string* error);
  // Shuts libobs down; the allocations libobs still counts then.
  long stop();

  // Frames of OBS's output from now on: waits for `count` more; false when
  // they do not come within a generous bound.
  bool waitFrames(int count, std::vector<OutputFrame>* out = nullptr);
  // The newest output frame after `count` more have come.
  OutputFrame frameAfter(int count);
  // OBS's log lines so far.
  std::vector<std::string> log() const;

 private:
  static void rawVideo(void* param, video_data* frame);
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<OutputFrame> frames_;
  long total_ = 0;
  std::vector<std::string> log_;
  obs_module_t* module_ = nullptr;
  void* display_ = nullptr;  // the X connection handed to libobs
  bool started_ = false;
};

// The test's tone: a sine of "frequency" Hz ("level" 0 … 1; frequency 0:
// silence), output on a thread of its own in 10 ms packets stamped by the
// clock, as a capture source does. "jump" adds that many milliseconds to every
// 7th packet's stamp, for sources with bogus timestamps.
void registerToneSource();
constexpr const char* kToneId = "tw_test_tone";

// A source's state as the visualiser's procedure tells it.
struct VisState {
  long frames = 0;
  bool attached = false;
  std::string sound, scene;
};
VisState stateOf(obs_source_t* visualiser);

}  // namespace tw::obstest
