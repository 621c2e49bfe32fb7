// A show's frames against the filters' own: a render of a two-scene show
// (Ziduv, then FFT Scope, then Ziduv again, half-second cross-fades) beside
// single-filter renders started where each scene starts. Outside the fades
// every pixel is the scene's own; in a fade, the eased mix of the two scenes'
// own pictures, within one step per channel.
#include "RunTidewave.h"
#include "engine/show/Rotation.h"
#include "output/Image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tw::test::tidewave;

fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / ("tw-show-frames-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

std::vector<tw::RgbImage> framesOf(const fs::path& dir, int count) {
  std::vector<tw::RgbImage> frames(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", i);
    std::string why;
    EXPECT_TRUE(tw::readPng((dir / name).string(), &frames[size_t(i)], &why)) << why;
  }
  return frames;
}

// Renders to dir/%03d.png; the frames.
std::vector<tw::RgbImage> render(const fs::path& dir, const std::string& args, int count) {
  const tw::test::Result r =
      tidewave("render " + args + " --fps 20 --size 160x120 --pace fast -o " + (dir / "%03d.png").string());
  EXPECT_EQ(r.rc, 0) << r.out;
  return framesOf(dir, count);
}

TEST(ShowFrames, ScenesAreTheirFiltersOwnFramesAndFadesTheirEasedMix) {
  const fs::path dir = scratch();
  std::ofstream(dir / "two.show") << "Ziduv\nFFT Scope  # the second scene\n";
  const std::vector<tw::RgbImage> show =
      render(dir / "show",
             "--show " + (dir / "two.show").string() + " --scene-seconds 1 --crossfade 0.5 --seconds 3", 60);
  const std::vector<tw::RgbImage> a0 = render(dir / "a0", "--filter Ziduv --seconds 1.5", 30);
  const std::vector<tw::RgbImage> b1 = render(dir / "b1", "--filter 'FFT Scope' --start 1 --seconds 1.5", 30);
  const std::vector<tw::RgbImage> a2 = render(dir / "a2", "--filter Ziduv --start 2 --seconds 1", 20);
  ASSERT_FALSE(HasFailure());

  // Show frame n is its scene's frame k, or the mix of two at step k.
  auto same = [&](int n, const tw::RgbImage& own) {
    EXPECT_EQ(show[size_t(n)].rgb, own.rgb) << "frame " << n;
  };
  auto mixed = [&](int n, const tw::RgbImage& from, const tw::RgbImage& to, int k) {
    const double mix = 0.5 - 0.5 * std::cos(M_PI * (k + 1) / 11.0);  // 10 frames of fade
    int worst = 0;
    for (size_t i = 0; i < from.rgb.size(); ++i) {
      const double want = from.rgb[i] + (to.rgb[i] - from.rgb[i]) * mix;
      worst = std::max(worst, int(std::ceil(std::abs(show[size_t(n)].rgb[i] - want) - 1e-9)));
    }
    EXPECT_LE(worst, 1) << "frame " << n;
  };
  for (int n = 0; n < 20; ++n) same(n, a0[size_t(n)]);                               // Ziduv alone
  for (int k = 0; k < 10; ++k) mixed(20 + k, a0[size_t(20 + k)], b1[size_t(k)], k);  // into FFT Scope
  for (int n = 30; n < 40; ++n) same(n, b1[size_t(n - 20)]);                         // FFT Scope alone
  for (int k = 0; k < 10; ++k) mixed(40 + k, b1[size_t(20 + k)], a2[size_t(k)], k);  // Ziduv anew
  for (int n = 50; n < 60; ++n) same(n, a2[size_t(n - 40)]);
  // The pictures differ, so the comparisons above say something.
  EXPECT_NE(a0[10].rgb, b1[10].rgb);
  fs::remove_all(dir);
}

// A recording of the analysis reproduces the show: the same scenes, changes
// and fades, frame for frame (beat cuts included, since the onsets come from
// the analysis recorded).
TEST(ShowFrames, AReplayedRecordingDrawsTheSameShow) {
  const fs::path dir = scratch() / "replay";
  fs::create_directories(dir);
  // Filters whose pictures follow the sound alone (no loader threads).
  std::ofstream(dir / "four.show") << "FFT Scope\nZiduv + FFT 2\nTideTorus\nVidivi Vadu\n";
  const std::string show = "--show " + (dir / "four.show").string() +
                           " --shuffle --seed 3 --scene-seconds 0.4 --crossfade 0.2 --beat-cuts 2"
                           " --min-scene-seconds 0.1";
  const std::vector<tw::RgbImage> live =
      render(dir / "live", show + " --seconds 2 --record " + (dir / "show.twrec").string(), 40);
  const std::vector<tw::RgbImage> again =
      render(dir / "again", show + " --replay " + (dir / "show.twrec").string(), 40);
  ASSERT_FALSE(HasFailure());
  for (size_t n = 0; n < live.size(); ++n) EXPECT_EQ(live[n].rgb, again[n].rgb) << "frame " << n;
  fs::remove_all(dir);
}

// A scene that will not start leaves the show with one line, and the show
// goes on: three of the twelve filters draw only 8-bit frames.
TEST(ShowFrames, ASceneThatWillNotStartLeavesTheShow) {
  const tw::test::Result r = tidewave(
      "render --show all --mode 32 --scene-seconds 0.1 --crossfade 0 --fps 20 --seconds 1.3 --size 160x120 "
      "-o null");
  EXPECT_EQ(r.rc, 0) << r.out;
  int left = 0;
  for (size_t at = r.out.find("a scene left the show"); at != std::string::npos;
       at = r.out.find("a scene left the show", at + 1))
    ++left;
  EXPECT_EQ(left, 3) << r.out;
  EXPECT_NE(r.out.find("26 frames in"), std::string::npos) << r.out;
}

}  // namespace
