#include "commands/Render.h"

#include "engine/StopSignals.h"
#include "engine/analysis/SoundFeed.h"
#include "engine/show/ShowRun.h"
#include "engine/sound/SoundStream.h"
#include "output/Sinks.h"

#include <platform/kernel_host.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSheetTiles = 6;

void showProgress(long done, long total, double seconds, bool last) {
  if (total > 0) {
    const int width = 40;
    const int filled = int(double(std::min(done, total)) / double(total) * width);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% %ld/%ld frames", filled,
                 "########################################", width - filled, "",
                 int(100.0 * double(std::min(done, total)) / double(total)), done, total);
  } else {
    std::fprintf(stderr, "\r%ld frames (%.1f s of sound)", done, seconds);
  }
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Frames for the contact sheet, spread over the render. With the number of
// frames known beforehand: those at (k + ½) / tiles of it. Always (for a
// stream of unknown length, or a render stopped early): every stride-th
// frame, the stride doubling whenever twice the tiles are held, so that
// memory stays bounded; the sheet then takes tiles evenly from those.
class SheetKeeper {
 public:
  SheetKeeper(int tiles, long total) : tiles_(tiles), total_(total) {}
  bool wants(long n) const { return picked(n) || n % stride_ == 0; }
  void keep(long n, SheetTile tile) {
    if (picked(n)) picks_.push_back(tile);
    if (n % stride_ != 0) return;
    spread_.push_back(std::move(tile));
    if (int(spread_.size()) >= 2 * tiles_) {
      std::vector<SheetTile> thinned;
      for (size_t i = 0; i < spread_.size(); i += 2) thinned.push_back(std::move(spread_[i]));
      spread_ = std::move(thinned);
      stride_ *= 2;
    }
  }
  // `complete`: the render drew every frame it meant to.
  std::vector<SheetTile> tiles(bool complete) {
    if (complete && total_ > 0) return std::move(picks_);
    if (int(spread_.size()) <= tiles_) return std::move(spread_);
    std::vector<SheetTile> picked;
    for (int k = 0; k < tiles_; ++k)
      picked.push_back(std::move(spread_[size_t((k + 0.5) * double(spread_.size()) / tiles_)]));
    return picked;
  }

 private:
  bool picked(long n) const {
    for (int k = 0; total_ > 0 && k < tiles_; ++k)
      if (long((k + 0.5) * double(total_) / tiles_) == n) return true;
    return false;
  }

  int tiles_;
  long total_;
  long stride_ = 1;
  std::vector<SheetTile> picks_, spread_;
};

void say(const std::string& line) {
  // On a line of its own: the progress line may stand on stderr.
  std::fprintf(stderr, "\ntidewave: %s\n", line.c_str());
}

// One `tidewave render`: frames by the frame counter from the sound read
// and analysed ahead (or from a recording), paced when a filter works in
// the background, into a sink, with a contact sheet and the frames asked
// back kept on the way. The show itself, its recording and the keys it
// publishes are the engine's (ShowRun).
class Renderer {
 public:
  explicit Renderer(const RenderOptions& o) : o_(o), fps_(o.fps), run_(say) {}
  bool render(RenderResult* result, std::string* error);

 private:
  bool chooseScenes(std::string* error);
  bool openSound(std::string* error);
  bool startShow(std::string* error);
  bool openOutputs(std::string* error);
  void startFeed();
  void pace(long n);
  bool drawFrame(const SoundFrame& sound, long n, std::string* error);
  bool fail(const std::string& why, std::string* error);
  bool finish(long n, Clock::time_point t0, RenderResult* result, std::string* error);

  const RenderOptions& o_;
  double fps_;
  std::vector<Scene> scenes_;

  // The sound (decoding starts at once, while the filters load), or the
  // recording that replaces it.
  long frames_ = -1;     // frames asked for; -1: to the end
  long available_ = -1;  // frames from --start on, when known beforehand
  int sampleRate_ = 0;
  std::unique_ptr<SoundStream> stream_;
  ReplayFeed replay_;

  ShowRun run_;
  int32 threadsBefore_ = 0;
  bool background_ = false;
  long expected_ = -1;  // frames to expect, for progress
  bool framesKnown_ = false;

  // The music of the frames drawn, streamed to the sink by the analysis
  // (silence past the end of the sound). Declared before the sink, which
  // reads it, and the feed, which writes it.
  std::unique_ptr<SampleQueue> music_;
  std::unique_ptr<FrameSink> sink_;
  std::unique_ptr<AnalysisFeed> analysis_;
  SoundFeed* feed_ = &replay_;

  std::unique_ptr<SheetKeeper> sheet_;
  std::vector<SheetTile> kept_;
  std::vector<long> keepFrames_;
  bool paced_ = false, realTime_ = false;
  Clock::time_point paceOrigin_;
};

// The scenes: the show's, or one of the filters given.
bool Renderer::chooseScenes(std::string* error) {
  scenes_ = o_.scenes;
  if (scenes_.empty() && !o_.filters.empty()) scenes_.push_back(Scene{o_.filters});
  if (scenes_.empty()) {
    *error = "no filter to draw";
    return false;
  }
  if (scenes_.size() == 1 && o_.geometry.pixelMode != kFirstFiltersMode)
    for (const FilterInfo* f : scenes_.front().filters)
      if (std::string why = modeMismatch(*f, o_.geometry.pixelMode); !why.empty()) {
        *error = why;
        return false;
      }
  return true;
}

bool Renderer::openSound(std::string* error) {
  frames_ = o_.seconds >= 0 ? frameCountFor(o_.seconds, o_.fps) : -1;
  if (!o_.replay.empty()) {
    if (!replay_.open(o_.replay, o_.start, frames_, error)) return false;
    fps_ = replay_.fps();
    frames_ = available_ = replay_.frames();
    sampleRate_ = replay_.sampleRate();
  } else {
    if (!o_.sound) {
      *error = "no sound to analyse";
      return false;
    }
    std::unique_ptr<SoundSource> source = o_.sound(error);
    if (!source) return false;
    sampleRate_ = source->sampleRate();
    if (*error = startPastEnd(*source, o_.start); !error->empty()) return false;
    if (source->lengthHint() >= 0)
      available_ = frameCountFor(double(source->lengthHint()) / sampleRate_ - o_.start, fps_);
    AnalysisFeed::Options probe;
    probe.start = o_.start;
    const int64_t from = AnalysisFeed::firstNeeded(sampleRate_, probe);
    stream_ = std::make_unique<SoundStream>(std::move(source), SoundStream::defaultCapacity(sampleRate_));
    if (!stream_->start(from, error)) return false;
  }
  if (frames_ == 0) {
    *error = "nothing to render: the stretch chosen holds no frames";
    return false;
  }
  return true;
}

// The lifecycle, in the contract's order: directories, load, geometry and
// palettes, prepare; then the warm-up some filters' loaders need.
bool Renderer::startShow(std::string* error) {
  threadsBefore_ = tw_threads_running();
  if (!run_.start(scenes_, o_.show, o_.dirs, o_.geometry, o_.persistence, fps_, error)) return false;
  // A filter is working in the background while a thread it started runs.
  background_ = tw_threads_running() > threadsBefore_;
  if (o_.pace == Pace::Auto && background_)
    say("a filter works in the background; drawing at real-time pace while it does "
        "(--pace fast draws at full speed)");
  const double warmUp = o_.warmUp + (background_ ? o_.backgroundWarmUp : 0);
  // In short naps, so that Ctrl-C is not kept waiting.
  for (auto until =
           Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmUp));
       Clock::now() < until && stopSignal() == 0;)
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
  if (background_ && frames_ >= 0) frames_ = std::max(frames_, frameCountFor(o_.backgroundSeconds, fps_));
  // The frames to expect (for progress): the piece's length from its header
  // is a hint, so the analysis ends the run where the sound really ends. The
  // sheet and the kept frames need the count exactly: a limit within the
  // piece, or a recording.
  expected_ = frames_ >= 0 && available_ >= 0 ? std::min(frames_, available_) : std::max(frames_, available_);
  framesKnown_ = !o_.replay.empty() || (frames_ >= 0 && available_ >= 0 && frames_ <= available_);
  return true;
}

bool Renderer::openOutputs(std::string* error) {
  if (stream_ && takesMusic(o_.output)) music_ = std::make_unique<SampleQueue>(sampleRate_, 2 * sampleRate_);
  SinkOptions sinkOptions;
  sinkOptions.videoWidth = o_.videoWidth;
  sinkOptions.videoHeight = o_.videoHeight;
  sinkOptions.fit = o_.fit;
  sinkOptions.scale = o_.scale;
  sinkOptions.quality = o_.quality;
  sinkOptions.crf = o_.crf;
  sinkOptions.preset = o_.preset;
  sinkOptions.audio = music_.get();
  sink_ = makeSink(o_.output, sinkOptions, error);
  if (!sink_) return false;
  if (!o_.sheet.empty()) {
    // Fail before drawing when the sheet cannot be written.
    const std::string probe = o_.sheet + ".partial";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) {
      *error = "cannot write '" + o_.sheet + "': " + std::strerror(errno);
      return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
  }
  if (!o_.record.empty() && !run_.record(o_.record, sampleRate_, fps_, error)) return false;
  if (!sink_->begin(run_.engine().geometry(), fps_, error)) {
    sink_->abort();
    return false;
  }
  sheet_ = std::make_unique<SheetKeeper>(kSheetTiles, framesKnown_ ? frames_ : -1);
  if (framesKnown_)
    for (double at : o_.keepAt)
      keepFrames_.push_back(std::clamp(long(at * double(frames_)), 0L, frames_ - 1));
  return true;
}

void Renderer::startFeed() {
  if (!stream_) return;
  AnalysisFeed::Options fo;
  fo.start = o_.start;
  fo.fps = fps_;
  fo.frames = frames_;
  fo.audio = music_.get();
  analysis_ = std::make_unique<AnalysisFeed>(*stream_, fo);
  analysis_->start();
  feed_ = analysis_.get();
}

// Paced, frame n is drawn n / fps after the pace began (or resumed).
void Renderer::pace(long n) {
  const bool pace =
      o_.pace == Pace::RealTime || (o_.pace == Pace::Auto && tw_threads_running() > threadsBefore_);
  auto frameTime = [this](long k) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) / fps_));
  };
  if (pace) {
    if (!paced_) paceOrigin_ = Clock::now() - frameTime(n);
    std::this_thread::sleep_until(paceOrigin_ + frameTime(n));
  }
  paced_ = pace;
  realTime_ = realTime_ || pace;
}

bool Renderer::drawFrame(const SoundFrame& sound, long n, std::string* error) {
  if (!run_.draw(sound, o_.heldKeys, error)) return false;
  const ShowEngine& engine = run_.engine();
  if (!sink_->write(engine.frame(), engine.palette32(), error)) return false;
  const bool forSheet = !o_.sheet.empty() && sheet_->wants(n);
  const bool forCaller = std::find(keepFrames_.begin(), keepFrames_.end(), n) != keepFrames_.end();
  if (forSheet || forCaller) {
    SheetTile tile;
    frameToRgb(engine.frame(), engine.palette32(), &tile.picture);
    char label[96];
    // Tiles of a short render lie less than a tenth of a second apart.
    const int decimals = expected_ > 0 && double(expected_) / fps_ < 6 ? 2 : 1;
    std::snprintf(label, sizeof label, "%.*f s", decimals, o_.start + double(n) / fps_);
    tile.label = label;
    if (scenes_.size() > 1) tile.label += "  " + engine.sceneName();
    if (forCaller) kept_.push_back(tile);
    if (forSheet) sheet_->keep(n, std::move(tile));
  }
  return true;
}

// Nothing half-written is left: the sound stops, the sink and the
// recording are removed.
bool Renderer::fail(const std::string& why, std::string* error) {
  *error = why;
  if (analysis_) analysis_->stop();
  if (stream_) stream_->stop();
  run_.stop();
  sink_->abort();
  if (o_.progress) std::fputc('\n', stderr);
  return false;
}

bool Renderer::finish(long n, Clock::time_point t0, RenderResult* result, std::string* error) {
  const int stoppedBy = stopSignal();
  const std::string problem = feed_->problem();
  if (analysis_ && stoppedBy != 0)
    analysis_->stopAfter(n);
  else if (analysis_)
    analysis_->stop();
  if (stream_) stream_->stop();
  ShowEngine& engine = run_.engine();
  const std::vector<FilterTiming> timings = engine.timings();
  const long changes = engine.changes();
  engine.stop();
  result->wallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (o_.progress) showProgress(n, n, double(n) / fps_, true);
  if (n == 0) {
    sink_->abort();
    run_.stop();
    *error = stoppedBy != 0     ? "stopped before the first frame: nothing written"
             : !problem.empty() ? problem
                                : "nothing to render: --start lies past the end of the sound";
    return false;
  }
  if (!o_.replay.empty() && !problem.empty() && stoppedBy == 0) return fail(problem, error);

  std::string why;
  if (!o_.sheet.empty()) {
    const std::string title = scenes_.size() == 1 ? scenes_.front().name()
                                                  : "A show of " + std::to_string(scenes_.size()) + " scenes";
    const FrameGeometry& g = engine.geometry();
    int32 tileW = 0, tileH = 0;
    sheetTileSize(o_.videoWidth > 0 ? o_.videoWidth : g.width, o_.videoHeight > 0 ? o_.videoHeight : g.height,
                  &tileW, &tileH);
    if (!writePng(o_.sheet, makeSheet(sheet_->tiles(stoppedBy == 0), 3, tileW, tileH, o_.fit, title), &why))
      return fail(why, error);
  }
  if (!sink_->finish(&why) || !run_.finish(true, &why)) {
    if (!o_.sheet.empty()) std::remove(o_.sheet.c_str());
    return fail(why, error);
  }
  result->frames = n;
  result->seconds = double(n) / fps_;
  result->stoppedBy = stoppedBy;
  result->realTime = realTime_;
  result->background = background_;
  result->problem = problem;
  result->kept = std::move(kept_);
  result->wrote = sink_->describe();
  result->timings = timings;
  result->scenes = int(scenes_.size());
  result->changes = changes;
  return true;
}

bool Renderer::render(RenderResult* result, std::string* error) {
  if (!chooseScenes(error) || !openSound(error) || !startShow(error) || !openOutputs(error)) return false;
  startFeed();
  const auto t0 = Clock::now();
  const long step = expected_ > 0 ? std::max(1L, expected_ / 200) : long(std::max(1.0, fps_));
  long n = 0;
  // Ctrl-C or SIGTERM ends the run between frames; what was drawn is kept.
  for (const SoundFrame* sound; stopSignal() == 0 && (sound = feed_->next()) != nullptr; ++n) {
    pace(n);
    if (std::string why; !drawFrame(*sound, n, &why)) return fail(why, error);
    if (o_.progress && (n % step == 0)) showProgress(n, expected_, double(n) / fps_, false);
  }
  return finish(n, t0, result, error);
}

}  // namespace

bool render(const RenderOptions& o, RenderResult* result, std::string* error) {
  Renderer renderer(o);
  return renderer.render(result, error);
}

}  // namespace tw
