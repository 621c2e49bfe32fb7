// - The blend of two 640 × 480 frames (32-bit, and 8-bit through the
//   palette) in a cross-fade: its time as a multiple of a memcpy of the
//   32-bit frame ("memcpys"). Target: at most 1.5. Beside it the floor of any
//   pass that reads two such frames and writes a third (their OR, in
//   memcpys), and the blend as a multiple of that floor ("of_floor"): on
//   machines whose caches hold the three frames, reading two streams and
//   writing one costs more than 1.5 copies before any arithmetic.
// - A cross-fade frame of a show of Vidivi Vadu and TideTorus, drawn by the
//   show engine, as a multiple of its parts drawn alone in the same run: each
//   scene's frame by a frame engine of its own, and one blend ("of_parts").
//   Target: at most 1 (nothing beyond the parts).
// - Each filter's load and prepare, beside a frame's budget at 60 fps.
#include "../Yardstick.h"

#include "engine/addons/Catalog.h"
#include "engine/frame/FrameEngine.h"
#include "engine/show/Blend.h"
#include "engine/show/ShowEngine.h"
#include "engine/sound/Sound.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <platform/interface.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tw::bench::yardstickNanos;

void fill(tw::Frame& f) {
  std::mt19937 rng(7);
  for (size_t i = 0; i < f.size(); ++i) f.pixels()[i] = uint8(rng());
}

// The least a pass over three frames of `bytes` costs: two read, one
// written (their OR, 32 bytes at a time), median of 101.
__attribute__((target("avx2"))) void orFrames(const uint8* a, const uint8* b, uint8* out, size_t bytes) {
  for (size_t i = 0; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
}

double orNanos(size_t bytes) {
  std::vector<uint8> a(bytes, 1), b(bytes, 2), out(bytes);
  std::vector<double> samples;
  for (int round = 0; round < 101; ++round) {
    const auto t0 = Clock::now();
    orFrames(a.data(), b.data(), out.data(), bytes);
    benchmark::ClobberMemory();
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  std::nth_element(samples.begin(), samples.begin() + 50, samples.end());
  return samples[50];
}

void BM_Blend(benchmark::State& state) {
  const int mode = int(state.range(0));
  tw::Frame a(tw::FrameGeometry{640, 480, mode, 0}), b(tw::FrameGeometry{640, 480, mode, 0});
  tw::Frame out(tw::FrameGeometry{640, 480, 2, 0});
  fill(a), fill(b);
  const double memcpy = yardstickNanos(out.size(), true);
  double mix = 0.1;
  std::vector<double> samples;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tw::blendFrames(a, b, tw_system_palette32(), mix, &out);
    benchmark::ClobberMemory();
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    mix = mix > 0.9 ? 0.1 : mix + 0.05;
  }
  std::nth_element(samples.begin(), samples.begin() + long(samples.size() / 2), samples.end());
  const double blend = samples[samples.size() / 2];
  const double floor = orNanos(out.size());
  state.counters["memcpys"] = blend / memcpy;
  state.counters["floor_memcpys"] = floor / memcpy;
  state.counters["of_floor"] = blend / floor;
}

// The demo track's analysed frames, 60 per second.
const std::vector<tw::SoundFrame>& soundFrames() {
  static const std::vector<tw::SoundFrame> frames = [] {
    const tw::Sound sound = tw::makeDemoTrack(10);
    tw::Analyzer analyzer(sound.sampleRate);
    std::vector<tw::SoundFrame> v(600);
    for (size_t n = 0; n < v.size(); ++n) analyzer.analyse(sound, int64_t(n) * sound.sampleRate / 60, &v[n]);
    return v;
  }();
  return frames;
}

void BM_CrossfadeFrameBesideItsParts(benchmark::State& state) {
  tw::HostDirs dirs = tw::defaultDirs();
  dirs.addons = TW_BENCH_ADDON_DIR;
  tw::Catalog catalog;
  std::string why;
  if (!tw::openCatalog(dirs, &catalog, &why)) return state.SkipWithError(why.c_str());
  const tw::FilterInfo* a = tw::findFilter(catalog, "Vidivi Vadu");
  const tw::FilterInfo* b = tw::findFilter(catalog, "TideTorus");
  if (!a || !b) return state.SkipWithError("Vidivi Vadu or TideTorus is not built");
  const std::vector<tw::SoundFrame>& sound = soundFrames();
  const tw::FrameGeometry g{640, 480, tw::kFirstFiltersMode, 0};

  // The show: one long cross-fade from the first frame on.
  tw::ShowOptions o;
  o.sceneSeconds = 1.0 / 60;
  o.crossfadeSeconds = 9;
  tw::ShowEngine show;
  if (!show.start({tw::Scene{{a}}, tw::Scene{{b}}}, o, dirs, g, std::nullopt, 60, &why))
    return state.SkipWithError(why.c_str());
  show.draw(sound[0]);     // the first frame, before the fade
  show.rotation().next();  // the fade from the next frame on
  // The parts: each scene alone, and the blend of their frames.
  tw::FrameEngine ea, eb;
  if (!ea.start({a}, dirs, g, std::nullopt, &why) || !eb.start({b}, dirs, g, std::nullopt, &why))
    return state.SkipWithError(why.c_str());
  tw::Frame out(tw::FrameGeometry{640, 480, 2, 0});
  std::vector<double> whole, parts;
  size_t n = 1;
  for (auto _ : state) {
    const tw::SoundFrame& s = sound[n % sound.size()];
    auto t0 = Clock::now();
    show.draw(s);
    benchmark::ClobberMemory();
    whole.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    t0 = Clock::now();
    ea.draw(s, int32(n));
    eb.draw(s, int32(n));
    tw::blendFrames(ea.frame(), eb.frame(), tw_system_palette32(), 0.5, &out);
    benchmark::ClobberMemory();
    parts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    ++n;
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["frame_us"] = median(whole);
  state.counters["parts_us"] = median(parts);
  state.counters["of_parts"] = median(whole) / median(parts);
}

// Each filter's load and prepare (a frame engine's start: what a scene's
// start costs the drawing thread), in milliseconds, beside the frame's
// budget at 60 frames/s: a show loads the next scene ahead, in one frame.
void BM_LoadAndPrepare(benchmark::State& state) {
  tw::HostDirs dirs = tw::defaultDirs();
  dirs.addons = TW_BENCH_ADDON_DIR;
  tw::Catalog catalog;
  std::string why;
  if (!tw::openCatalog(dirs, &catalog, &why)) return state.SkipWithError(why.c_str());
  if (size_t(state.range(0)) >= catalog.filters.size()) return state.SkipWithError("no such filter");
  const tw::FilterInfo& f = catalog.filters[size_t(state.range(0))];
  state.SetLabel(f.name);
  std::vector<double> ms;
  for (auto _ : state) {
    tw::FrameEngine e;
    const auto t0 = Clock::now();
    if (!e.start({&f}, dirs, tw::FrameGeometry{640, 480, tw::kFirstFiltersMode, 0}, std::nullopt, &why))
      return state.SkipWithError(why.c_str());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["of_frame_budget"] = ms[ms.size() / 2] / (1000.0 / 60);
}

}  // namespace

BENCHMARK(BM_LoadAndPrepare)->DenseRange(0, 11)->Iterations(5);
BENCHMARK(BM_Blend)->ArgName("mode")->Arg(2)->Arg(1)->Iterations(400);
BENCHMARK(BM_CrossfadeFrameBesideItsParts)->Iterations(400);
BENCHMARK_MAIN();
