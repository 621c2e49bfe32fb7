// What the OBS source costs on OBS's video thread for each frame beyond the
// filters' own drawing, at 640 × 480: the newest pushed sound analysed
// (PushedSound::analyse), and the frame written into the mapped texture, as
// a multiple of a memcpy of the 32-bit frame ("memcpys"). Target: at most 2.
// - "shader": an 8-bit frame at the source's size goes up as its indices
//   (the palette shader draws it), what the source does;
// - "cpu": the same frame through the palette on the CPU (the scaler), what
//   it does when the shader is missing or the frame is scaled;
// - 32-bit frames are copied by the scaler.
// On frames the filters drew from the demo track, and on noise. The driver's
// upload of the texture is OBS's own, the same for every source, and not
// counted.
#include "../Yardstick.h"

#include "FrameUpload.h"
#include "engine/addons/Catalog.h"
#include "engine/frame/FrameEngine.h"
#include "engine/sound/PushedSound.h"
#include "engine/sound/Sound.h"
#include "output/Scaler.h"

#include <benchmark/benchmark.h>
#include <platform/interface.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using tw::bench::measureAgainst;
using tw::bench::yardstickNanos;

const char* const kFilters[] = {"FFT Scope", "Vidivi Vadu", "TideTorus", "Img Radezu"};

// A frame as the source holds it: drawn by filter `which` (−1: noise, in
// mode `noiseMode`) from the demo track's first second.
std::unique_ptr<tw::Frame> frameFor(int which, int32 noiseMode, std::string* why) {
  if (which < 0) {
    auto out = std::make_unique<tw::Frame>(tw::FrameGeometry{640, 480, noiseMode, 0});
    std::mt19937 rng(3);
    for (size_t i = 0; i < out->size(); ++i) out->pixels()[i] = uint8(rng());
    return out;
  }
  tw::HostDirs dirs = tw::defaultDirs();
  tw::Catalog catalog;
  if (!tw::openCatalog(dirs, &catalog, why)) return nullptr;
  const tw::FilterInfo* f = tw::findFilter(catalog, kFilters[which]);
  tw::FrameEngine engine;
  tw::FrameGeometry g;
  g.pixelMode = 0;
  if (f == nullptr || !engine.start({f}, dirs, g, std::nullopt, why)) return nullptr;
  const tw::Sound sound = tw::makeDemoTrack(2);
  tw::Analyzer analyzer(sound.sampleRate);
  tw::SoundFrame sf;
  for (int n = 0; n < 60; ++n) {
    analyzer.analyse(sound, int64_t(n) * sound.sampleRate / 60, &sf);
    engine.draw(sf, n);
  }
  auto out = std::make_unique<tw::Frame>(engine.geometry());
  std::memcpy(out->pixels(), engine.frame().pixels(), out->size());
  return out;
}

void BM_ObsFrameBeyondDrawing(benchmark::State& state) {
  const int which = int(state.range(0));
  std::string why;
  const std::unique_ptr<tw::Frame> made = frameFor(which, int32(state.range(1)), &why);
  if (!made) return state.SkipWithError(why.empty() ? "no such filter" : why.c_str());
  const tw::Frame& frame = *made;
  const std::string label =
      which < 0 ? (frame.geometry().pixelMode == 2 ? "noise, 32-bit" : "noise, 8-bit")
                : std::string(kFilters[which]) + (frame.geometry().pixelMode == 2 ? ", 32-bit" : ", 8-bit");
  tw::PushedSound sound;
  std::vector<float> wave(48000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = float(0.4 * std::sin(double(i) * 0.05));
  const float* planes[2] = {wave.data(), wave.data()};
  sound.push({planes, 2, int(wave.size()), 48000, 0}, 0);
  // A texture's rows as drivers map them: padded to 256 bytes.
  const size_t line = (640 * 4 + 255) / 256 * 256;
  std::vector<uint8> texture(line * 480);
  tw::Scaler scaler(frame.geometry(), 640, 480);
  tw::SoundFrame analysed;
  const bool shader = state.range(2) != 0 && frame.geometry().pixelMode != 2;
  state.SetLabel(label + (shader ? ", shader" : ", cpu"));
  measureAgainst(state, yardstickNanos(640 * 480 * 4, true), "memcpys", [&] {
    sound.analyse(0, &analysed);
    if (shader)
      tw::obs::writeIndices(frame, texture.data(), line);
    else
      scaler.scale(frame, tw_system_palette32(), texture.data(), line);
    benchmark::DoNotOptimize(texture.data());
  });
}
BENCHMARK(BM_ObsFrameBeyondDrawing)
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({3, 0, 1})
    ->Args({1, 0, 0})
    ->Args({-1, 1, 1})
    ->Args({-1, 1, 0})
    ->Args({-1, 2, 0})
    ->ArgNames({"filter", "mode", "shader"});

// The analysis alone.
void BM_ObsAnalysis(benchmark::State& state) {
  tw::PushedSound sound;
  std::vector<float> wave(48000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = float(0.4 * std::sin(double(i) * 0.05));
  const float* planes[2] = {wave.data(), wave.data()};
  sound.push({planes, 2, int(wave.size()), 48000, 0}, 0);
  tw::SoundFrame analysed;
  measureAgainst(state, yardstickNanos(640 * 480 * 4, true), "memcpys", [&] { sound.analyse(0, &analysed); });
}
BENCHMARK(BM_ObsAnalysis);

}  // namespace

BENCHMARK_MAIN();
