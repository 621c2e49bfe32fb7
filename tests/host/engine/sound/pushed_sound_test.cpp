// Pushed sound as host programs hand it over: the newest samples analysed,
// and what unclean streams do (gaps, stamps that go back, bogus jumps, a
// change of rate, mono, a stream that stops) handled without stalling.
#include "engine/sound/PushedSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using tw::PushedSound;

constexpr int64_t kMs = 1'000'000;

struct Pusher {
  PushedSound sound;
  std::vector<float> l = std::vector<float>(480), r = std::vector<float>(480);
  bool push(int64_t timeNs, float level, int rate = 48000, int channels = 2) {
    std::fill(l.begin(), l.end(), level);
    std::fill(r.begin(), r.end(), -level);
    const float* planes[2] = {l.data(), r.data()};
    return sound.push({planes, channels, 480, rate, timeNs}, timeNs);
  }
  tw::SoundFrame frame(int64_t nowNs) {
    tw::SoundFrame f;
    sound.analyse(nowNs, &f);
    return f;
  }
};

TEST(PushedSound, NewestSamplesInTheSixteenBitRange) {
  Pusher p;
  for (int i = 0; i < 10; ++i) p.push(i * 10 * kMs, 0.0f);
  p.push(100 * kMs, 0.5f);
  const tw::SoundFrame f = p.frame(100 * kMs);
  // The newest samples, mono mix of left and right (opposite: 0)…
  EXPECT_EQ(f.samples.back(), 0);
  // …and the levels of each side from the half-scale packet.
  EXPECT_GT(f.level[0], 0);
  EXPECT_NEAR(f.level[0], f.level[1], 1e-9);
}

TEST(PushedSound, UncleanStreamsAreGuarded) {
  struct Case {
    const char* what;
    std::vector<int64_t> stamps;  // ms, one per packet of 10 ms
    long gaps, reanchored;
    int64_t written;  // samples in the ring's count afterwards
  };
  const Case cases[] = {
      {"clean", {0, 10, 20, 30}, 0, 0, 4 * 480},
      {"jitter within 20 ms", {0, 25, 20, 30}, 0, 0, 4 * 480},
      {"a 100 ms gap is silence", {0, 10, 120}, 1, 0, 3 * 480 + 4800},
      {"a bogus hour ahead fills at most the ring", {0, 3'600'000}, 1, 0, 2 * 480 + 24000},
      {"back in time: kept, re-anchored", {0, 10, 20, -5000, -4990}, 0, 1, 5 * 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pusher p;
    for (int64_t ms : c.stamps) ASSERT_TRUE(p.push(ms * kMs, 0.25f));
    EXPECT_EQ(p.sound.gaps(), c.gaps);
    EXPECT_EQ(p.sound.reanchored(), c.reanchored);
    EXPECT_EQ(p.sound.written(), c.written);
  }
}

TEST(PushedSound, RateChangesMonoAndEmptyPackets) {
  Pusher p;
  p.push(0, 0.5f, 48000);
  EXPECT_EQ(p.sound.sampleRate(), 48000);
  p.push(10 * kMs, 0.5f, 44100, 1);  // starts over at the new rate, mono on both sides
  EXPECT_EQ(p.sound.sampleRate(), 44100);
  EXPECT_EQ(p.sound.written(), 480);
  const tw::SoundFrame f = p.frame(10 * kMs);
  EXPECT_NEAR(f.level[0], f.level[1], 1e-9);
  EXPECT_GT(f.samples.back(), 16000);  // both sides +0.5: the mix is +0.5 too
  const float* none[2] = {nullptr, nullptr};
  EXPECT_FALSE(p.sound.push({none, 2, 480, 48000, 0}, 0));
  const float* planes[1] = {p.l.data()};
  EXPECT_FALSE(p.sound.push({planes, 0, 480, 48000, 0}, 0));
}

TEST(PushedSound, AStreamThatStopsFallsSilent) {
  Pusher p;
  for (int i = 0; i < 10; ++i) p.push(i * 10 * kMs, 0.5f);
  EXPECT_GT(p.frame(100 * kMs).level[0], 0);
  EXPECT_GT(p.frame(90 * kMs + PushedSound::kQuietNs).level[0], 0);
  EXPECT_EQ(p.frame(91 * kMs + PushedSound::kQuietNs).level[0], 0);
  tw::SoundFrame before;
  PushedSound fresh;
  fresh.analyse(0, &before);  // nothing pushed yet: silence, no failure
  EXPECT_EQ(before.level[0], 0);
}

// The host's audio thread pushes while the drawing thread analyses, and
// the stream starts over at another rate in between.
TEST(PushedSoundThreads, PushAndAnalyseAtOnce) {
  PushedSound sound;
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> wave(480, 0.25f);
    const float* planes[2] = {wave.data(), wave.data()};
    for (int64_t k = 0; !stop; ++k)
      sound.push({planes, 2, 480, k < 500 ? 48000 : 44100, k * 10 * kMs}, k * 10 * kMs);
  });
  tw::SoundFrame f;
  long heard = 0;
  for (int n = 0; n < 2000; ++n) {
    sound.analyse(0, &f);
    heard += f.level[0] > 0;
  }
  stop = true;
  audio.join();
  EXPECT_GT(sound.written(), 0);
  EXPECT_GT(heard, 0);
}

}  // namespace
