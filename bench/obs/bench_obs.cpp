// What the OBS source costs on OBS's video thread for each frame beyond the
// filters' own drawing, at 640 × 480: the newest pushed sound analysed
// (PushedSound::analyse), and the frame written into the mapped texture
// (the scaler at the frame's own size: the palette for 8-bit frames, the
// XRGB copy for 32-bit ones), as a multiple of a memcpy of the 32-bit frame
// ("memcpys"). Target: at most 2. The driver's upload of the texture is
// OBS's own, the same for every source, and not counted.
#include "../Yardstick.h"

#include "engine/frame/Frame.h"
#include "engine/sound/PushedSound.h"
#include "output/Scaler.h"

#include <benchmark/benchmark.h>
#include <platform/interface.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using tw::bench::measureAgainst;
using tw::bench::yardstickNanos;

void BM_ObsFrameBeyondDrawing(benchmark::State& state) {
  const int32 mode = int32(state.range(0));
  tw::Frame frame(tw::FrameGeometry{640, 480, mode, 0});
  std::mt19937 rng(3);
  for (size_t i = 0; i < frame.size(); ++i) frame.pixels()[i] = uint8(rng());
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
  measureAgainst(state, yardstickNanos(640 * 480 * 4, true), "memcpys", [&] {
    sound.analyse(0, &analysed);
    scaler.scale(frame, tw_system_palette32(), texture.data(), line);
    benchmark::DoNotOptimize(texture.data());
  });
}
BENCHMARK(BM_ObsFrameBeyondDrawing)->Arg(1)->Arg(2)->ArgName("mode");

}  // namespace

BENCHMARK_MAIN();
