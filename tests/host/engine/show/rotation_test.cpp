// The show's clock on its own: timed changes on exact frames, the cross-fade's
// ease, shuffled rounds from a seed, requests, holds, beat cuts from the real
// analysis of a sound with a 12 dB step, and show files.
#include "engine/show/Rotation.h"
#include "engine/analysis/Analysis.h"
#include "engine/show/Onsets.h"
#include "engine/show/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using tw::Rotation;
using tw::ShowOptions;

// The scene shown at each frame (the incoming one from the cross-fade's
// middle on) for `frames` frames.
std::vector<int> scenesOver(Rotation& r, int frames) {
  std::vector<int> shown;
  for (int n = 0; n < frames; ++n) {
    const Rotation::Step s = r.advance(false);
    shown.push_back(s.incoming >= 0 && s.incomingShown ? s.incoming : s.scene);
  }
  return shown;
}

// The frames at which the scene shown changes.
std::vector<int> changes(const std::vector<int>& shown) {
  std::vector<int> at;
  for (size_t n = 1; n < shown.size(); ++n)
    if (shown[n] != shown[n - 1]) at.push_back(int(n));
  return at;
}

TEST(Rotation, TimedScenesChangeOnTheirFramesInTurn) {
  ShowOptions o;
  o.sceneSeconds = 1.5;
  Rotation r(3, o, 20);  // 30 frames a scene
  const std::vector<int> shown = scenesOver(r, 120);
  EXPECT_EQ(changes(shown), (std::vector<int>{30, 60, 90}));
  EXPECT_EQ(shown[0], 0);
  EXPECT_EQ(shown[30], 1);
  EXPECT_EQ(shown[60], 2);
  EXPECT_EQ(shown[90], 0);
}

TEST(Rotation, CrossfadeEasesInTheNextSceneFromItsFirstFrame) {
  ShowOptions o;
  o.sceneSeconds = 1;
  o.crossfadeSeconds = 0.25;
  Rotation r(2, o, 20);  // 20 frames a scene, 5 of cross-fade
  for (int n = 0; n < 20; ++n) {
    const Rotation::Step s = r.advance(false);
    EXPECT_EQ(s.incoming, -1) << n;
    EXPECT_EQ(s.sceneFrame, n);
  }
  for (int k = 0; k < 5; ++k) {
    const Rotation::Step s = r.advance(false);
    EXPECT_EQ(s.scene, 0);
    EXPECT_EQ(s.sceneFrame, 20 + k);
    EXPECT_EQ(s.incoming, 1);
    EXPECT_EQ(s.incomingFrame, k);
    EXPECT_EQ(s.incomingStarts, k == 0);
    // Half a cosine wave over the 5 steps, neither end reached.
    EXPECT_NEAR(s.mix, 0.5 - 0.5 * std::cos(M_PI * (k + 1) / 6.0), 1e-12);
  }
  const Rotation::Step after = r.advance(false);
  EXPECT_EQ(after.scene, 1);
  EXPECT_EQ(after.incoming, -1);
  EXPECT_EQ(after.sceneFrame, 5);  // counted from the start of its fade
  EXPECT_FALSE(after.sceneStarts);
  // The next change comes a stay after the incoming scene started.
  // Scene 1 started at frame 20: its stay ends at 40, and the fade from
  // there shows scene 0 from its middle, frame 42 (these count from 26).
  const std::vector<int> shown = scenesOver(r, 40);
  EXPECT_EQ(changes(shown).front(), 42 - 26);
}

TEST(Rotation, ShuffledRoundsShowEachSceneOnceAndFollowTheSeed) {
  ShowOptions o;
  o.sceneSeconds = 0.1;  // one frame a scene at 10 fps
  o.shuffle = true;
  auto order = [&](uint64_t seed) {
    o.seed = seed;
    Rotation r(7, o, 10);
    return scenesOver(r, 70);
  };
  const std::vector<int> a = order(5), b = order(5), c = order(6);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (int round = 0; round < 10; ++round)
    EXPECT_EQ(std::set<int>(a.begin() + round * 7, a.begin() + round * 7 + 7).size(), 7u) << round;
  for (size_t n = 1; n < a.size(); ++n) EXPECT_NE(a[n], a[n - 1]) << n;
}

TEST(Rotation, JitterVariesTheStayWithinItsBounds) {
  ShowOptions o;
  o.sceneSeconds = 2;
  o.jitterSeconds = 1;
  Rotation r(2, o, 10);
  const std::vector<int> at = changes(scenesOver(r, 2000));
  std::set<int> stays;
  for (size_t i = 1; i < at.size(); ++i) {
    stays.insert(at[i] - at[i - 1]);
    EXPECT_GE(at[i] - at[i - 1], 10);
    EXPECT_LE(at[i] - at[i - 1], 30);
  }
  EXPECT_GT(stays.size(), 10u);
}

TEST(Rotation, RequestsStepEveryTimeAndHoldStopsTheClock) {
  ShowOptions o;
  o.sceneSeconds = 1;
  Rotation r(5, o, 10);
  r.advance(false);
  r.hold(true);
  for (int n = 0; n < 50; ++n) EXPECT_EQ(r.advance(false).scene, 0);  // held past its stay
  r.next();
  r.next();
  r.next();
  EXPECT_EQ(r.advance(false).scene, 3);  // three steps between two frames
  r.previous();
  EXPECT_EQ(r.advance(false).scene, 2);
  r.select(4);
  EXPECT_EQ(r.advance(false).scene, 4);
  r.select(99);  // no such scene: nothing
  EXPECT_EQ(r.advance(false).scene, 4);
  r.hold(false);
  const std::vector<int> shown = scenesOver(r, 11);
  EXPECT_EQ(shown.back(), 0);  // the clock goes on from the scene asked for
}

// A sound of `seconds` at 44.1 kHz: noise-like tones at a steady level, 12 dB
// louder from `stepAt` on (never, when negative).
tw::Sound stepSound(double seconds, double stepAt) {
  tw::Sound s;
  s.sampleRate = 44100;
  const size_t n = size_t(seconds * s.sampleRate);
  s.left.resize(n), s.right.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / s.sampleRate;
    const double gain = stepAt >= 0 && t >= stepAt ? 4.0 : 1.0;  // ×4 in amplitude: +12 dB
    const double v = 1500 * (std::sin(2 * M_PI * 220 * t) + 0.7 * std::sin(2 * M_PI * 1375 * t + 1) +
                             0.4 * std::sin(2 * M_PI * 4410 * t + 2));
    s.left[i] = s.right[i] = float(gain * v);
  }
  return s;
}

// The frames at which a show of 3 scenes cuts on onsets (scene stay far
// longer than the sound, so only beat cuts happen).
std::vector<int> beatCuts(const tw::Sound& sound, double minStay) {
  const double fps = 60;
  ShowOptions o;
  o.sceneSeconds = 1000;
  o.beatCuts = 1;
  o.minSceneSeconds = minStay;
  Rotation r(3, o, fps);
  tw::OnsetDetector onsets(fps, o.beatCuts);
  tw::Analyzer analyzer(sound.sampleRate);
  tw::SoundFrame frame;
  std::vector<int> shown;
  const int frames = int(double(sound.frames()) / sound.sampleRate * fps);
  for (int n = 0; n < frames; ++n) {
    analyzer.analyse(sound, int64_t(std::llround(n / fps * sound.sampleRate)), &frame);
    shown.push_back(r.advance(onsets.update(frame)).scene);
  }
  return changes(shown);
}

TEST(Onsets, ABeatCutComesWithinAFrameOfA12DbStepAfterTheLeastStayOnly) {
  const struct {
    double stepAt, minStay;
    bool cuts;
  } cases[] = {
      {3.0, 2.0, true},   // after the least stay: cut
      {1.0, 2.0, false},  // before it: held
      {-1, 2.0, false},   // steady sound: never
      {4.5, 0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepAt);
    const std::vector<int> at = beatCuts(stepSound(6, c.stepAt), c.minStay);
    if (!c.cuts) {
      EXPECT_TRUE(at.empty()) << at.front();
      continue;
    }
    ASSERT_EQ(at.size(), 1u);
    EXPECT_NEAR(at.front(), c.stepAt * 60, 1.0);
  }
}

// A catalogue of named filters (parsing needs only their names).
struct Names {
  tw::Catalog catalog;
  explicit Names(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      tw::FilterInfo f;
      f.name = n;
      catalog.filters.push_back(f);
    }
  }
};

TEST(ShowFile, ScenesOneALineFiltersJoinedByPlus) {
  Names names({"FFT Scope", "Ziduv", "Vidivi Vadu"});
  std::vector<tw::Scene> scenes;
  std::string why;
  ASSERT_TRUE(tw::parseShow("# my show\n\nfft scope + Ziduv   # two in one frame\n  Vidivi Vadu\r\n",
                            names.catalog, &scenes, &why))
      << why;
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[0].name(), "FFT Scope + Ziduv");
  EXPECT_EQ(scenes[1].name(), "Vidivi Vadu");

  const struct {
    std::string text, says;
  } bad[] = {
      {"Ziduv\nNo Such\n", "line 2: unknown filter \"No Such\""},
      {"Ziduv +\n", "line 1: an empty filter name"},
      {"+ Ziduv\n", "line 1: an empty filter name"},
      {"# nothing\n\n", "names no scene"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    EXPECT_FALSE(tw::parseShow(b.text, names.catalog, &scenes, &why));
    EXPECT_NE(why.find(b.says), std::string::npos) << why;
  }
  EXPECT_FALSE(tw::loadShow("/no/such.show", names.catalog, &scenes, &why));
  EXPECT_NE(why.find("cannot read the show file"), std::string::npos) << why;
  ASSERT_TRUE(tw::loadShow("all", names.catalog, &scenes, &why));
  EXPECT_EQ(scenes.size(), 3u);
}

}  // namespace
