// The newest samples of a live stream (a sound server's recording, the audio
// a host program pushes), two channels, written by one thread and read by
// another.
#pragma once

#include "engine/sound/Sound.h"

#include <mutex>
#include <vector>

namespace tw {

class SampleRing {
 public:
  explicit SampleRing(int capacity);
  int capacity() const { return int(left_.size()); }
  // Appends `frames` interleaved left/right 16-bit pairs.
  void push(const int16_t* interleaved, int frames);
  // Appends `frames` float samples of the 16-bit range (null `right`: the
  // left channel in both); what is not a number is silence.
  void push(const float* left, const float* right, int frames);
  // Appends `frames` samples of silence.
  void pushSilence(int frames);
  // The newest `count` samples (at most the capacity) into out->left and
  // out->right, oldest first; silence where nothing was recorded yet.
  void latest(int count, Sound* out) const;
  int64_t written() const;

 private:
  mutable std::mutex mutex_;
  std::vector<float> left_, right_;
  int64_t written_ = 0;
};

}  // namespace tw
