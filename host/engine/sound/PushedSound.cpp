/*
 * Turns timestamped host packets into a continuous sample ring and analyses its newest stretch.
 * push works under the mutex: it checks each packet's time against the time its samples so far
 * imply, fills a gap or re-anchors, then scales the samples to the 16-bit range. analyse copies
 * the ring pointer and rate under the lock and reads the ring, which locks itself, outside it.
 */
#include "engine/sound/PushedSound.h"

#include <algorithm>
#include <cmath>

namespace tw {
namespace {
constexpr double kRingSeconds = 0.5;
}

bool PushedSound::push(const Packet& p, int64_t nowNs) {
  if (p.planes == nullptr || p.channels < 1 || p.frames < 1 || p.sampleRate < 1) return false;
  for (int c = 0; c < std::min(p.channels, 2); ++c)
    if (p.planes[c] == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (p.sampleRate != rate_ || !ring_) {
    rate_ = p.sampleRate;
    // The first packet, or a new rate, starts a fresh half-second ring (24000 samples at 48 kHz)
    // anchored at this packet's time.
    ring_ = std::make_shared<SampleRing>(int(std::ceil(kRingSeconds * rate_)));
    anchorNs_ = p.timeNs;
    anchorCount_ = 0;
  }
  const int64_t count = ring_->written();
  // Time the next sample should have: 9600 samples past an anchor at 48 kHz put it 200 ms after
  // the anchor time.
  const int64_t expected = anchorNs_ + int64_t(double(count - anchorCount_) * 1e9 / rate_);
  const int64_t off = p.timeNs - expected;
  if (off > kToleranceNs) {
    // A gap: silence in its place, as much as the ring shows.
    const double gap = double(off) * rate_ / 1e9;
    // The silence is capped at the ring's length, so even a jump of hours writes at most half a
    // second.
    ring_->pushSilence(int(std::min(gap, double(ring_->capacity()))));
    ++gaps_;
    anchorNs_ = p.timeNs;
    anchorCount_ = ring_->written();
  } else if (off < -kToleranceNs) {
    // Behind (or bogus): the samples are kept, the time line follows them.
    ++reanchored_;
    anchorNs_ = p.timeNs;
    anchorCount_ = count;
  }
  left_.resize(size_t(p.frames));
  right_.resize(size_t(p.frames));
  const float* l = p.planes[0];
  const float* r = p.channels > 1 ? p.planes[1] : l;
  for (int i = 0; i < p.frames; ++i) {
    left_[size_t(i)] = l[i] * 32768.0f;
    right_[size_t(i)] = r[i] * 32768.0f;
  }
  ring_->push(left_.data(), right_.data(), p.frames);
  lastArrivalNs_ = nowNs;
  return true;
}

void PushedSound::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  rate_ = 0;
  ring_.reset();
}

void PushedSound::analyse(int64_t nowNs, SoundFrame* out) {
  std::shared_ptr<SampleRing> ring;
  int rate = 0;
  bool quiet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ring = ring_;
    rate = rate_;
    quiet = nowNs - lastArrivalNs_ > kQuietNs;
  }
  // Before any packet the rate is 0, so the analyzer is made at 48000 and reads silence.
  if (!analyzer_ || (rate != 0 && analyzer_->sampleRate() != rate))
    analyzer_ = std::make_unique<Analyzer>(rate ? rate : 48000);
  const int span = analyzer_->before() + analyzer_->after();
  if (ring && !quiet) {
    ring->latest(span, &recent_);
  } else {
    recent_.left.assign(size_t(span), 0.f);
    recent_.right.assign(size_t(span), 0.f);
  }
  analyzer_->analyseNewest(recent_, out);
}

int PushedSound::sampleRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

int64_t PushedSound::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_ ? ring_->written() : 0;
}

long PushedSound::gaps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gaps_;
}

long PushedSound::reanchored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reanchored_;
}

}  // namespace tw
