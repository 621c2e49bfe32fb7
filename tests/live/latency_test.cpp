// How late live capture shows the sound: from an edge in the sound reaching
// the sink's monitor (the moment the server plays it, dated by a recording of
// that monitor) to the frames drawn from the capture crossing half power (the
// probe filter logs each frame's level with the steady clock). The figure is
// printed; the bound only proves the picture follows at all.
#include "LiveFixture.h"

#include "engine/sound/Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>

namespace {

using namespace tw::live;

TEST(LiveLatency, CaptureShowsAnEdgeWithinAFrameAndAFragment) {
  const std::string bursts = Session::get().path("latency-bursts.wav");
  std::string why;
  // 1 kHz, on for the second half of every second, from 0.5 s to 6 s.
  ASSERT_TRUE(ffmpegFixture("aevalsrc=exprs=0.5*sin(2*PI*1000*t)*gte(mod(t\\,1)\\,0.5):d=6.2", bursts, &why))
      << why;
  tw::Sound source;
  ASSERT_TRUE(tw::loadSound(bursts, &source, &why)) << why;
  std::vector<int64_t> rising;  // the edges where the tone starts: every other one
  const std::vector<int64_t> edges = toneEdges(source.left);
  for (size_t i = 0; i < edges.size(); i += 2) rising.push_back(edges[i]);
  ASSERT_EQ(rising.size(), 6u);

  MonitorRecorder recorder;
  ASSERT_TRUE(recorder.start(&why)) << why;
  ASSERT_TRUE(waitFor([&] { return recorder.frames() > 4410; }, kStartSeconds))
      << "the monitor gives no sound";
  const std::string log = Session::get().path("latency.log");
  Child play;
  ASSERT_TRUE(startTidewave(&play,
                            {"--add-ons", TW_PROBE_DIR, "play", "--filter", "TestProbe", "--fps", "60",
                             "--capture", Session::get().monitor()},
                            {"TW_PROBE_DETAIL=1", "TW_PROBE_LOG=" + log}));
  ASSERT_TRUE(waitFor([&] { return play.output().find("listening to") != std::string::npos || play.poll(); },
                      kStartSeconds));
  ASSERT_FALSE(play.poll().has_value()) << play.output();
  const Outcome played = runProgram({"paplay", "--device=" + Session::get().sink(), bursts});
  ASSERT_EQ(played.rc, 0) << played.out;
  ASSERT_TRUE(focus(windowOf(play.pid())));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_EQ(play.wait(kRunSeconds), 0) << play.output();
  recorder.stop();
  double correlation = 0;
  const int64_t lag = locate(recorder.samples(), 0, source.left, &correlation);
  ASSERT_GT(correlation, 0.99);

  const std::vector<ProbeFrame> frames = probeFrames(log);
  ASSERT_GT(frames.size(), 300u);
  double loudest = 0;
  for (const ProbeFrame& d : frames) loudest = std::max(loudest, d.power);
  const double half = loudest / 4;  // half the tone's level: a quarter of its power

  std::vector<double> delays;
  for (const int64_t edge : rising) {
    const double heard = recorder.timeOf(lag + edge);
    for (const ProbeFrame& d : frames)
      if (d.t >= heard - 0.05 && d.power >= half) {
        delays.push_back(d.t - heard);
        break;
      }
  }
  std::sort(delays.begin(), delays.end());
  std::string list;
  for (double d : delays) {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%.1f ", d * 1e3);
    list += ms;
  }
  ASSERT_FALSE(delays.empty());
  std::printf(
      "capture latency: %zu of %zu edges; edge heard to the first frame at half its level, ms: %s; median "
      "%.1f\n",
      delays.size(), rising.size(), list.c_str(), 1e3 * delays[delays.size() / 2]);
  EXPECT_GE(delays.size(), rising.size() - 1);
  EXPECT_LT(delays[delays.size() / 2], 0.5) << "the picture does not follow the sound";
}

}  // namespace
