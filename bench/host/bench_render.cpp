// Whole `tidewave render` processes, beside their yardsticks from the same
// run (the music is made at benchmark time from the demo track with the
// ffmpeg program, into the temporary directory, and removed on exit):
// - cost follows the work asked for, not the piece's length: peak memory and
//   wall time of `render --seconds 10 -o null` from a 60-minute Ogg Vorbis
//   file as multiples of the same from a 1-minute file, and the wall time of
//   a render of one frame from the 60-minute file (seconds);
// - `render -o null` of FFT Scope at 640 × 480, 60 fps, over a 5-minute Ogg
//   Vorbis file, 8-bit and 32-bit: frames per second as a multiple of
//   `ffmpeg -i same-file -filter_complex showspectrum=s=640x480:fps=60 -f
//   null -`, whole processes both, ffmpeg at its best of its default
//   threading, one thread, and one thread held to one core; and CPU time per
//   frame beside wall time, for both.
#include "../Process.h"

#include "engine/sound/Sound.h"
#include "output/Sinks.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tw::bench::best;
using tw::bench::run;
using tw::bench::Run;

// The demo track as Ogg Vorbis, `minutes` long (the one-minute file looped
// without re-encoding); empty when ffmpeg is missing or fails.
std::string vorbis(int minutes) {
  static std::map<int, std::string> made;
  if (auto it = made.find(minutes); it != made.end()) return it->second;
  const std::string ffmpeg = tw::findFfmpeg();
  if (ffmpeg.empty()) return {};
  const fs::path dir = fs::temp_directory_path() / ("tw-bench-render-" + std::to_string(getpid()));
  fs::create_directories(dir);
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("tw-bench-render-" + std::to_string(getpid())), ec);
    });
    return true;
  }();
  (void)cleanup;
  const std::string one = (dir / "1.ogg").string();
  if (!fs::exists(one)) {
    const std::string wav = (dir / "demo.wav").string();
    const tw::Sound demo = tw::makeDemoTrack(60);
    std::string why;
    if (!tw::writeWav(wav, demo, 0, demo.frames(), &why)) return {};
    if (!run({ffmpeg, "-nostdin", "-y", "-i", wav, "-c:a", "libvorbis", one}).ok) return {};
    fs::remove(wav);
  }
  std::string path = one;
  if (minutes > 1) {
    path = (dir / (std::to_string(minutes) + ".ogg")).string();
    if (!run({ffmpeg, "-nostdin", "-y", "-stream_loop", std::to_string(minutes - 1), "-i", one, "-c", "copy",
              path})
             .ok)
      return {};
  }
  return made[minutes] = path;
}

// The yardstick: ffmpeg drawing its own spectrum of the file to nothing, at
// its best threading.
Run showspectrum(const std::string& file, bool* single, bool* pinned, int times = 3) {
  return tw::bench::bestThreading({tw::findFfmpeg(), "-nostdin", "-i", file, "-filter_complex",
                                   "showspectrum=s=640x480:fps=60", "-f", "null", "-"},
                                  tw::bench::kFfmpegOneThread, single, times, pinned);
}

std::vector<std::string> render(const std::string& file, const std::vector<std::string>& more) {
  std::vector<std::string> argv = {TW_BENCH_TIDEWAVE, "--add-ons", TW_BENCH_ADDON_DIR,
                                   "render",          file,        "--filter",
                                   "FFT Scope",       "-o",        "null"};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

void BM_CostFollowsTheWorkNotTheLength(benchmark::State& state) {
  const std::string minute = vorbis(1), hour = vorbis(60);
  if (minute.empty() || hour.empty()) return state.SkipWithError("ffmpeg could not make the music");
  for (auto _ : state) {
    const Run a = best(render(minute, {"--seconds", "10"}));
    const Run b = best(render(hour, {"--seconds", "10"}));
    const Run first = best(render(hour, {"--seconds", "0.016"}));
    if (!a.ok || !b.ok || !first.ok) return state.SkipWithError("a render failed");
    state.counters["memory_60min_per_1min"] = b.peakMb / a.peakMb;
    state.counters["time_60min_per_1min"] = b.wall / a.wall;
    state.counters["peak_mb_60min"] = b.peakMb;
    state.counters["first_frame_s"] = first.wall;
  }
}

void BM_ScopeBesideShowspectrum(benchmark::State& state) {
  const std::string five = vorbis(5);
  if (five.empty()) return state.SkipWithError("ffmpeg could not make the music");
  const double frames = 5 * 60 * 60;
  for (auto _ : state) {
    bool single = false, pinned = false;
    const Run ffmpeg = showspectrum(five, &single, &pinned);
    const Run eight = best(render(five, {"--mode", "8"}));
    const Run deep = best(render(five, {"--mode", "32"}));
    if (!ffmpeg.ok || !eight.ok || !deep.ok) return state.SkipWithError("a run failed");
    state.counters["fps_8bit"] = frames / eight.wall;
    state.counters["fps_32bit"] = frames / deep.wall;
    state.counters["fps_ffmpeg"] = frames / ffmpeg.wall;
    state.counters["ffmpeg_one_thread"] = single;
    state.counters["ffmpeg_one_core"] = pinned;
    state.counters["times_ffmpeg_8bit"] = ffmpeg.wall / eight.wall;
    state.counters["times_ffmpeg_32bit"] = ffmpeg.wall / deep.wall;
    // CPU time per frame, beside the wall time per frame, in microseconds.
    state.counters["cpu_us_8bit"] = eight.cpu / frames * 1e6;
    state.counters["wall_us_8bit"] = eight.wall / frames * 1e6;
    state.counters["cpu_us_32bit"] = deep.cpu / frames * 1e6;
    state.counters["wall_us_32bit"] = deep.wall / frames * 1e6;
    state.counters["cpu_us_ffmpeg"] = ffmpeg.cpu / frames * 1e6;
    state.counters["wall_us_ffmpeg"] = ffmpeg.wall / frames * 1e6;
  }
}

// A show of every filter with hard cuts (20 s a scene, so each of the twelve
// shows over the 5 minutes), to nothing, beside the same ffmpeg yardstick:
// each scene in its own mode (the show's frames 32-bit, the 8-bit scenes
// converted through the palette), and every scene 8-bit (--mode 8: no
// conversion).
void BM_ShowBesideShowspectrum(benchmark::State& state) {
  const std::string five = vorbis(5);
  if (five.empty()) return state.SkipWithError("ffmpeg could not make the music");
  const double frames = 5 * 60 * 60;
  for (auto _ : state) {
    bool single = false, pinned = false;
    const Run ffmpeg = showspectrum(five, &single, &pinned, 1);
    std::vector<std::string> argv = {TW_BENCH_TIDEWAVE,
                                     "--add-ons",
                                     TW_BENCH_ADDON_DIR,
                                     "render",
                                     five,
                                     "--show",
                                     "all",
                                     "--scene-seconds",
                                     "20",
                                     "--crossfade",
                                     "0",
                                     "--pace",
                                     "fast",
                                     "-o",
                                     "null"};
    const Run own = best(argv, 1);
    argv.insert(argv.end(), {"--mode", "8"});
    const Run eight = best(argv, 1);
    if (!ffmpeg.ok || !own.ok || !eight.ok) return state.SkipWithError("a run failed");
    state.counters["fps_ffmpeg"] = frames / ffmpeg.wall;
    state.counters["ffmpeg_one_thread"] = single;
    state.counters["ffmpeg_one_core"] = pinned;
    state.counters["times_ffmpeg_own_modes"] = ffmpeg.wall / own.wall;
    state.counters["times_ffmpeg_8bit"] = ffmpeg.wall / eight.wall;
    state.counters["cpu_us_own_modes"] = own.cpu / frames * 1e6;
    state.counters["cpu_us_8bit"] = eight.cpu / frames * 1e6;
    state.counters["wall_us_8bit"] = eight.wall / frames * 1e6;
    state.counters["cpu_us_ffmpeg"] = ffmpeg.cpu / frames * 1e6;
  }
}

}  // namespace

BENCHMARK(BM_ShowBesideShowspectrum)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CostFollowsTheWorkNotTheLength)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ScopeBesideShowspectrum)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
