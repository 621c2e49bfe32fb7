/*
 * Streams a whole piece through the analysis feed and sums up how its values spread, per channel:
 * spectrum bin groups, levels and bands. It also counts the frames that cross fixed thresholds.
 * Each Series holds one distribution in fixed memory, and analyseSound fills all of them frame by
 * frame. It then turns the counts into ThresholdShares and, when given a stream, prints a table of
 * percentiles. The sound stream is started before the feed is built over it, and the feed is
 * stopped before the stream.
 */
#include "commands/Report.h"

#include "engine/analysis/Analysis.h"
#include "engine/analysis/SoundFeed.h"
#include "engine/sound/SoundStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

// Percentiles of a stream of non-negative values in bounded memory, whatever
// the length of the piece: exact zeros, log-spaced bins above (2000 per
// decade from 1e-3 on, so a percentile is off by at most 0.12 %), and the
// exact maximum.
class Series {
 public:
  void add(double x) {
    ++count_;
    max_ = std::max(max_, x);
    if (x <= 0) {
      ++zeros_;
      return;
    }
    // The bin is the number of 1/2000-decade steps above 1e-3. For example, x = 1 gives (0 + 3) ×
    // 2000 = bin 6000. Values below 1e-3 clamp into bin 0, and values from 1e12 up clamp into the
    // last of the 30000 bins.
    const double at = std::floor((std::log10(x) - kLowDecade) * kPerDecade);
    bins_[size_t(std::clamp(at, 0.0, double(kBins - 1)))]++;
  }
  // The value of rank round(p / 100 × (count − 1)).
  double pct(double p) const {
    if (count_ == 0) return 0;
    // Rounds half up. With 11 values and p = 50 the rank is 0.5 × 10 + 0.5 = 5.5, so 5; p = 100
    // gives rank 10, which takes the exact maximum below.
    const long rank = long(p / 100.0 * double(count_ - 1) + 0.5);
    if (rank >= count_ - 1) return max_;
    // Zeros sort first, so every rank below their count is exactly 0.
    if (rank < zeros_) return 0;
    long seen = zeros_;
    for (size_t b = 0; b < bins_.size(); ++b) {
      seen += bins_[b];
      // Returns the geometric centre of the bin where the running count first passes the rank,
      // capped at the true maximum. Bin 6000, for example, gives 10^(0.5/2000) ≈ 1.00058.
      if (seen > rank) return std::min(max_, std::pow(10.0, kLowDecade + (double(b) + 0.5) / kPerDecade));
    }
    return max_;
  }

 private:
  static constexpr double kLowDecade = -3;
  static constexpr int kPerDecade = 2000;
  static constexpr int kBins = 15 * kPerDecade;
  // 30000 counters per Series, which is why analyseSound keeps its arrays of them on the heap.
  std::vector<long> bins_ = std::vector<long>(kBins, 0);
  long count_ = 0, zeros_ = 0;
  double max_ = 0;
};

// One table line: p10, p50, p90, p99 and max of a series, rounded to whole numbers.
void row(FILE* out, const std::string& name, const Series& s) {
  std::fprintf(out, "  %-22s %10.0f %10.0f %10.0f %10.0f %10.0f\n", name.c_str(), s.pct(10), s.pct(50),
               s.pct(90), s.pct(99), s.pct(100));
}

}  // namespace

bool analyseSound(std::unique_ptr<SoundSource> source, double fps, FILE* out, ThresholdShares* shares,
                  std::string* error) {
  const int rate = source->sampleRate();
  const bool stereo = source->stereo();
  Analyzer an(rate);
  SoundStream stream(std::move(source), SoundStream::defaultCapacity(rate));
  AnalysisFeed::Options fo;
  fo.fps = fps;
  // The stream is started at the first sample the feed will ask for, before the feed exists.
  if (!stream.start(AnalysisFeed::firstNeeded(rate, fo), error)) return false;
  AnalysisFeed feed(stream, fo);
  feed.start();
  // Spectrum groups: the bins the filters read, by region.
  const int groups[][2] = {{1, 3}, {4, 15}, {10, 10}, {16, 63}, {64, 127}, {128, 255}};
  // Large: on the heap.
  auto spectra = std::make_unique<std::array<std::array<Series, 6>, 2>>();
  auto level = std::make_unique<std::array<Series, 2>>();
  auto bands = std::make_unique<std::array<std::array<Series, 8>, 2>>();
  // Frames over each filter threshold, plus the count of full-height scope bars over all bins and
  // both channels.
  long wave = 0, flip = 0, burst = 0, full = 0, frames = 0;
  for (const SoundFrame* f; (f = feed.next()) != nullptr; ++frames) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int gi = 0; gi < 6; ++gi)
        for (int k = groups[gi][0]; k <= groups[gi][1]; ++k)
          (*spectra)[size_t(ch)][size_t(gi)].add(f->spectrum[size_t(ch)][size_t(k)]);
      (*level)[size_t(ch)].add(f->level[ch]);
      for (int b = 0; b < 8; ++b) (*bands)[size_t(ch)][size_t(b)].add(f->bands[ch][b]);
      // A bar counts as full when its bin divided by 8192 reaches 100, that is at 819200 or more.
      // It is counted per bin per channel, hence the frames × 2 × 255 divisor below.
      for (int k = 0; k < 255; ++k) full += f->spectrum[size_t(ch)][size_t(k)] / 8192.0 >= 100;
    }
    // The thresholds read only the second channel, index 1.
    wave += f->spectrum[1][10] > 1050000;
    flip += f->spectrum[1][10] > 1750000;
    burst += f->bands[1][0] > 480000;
  }
  // The problem is read before the feed is stopped.
  const std::string problem = feed.problem();
  feed.stop();
  // A negative end is clamped to 0, so an empty stream reports 0 s.
  const double seconds = double(std::max<int64_t>(stream.end(), 0)) / rate;
  stream.stop();
  if (!problem.empty()) std::fprintf(stderr, "tidewave: %s\n", problem.c_str());
  ThresholdShares t;
  t.frames = frames;
  // With no frames the shares stay 0, and no division by zero happens.
  if (frames > 0) {
    t.torusWave = double(wave) / double(frames);
    t.flipBook = double(flip) / double(frames);
    t.voxelBurst = double(burst) / double(frames);
    t.scopeFull = double(full) / double(frames * 2 * 255);
  }
  if (shares) *shares = t;
  // With no report stream only the shares are wanted; they are already stored.
  if (!out) return true;
  // The Analyzer built at the same rate is used only for the FFT size and bin width in this
  // header.
  std::fprintf(out, "%.1f s, %d Hz, %s, %ld frames at %g fps, FFT of %d samples (bin width %.1f Hz)\n",
               seconds, rate, stereo ? "stereo" : "mono", frames, fps, an.fftSize(), an.binHz(1));
  for (int ch = 0; ch < 2; ++ch) {
    std::fprintf(out, "\nchannel %d (%s)%24s %10s %10s %10s %10s\n", ch, ch == 0 ? "left" : "right", "p10",
                 "p50", "p90", "p99", "max");
    for (int gi = 0; gi < 6; ++gi) {
      char name[40];
      if (groups[gi][0] == groups[gi][1])
        std::snprintf(name, sizeof name, "spectrum[%d]", groups[gi][0]);
      else
        std::snprintf(name, sizeof name, "spectrum[%d..%d]", groups[gi][0], groups[gi][1]);
      row(out, name, (*spectra)[size_t(ch)][size_t(gi)]);
    }
    row(out, "level", (*level)[size_t(ch)]);
    for (int b = 0; b < 8; ++b) {
      char name[48];
      std::snprintf(name, sizeof name, "bands[%d] %g-%g Hz", b, kBandEdgesHz[size_t(b)],
                    kBandEdgesHz[size_t(b) + 1]);
      row(out, name, (*bands)[size_t(ch)][size_t(b)]);
    }
  }
  std::fprintf(out, "\nthresholds (share of frames)\n");
  std::fprintf(out, "  spectrum[1][10] > 1050000 (TideTorus wave)      %5.1f %%\n", 100 * t.torusWave);
  std::fprintf(out, "  spectrum[1][10] > 1750000 (Tessary flip-book)   %5.1f %%\n", 100 * t.flipBook);
  std::fprintf(out, "  bands[1][0]     >  480000 (Devazo Davu burst)   %5.1f %%\n", 100 * t.voxelBurst);
  std::fprintf(out, "  scope bars at full height (bins 0..254 / 8192 >= 100) %5.2f %%\n", 100 * t.scopeFull);
  return true;
}

}  // namespace tw
