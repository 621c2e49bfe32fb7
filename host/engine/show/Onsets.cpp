#include "engine/show/Onsets.h"

#include <cmath>

namespace tw {
namespace {

constexpr double kAverageSeconds = 0.5;
constexpr double kDefaultThresholdDb = 8.0;
// Keeps silence from dividing by zero: far below the energy of any audible
// frame on the analysis' scale.
constexpr double kFloor = 1.0;

}  // namespace

OnsetDetector::OnsetDetector(double fps, double sensitivity)
    : threshold_(kDefaultThresholdDb / (sensitivity > 0 ? sensitivity : 1.0)),
      alpha_(1.0 - std::exp(-1.0 / (kAverageSeconds * (fps > 0 ? fps : 60.0)))) {}

bool OnsetDetector::update(const SoundFrame& sound) {
  double energy = 0;
  for (const auto& channel : sound.spectrum)
    for (size_t k = 1; k < channel.size(); ++k) energy += double(channel[k]) * double(channel[k]);
  if (average_ < 0) average_ = energy;  // the first frame sets the scale
  lastDb_ = 10.0 * std::log10((energy + kFloor) / (average_ + kFloor));
  average_ += alpha_ * (energy - average_);
  const bool onset = armed_ && lastDb_ >= threshold_;
  if (onset) armed_ = false;
  if (lastDb_ < threshold_ / 2) armed_ = true;
  return onset;
}

}  // namespace tw
