// Strong onsets in the analysed sound, for a show's beat cuts: a frame whose
// spectral energy (both channels' squared spectrum) stands `threshold` dB or
// more above its recent average (an exponential average over half a
// second) starts an onset; the next can start only once the energy has
// fallen back below half the threshold above the average. Steady sound,
// whatever its level, stays near 0 dB and never cuts; a step of 12 dB cuts
// on its first frame.
#pragma once

#include "engine/analysis/Analysis.h"

namespace tw {

class OnsetDetector {
 public:
  // `sensitivity` > 0 (1 is the default): the threshold is 8 dB / sensitivity.
  OnsetDetector(double fps, double sensitivity);
  // The next frame's sound; true when an onset starts on it.
  bool update(const SoundFrame& sound);
  // The last frame's energy over the average, in dB.
  double lastDb() const { return lastDb_; }
  double thresholdDb() const { return threshold_; }

 private:
  double threshold_;
  double alpha_;  // the average's weight of each new frame
  double average_ = -1;
  bool armed_ = true;
  double lastDb_ = 0;
};

}  // namespace tw
