// Sound that a host program hands over as it plays (OBS Studio's audio
// sources and mix): packets of float samples stamped with their time, pushed
// from the host's audio thread; the drawing thread analyses the newest, as
// `play --capture` does.
//
// Such streams are not always clean, and nothing they do may stall or crash
// the host: a timestamp ahead of the samples so far is a gap, filled with
// silence (at most the ring's length, so a bogus jump costs nothing); one
// behind is re-anchored, the samples kept; a change of sample rate starts
// over at the new rate; any number of channels (one is both sides; of more,
// the first two are left and right). A stream that stops (a paused player
// sends nothing) falls silent after kQuietNs instead of repeating its last
// samples.
#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/sound/SampleRing.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tw {

class PushedSound {
 public:
  static constexpr int64_t kQuietNs = 250'000'000;
  // Differences from the running count below this are the stream's jitter.
  static constexpr int64_t kToleranceNs = 20'000'000;

  struct Packet {
    const float* const* planes = nullptr;  // one per channel, levels −1 … 1
    int channels = 0;
    int frames = 0;
    int sampleRate = 0;
    int64_t timeNs = 0;  // the first sample's time on the host's clock
  };

  // The host's audio thread. False (nothing kept) for a packet without
  // channels, samples or a sample rate. `nowNs`: the host's monotonic clock.
  bool push(const Packet& packet, int64_t nowNs);
  // Forgets everything: the next packet starts a new stream.
  void reset();

  // The drawing thread: the newest samples analysed into *out (frameCount
  // is the caller's); silence before any sound and once the stream has been
  // quiet for kQuietNs by `nowNs`.
  void analyse(int64_t nowNs, SoundFrame* out);

  // For tests and reports: the sample rate followed (0 before any packet),
  // samples pushed at it, gaps filled and times re-anchored.
  int sampleRate() const;
  int64_t written() const;
  long gaps() const;
  long reanchored() const;

 private:
  mutable std::mutex mutex_;  // the stream's state; the ring locks itself
  int rate_ = 0;
  std::shared_ptr<SampleRing> ring_;
  int64_t anchorNs_ = 0;  // the time of the sample at anchorCount_
  int64_t anchorCount_ = 0;
  int64_t lastArrivalNs_ = 0;
  long gaps_ = 0, reanchored_ = 0;
  std::vector<float> left_, right_;  // one packet, scaled

  std::unique_ptr<Analyzer> analyzer_;  // the drawing thread's
  Sound recent_;
};

}  // namespace tw
