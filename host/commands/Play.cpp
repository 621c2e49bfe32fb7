#include "commands/Play.h"

#include "engine/StopSignals.h"
#include "engine/analysis/Analysis.h"
#include "engine/analysis/FrameGrid.h"
#include "engine/analysis/SoundFeed.h"
#include "engine/frame/FrameEngine.h"
#include "engine/show/ShowRun.h"
#include "engine/sound/SoundStream.h"
#include "live/Capture.h"
#include "live/Keys.h"
#include "live/Osd.h"
#include "live/PlayClock.h"
#include "live/Playback.h"
#include "live/Sources.h"
#include "live/Window.h"
#include "live/control/Command.h"
#include "live/control/MidiControl.h"
#include "live/control/NowPlaying.h"
#include "live/control/OscControl.h"
#include "live/control/Steering.h"

#include <platform/interface_host.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace tw {

namespace {

constexpr double kSeekSeconds = 5;
constexpr int kCaptureRate = 44100;
// Sound of unknown length (live, or a stream not yet at its end): the clock
// only paces the frames.
constexpr int64_t kNoEnd = int64_t(1) << 52;

std::string titleFor(const std::string& scene, bool paused, bool held) {
  // ASCII only: SDL sets an X window's titles through the C library's
  // locale, which drops (or garbles) other characters in the "C" locale.
  return scene + " - tidewave" + (paused ? " (paused)" : "") + (held ? " (held)" : "");
}

// What the window shows: the frame scaled to the window's size by the
// outputs' scaler (a new one when either size changes), kept clean so that
// the on-screen display can be drawn over it again while paused.
bool readTextFile(const std::string& path, std::string* out, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// Written whole to a temporary file first, so that a mapping is never left
// half written.
bool writeTextFile(const std::string& path, const std::string& text, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text;
    if (!out.flush()) {
      *why = "cannot write " + partial;
      return false;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    *why = "cannot replace " + path;
    return false;
  }
  return true;
}

class Picture {
 public:
  void draw(const Frame& frame, const uint32* palette32, int width, int height, ScaleFilter filter) {
    const FrameGeometry& g = frame.geometry();
    if (!scaler_ || g.width != from_.width || g.height != from_.height || g.pixelMode != from_.pixelMode ||
        width != clean_.width || height != clean_.height) {
      scaler_ = std::make_unique<Scaler>(g, width, height, Fit::Contain, filter);
      from_ = g;
      clean_ = XrgbImage(width, height);
    }
    scaler_->scale(frame, palette32, &clean_);
  }
  // Shows the picture with the display over it.
  void show(Window& window, const OsdState& osd, double now, bool blackout = false) {
    if (clean_.width == 0) return;
    shown_ = clean_;
    if (blackout) std::fill(shown_.pixels.begin(), shown_.pixels.end(), 0u);
    drawOsd(osd, now, shown_.pixels.data(), shown_.width, shown_.height, shown_.width);
    window.show(shown_.pixels.data(), shown_.width, shown_.height, shown_.rowBytes());
  }

 private:
  std::unique_ptr<Scaler> scaler_;
  FrameGeometry from_;
  XrgbImage clean_, shown_;
};

void say(const std::string& line) { std::fprintf(stderr, "tidewave: %s\n", line.c_str()); }

// One `tidewave play`: where the sound and the time come from (a file
// played, the frame clock, or live capture), what steers the show (keys,
// OSC, MIDI), and the window the frames go to. The show itself, its
// recording and the keys it publishes are the engine's (ShowRun).
class Player {
 public:
  explicit Player(const PlayOptions& o) : o_(o), live_(!o.capture.empty()), run_(say) {}
  bool play(PlayResult* result, std::string* error);

 private:
  // What happens next in the loop: a frame is drawn, the sound is not there
  // yet, or the run ends.
  enum class Step { Draw, Wait, Stop };

  bool chooseScenes(std::string* error);
  bool openSound(std::string* error);
  bool openShow(std::string* error);
  bool startSound(std::string* error);
  void openDisplay();
  bool openControls(std::string* error);
  void onKey(const SDL_KeyboardEvent& key);
  void seek(double by);
  void apply(const Command& c);
  void retitle();
  void followNowPlaying();
  Step nextSound();
  bool drawFrame();
  bool finish(PlayResult* result, std::string* error);

  const PlayOptions& o_;
  const bool live_;
  std::vector<Scene> scenes_;
  ShowOptions show_;

  // The sound: decoded ahead on its own thread (a file), or captured.
  std::unique_ptr<SoundStream> stream_;
  int rate_ = kCaptureRate;
  bool canSeek_ = false;
  int64_t first_ = 0;
  std::unique_ptr<Analyzer> analyzer_;
  int before_ = 0, span_ = 0;

  ShowRun run_;
  Window window_;
  // Declared before what reports to it, so that it outlives them.
  std::unique_ptr<PlayClock> clock_;
  std::unique_ptr<Capture> capture_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<AnalysisFeed> feed_;  // the frame clock: frames as render's

  OsdState osd_;
  Picture picture_;
  long changesSeen_ = 0;
  double fpsSince_ = 0;
  long fpsFrames_ = 0;
  uint32 modifiers_ = 0;

  SoundFrame analysed_;
  std::vector<float> left_, right_;
  Sound recent_;  // live: the newest samples, as much as one analysis reads
  std::unique_ptr<ClockedGrid> grid_;
  int64_t limit_ = -1;  // samples to play (--seconds); -1: to the end
  int64_t last_ = 0;    // the clock's last position
  int64_t heard_ = 0;   // samples played, for --seconds

  std::string lost_;  // why the sound (or the recording) ended the run
  bool running_ = true;
  bool atEnd_ = false;  // the sound ran out (rather than a key or --seconds ending the run)

  // What steers the show: the keys, OSC and MIDI, applied between frames.
  CommandQueue commands_;
  std::unique_ptr<OscControl> osc_;
  std::unique_ptr<MidiControl> midi_;
  std::unique_ptr<NowPlaying> nowPlaying_;
  long nowPlayingSeen_ = 0;
  bool learnNext_ = false;  // M was pressed: the next command key is learned
  std::unique_ptr<Steering> steering_;
};

// The scenes: the show's; or the filters given, then each other filter of
// the catalogue for N and P to step to, the rotation held.
bool Player::chooseScenes(std::string* error) {
  scenes_ = o_.scenes;
  show_ = o_.show;
  if (!scenes_.empty()) return true;
  if (o_.filters.empty()) {
    *error = "no filter to draw";
    return false;
  }
  for (const FilterInfo* f : o_.filters)
    if (o_.geometry.pixelMode != kFirstFiltersMode)
      if (std::string why = modeMismatch(*f, o_.geometry.pixelMode); !why.empty()) {
        *error = why;
        return false;
      }
  scenes_.push_back(Scene{o_.filters});
  const Catalog* catalog = o_.catalog;
  if (catalog) {
    const size_t given = size_t(std::find_if(catalog->filters.begin(), catalog->filters.end(),
                                             [&](const FilterInfo& f) { return &f == o_.filters.front(); }) -
                                catalog->filters.begin());
    for (size_t k = 1; k < catalog->filters.size(); ++k) {
      const FilterInfo& f = catalog->filters[(given + k) % catalog->filters.size()];
      if (o_.filters.size() == 1 && &f == o_.filters.front()) continue;
      scenes_.push_back(Scene{{&f}});
    }
  }
  show_.shuffle = false;
  return true;
}

// Decoding starts at once, ahead of the window and the filters.
bool Player::openSound(std::string* error) {
  if (!live_) {
    if (!o_.sound) {
      *error = "no sound to play";
      return false;
    }
    std::unique_ptr<SoundSource> source = o_.sound(error);
    if (!source) return false;
    rate_ = source->sampleRate();
    canSeek_ = source->canSeek();
    if (*error = startPastEnd(*source, o_.start); !error->empty()) return false;
    stream_ = std::make_unique<SoundStream>(std::move(source), SoundStream::defaultCapacity(rate_));
  }
  first_ = live_ ? 0 : int64_t(std::llround(o_.start * rate_));
  analyzer_ = std::make_unique<Analyzer>(rate_);
  before_ = analyzer_->before();
  span_ = before_ + analyzer_->after();
  left_.resize(size_t(span_));
  right_.resize(size_t(span_));
  recent_.sampleRate = rate_;
  grid_ = std::make_unique<ClockedGrid>(rate_, FrameRate::of(o_.fps), first_);
  limit_ = o_.seconds >= 0 ? int64_t(std::llround(o_.seconds * rate_)) : -1;
  last_ = first_;
  return !stream_ || stream_->start(first_ - before_, error);
}

bool Player::openShow(std::string* error) {
  if (!o_.record.empty() && !run_.record(o_.record, rate_, o_.fps, error)) return false;
  if (!window_.open(o_.windowWidth > 0 ? o_.windowWidth : o_.geometry.width,
                    o_.windowHeight > 0 ? o_.windowHeight : o_.geometry.height, "tidewave", error))
    return false;
  if (o_.fullscreen) window_.setFullscreen(true);
  if (!run_.start(scenes_, show_, o_.dirs, o_.geometry, o_.persistence, o_.fps, error)) return false;
  if (o_.scenes.empty()) run_.engine().rotation().hold(true);
  // Named once the filters are ready: what the title says is what runs.
  window_.setTitle(titleFor(run_.engine().sceneName(), false, false));
  return true;
}

// The sound's clock: capture, playback through the server, the wall clock,
// or the frame clock.
bool Player::startSound(std::string* error) {
  if (live_) {
    capture_ = Capture::open(o_.capture, kCaptureRate, error);
    if (!capture_) return false;
    capture_->start();
  } else if (o_.audio && !o_.frameClock) {
    std::string why;
    playback_ = Playback::open(*stream_, &why);
    if (!playback_) say(why + "; pacing the pictures by the wall clock, without sound");
  } else if (!o_.frameClock) {
    say("no audio; pacing the pictures by the wall clock");
  }
  clock_ = std::make_unique<PlayClock>(rate_, first_, kNoEnd, playback_ != nullptr);
  if (playback_) playback_->start(clock_.get());
  if (o_.frameClock && stream_) {
    AnalysisFeed::Options fo;
    fo.start = o_.start;
    fo.fps = o_.fps;
    fo.frames = o_.seconds >= 0 ? frameCountFor(o_.seconds, o_.fps) : -1;
    feed_ = std::make_unique<AnalysisFeed>(*stream_, fo);
    feed_->start();
  }
  return true;
}

void Player::openDisplay() {
  std::fprintf(stderr, "%s\n", keyHelp());
  osd_.targetFps = o_.fps;
  osd_.filterName = run_.engine().sceneName();
  if (o_.fullscreen) osd_.filterChangedAt = steadySeconds();  // started from the desktop: say what shows
  if (live_) {
    say("listening to \"" + o_.capture + "\"");
    osd_.listening = o_.capture;
    std::string ignored;  // the help panel shows none then
    listCaptureSources(&osd_.sources, &ignored);
  }
  fpsSince_ = steadySeconds();
}

bool Player::openControls(std::string* error) {
  if (o_.osc >= 0) {
    osc_ = OscControl::open(o_.osc, o_.oscFeedback, &commands_, say, error);
    if (!osc_) return false;
    say("OSC on UDP port " + std::to_string(osc_->port()));
  }
  if (o_.midi) {
    MidiMap map;
    std::string text = kDefaultMidiMap, why;
    if (!o_.midiMap.empty() && !readTextFile(o_.midiMap, &text, &why)) {
      *error = why;
      return false;
    }
    if (!map.parse(text, &why)) {
      *error = (o_.midiMap.empty() ? std::string("the default MIDI mapping") : o_.midiMap) + ": " + why;
      return false;
    }
    midi_ = MidiControl::open(*o_.midi, o_.midiApi, std::move(map), &commands_, say, error);
    if (!midi_) return false;
    say("MIDI on " + midi_->where());
  }
  // Listening to the desktop: what its players play, named on screen.
  if (live_) {
    std::string why;
    nowPlaying_ = NowPlaying::start(&why);
    if (!nowPlaying_) say(why);
  } else if (stream_ && !stream_->tags().empty()) {
    // A file names itself by its own tags.
    osd_.nowPlaying = stream_->tags();
    osd_.nowPlayingAt = steadySeconds();
    say("playing " + osd_.nowPlaying);
  }
  // The commands, keys' and controllers' alike, steer the show; what they
  // leave around it (pause, fullscreen, the panels) the window follows.
  steering_ = std::make_unique<Steering>(run_.engine(), !o_.scenes.empty(), o_.persistence, say);
  steering_->live().fullscreen = window_.fullscreen();
  return true;
}

void Player::retitle() {
  const ShowEngine& engine = run_.engine();
  window_.setTitle(
      titleFor(engine.sceneName(), clock_->paused(), !o_.scenes.empty() && engine.rotation().held()));
}

void Player::apply(const Command& c) {
  const bool changed = steering_->apply(c);
  const Steering::Live& l = steering_->live();
  if (l.paused != clock_->paused()) {
    clock_->setPaused(l.paused, steadySeconds());
    grid_->resume();
  }
  if (l.fullscreen != window_.fullscreen()) window_.toggleFullscreen();
  osd_.help = l.help;
  osd_.info = l.info;
  osd_.settings = l.settings;
  osd_.filterSettings = run_.engine().settings();
  if (l.quit) running_ = false;
  if (changed) retitle();
}

void Player::seek(double by) {
  if (live_ || feed_) return;
  if (by < 0 && !canSeek_) {
    say(stream_->name() + " cannot seek backwards");
    return;
  }
  const double now = steadySeconds();
  const int64_t end = clock_->end();
  const int64_t to = std::clamp<int64_t>(clock_->position(now) + int64_t(std::llround(by * rate_)), first_,
                                         std::max(first_, end - 1));
  std::string why;
  if (!stream_->seek(to - before_, &why)) say(why);
  clock_->seek(to, now);
  last_ = clock_->position(now);
  grid_->restartAt(last_);
}

void Player::onKey(const SDL_KeyboardEvent& key) {
  const KeyAction action = actionFor(key.keysym.sym, key.keysym.mod);
  // Seeking repeats while held; the toggles act once per press.
  if (key.repeat && action != KeyAction::SeekBack && action != KeyAction::SeekForward) return;
  switch (action) {
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
      seek(action == KeyAction::SeekBack ? -kSeekSeconds : kSeekSeconds);
      break;
    case KeyAction::MidiLearn:
      if (!midi_) {
        say("MIDI learn needs --midi");
        break;
      }
      learnNext_ = true;
      say("MIDI learn: press the key whose command a control should take");
      break;
    default:
      // The rest steer the show, as OSC does: through the commands.
      if (const std::optional<Command> c = commandFor(action)) {
        if (learnNext_) {
          learnNext_ = false;
          const std::string address = addressOf(c->kind).substr(std::strlen("/tidewave/"));
          say("MIDI learn: move a control for " + address);
          const std::string saveTo = o_.midiMapSaveTo;
          midi_->learn(address, [saveTo](const MidiMap& map) {
            std::string why;
            const bool saved = !saveTo.empty() && writeTextFile(saveTo, map.text(), &why);
            say("MIDI learn: " + map.text().substr(0, map.text().find('\n')) +
                (saved ? ", saved in " + saveTo : std::string()));
          });
          break;
        }
        commands_.push(*c);
      }
      break;
  }
}

void Player::followNowPlaying() {
  if (!nowPlaying_ || nowPlaying_->changes() == nowPlayingSeen_) return;
  nowPlayingSeen_ = nowPlaying_->changes();
  osd_.nowPlaying = nowPlaying_->current();
  osd_.nowPlayingAt = steadySeconds();
  if (!osd_.nowPlaying.empty()) say("playing " + osd_.nowPlaying);
}

// The next frame's sound, analysed into analysed_: the frame clock's next
// frame, or what is heard now once the clock reaches the next grid point (a
// late frame skips the points it missed).
Player::Step Player::nextSound() {
  if (feed_) {
    const SoundFrame* sound = feed_->next();
    if (sound == nullptr) return Step::Stop;
    analysed_ = *sound;
    heard_ = int64_t(std::llround(double(run_.frames() + 1) / o_.fps * rate_));
    return Step::Draw;
  }
  if (stream_ && stream_->end() >= 0 && stream_->end() < clock_->end()) clock_->setEnd(stream_->end());
  const int64_t pos = clock_->position(steadySeconds());
  heard_ += std::max<int64_t>(0, pos - last_);
  last_ = pos;
  if (limit_ >= 0 && heard_ >= limit_) return Step::Stop;
  if (pos >= clock_->end()) {
    atEnd_ = true;
    return Step::Stop;
  }
  if (pos < grid_->due()) {
    // Wait for the sound to reach the next frame's time, in small steps so
    // that keys stay quick.
    const double wait = std::min(double(grid_->due() - pos) / rate_, 0.005);
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    return Step::Wait;
  }
  if (live_) {
    if (capture_->failed()) {
      lost_ = "the sound server stopped giving sound from \"" + o_.capture + "\"";
      return Step::Stop;
    }
    capture_->ring().latest(span_, &recent_);
    analyzer_->analyseNewest(recent_, &analysed_);
  } else {
    if (!stream_->read(pos - before_, span_, left_.data(), right_.data()))
      return Step::Wait;  // a seek came between
    stream_->release(pos - before_);
    analyzer_->analyse(SampleWindow{left_.data(), right_.data(), pos - before_, span_, -1}, pos, &analysed_);
  }
  grid_->take(pos);
  return Step::Draw;
}

bool Player::drawFrame() {
  if (std::string why; !run_.draw(analysed_, modifiers_, &why)) {
    lost_ = why;
    return false;
  }
  const ShowEngine& engine = run_.engine();
  if (osd_.settings) osd_.filterSettings = engine.settings();  // the scene may have changed
  if (engine.changes() != changesSeen_) {
    // The scene that arrives is named as it comes.
    changesSeen_ = engine.changes();
    osd_.filterName = engine.sceneName();
    osd_.filterChangedAt = steadySeconds();
    say(osd_.filterName + " (" + modeNames(engine.sceneMode()) + ")");
    retitle();
  }
  int outW = 0, outH = 0;
  window_.outputSize(&outW, &outH);
  picture_.draw(engine.frame(), engine.palette32(), outW, outH, o_.scale);
  const double shownAt = steadySeconds();
  if (++fpsFrames_, shownAt - fpsSince_ >= 0.5) {
    osd_.fps = double(fpsFrames_) / (shownAt - fpsSince_);
    fpsSince_ = shownAt, fpsFrames_ = 0;
  }
  osd_.drawing.clear();
  for (const FilterTiming& t : engine.sceneTimings()) osd_.drawing.push_back({t.name, t.meanMicros});
  picture_.show(window_, osd_, shownAt, steering_->live().blackout);
  return true;
}

bool Player::finish(PlayResult* result, std::string* error) {
  if (playback_) atEnd_ ? playback_->finish() : playback_->stop();
  if (capture_) capture_->stop();
  if (feed_) feed_->stop();
  if (stream_) {
    result->problem = stream_->problem();
    stream_->stop();
  }
  std::string why;
  const bool shot = o_.screenshot.empty() || window_.screenshot(o_.screenshot, &why);
  result->timings = run_.engine().timings();
  std::string recordWhy;
  if (!run_.finish(lost_.empty(), &recordWhy) && lost_.empty()) lost_ = recordWhy;
  result->frames = run_.frames();
  result->soundSeconds = double(heard_) / rate_;
  result->audio = playback_ != nullptr;
  result->dropped = grid_->dropped();
  if (!lost_.empty() || !shot) {
    *error = lost_.empty() ? why : lost_;
    return false;
  }
  return true;
}

bool Player::play(PlayResult* result, std::string* error) {
  if (!chooseScenes(error) || !openSound(error) || !openShow(error) || !startSound(error)) return false;
  openDisplay();
  if (!openControls(error)) return false;
  // Ctrl-C in the terminal, or SIGTERM, quits as Esc does.
  while (running_ && stopSignal() == 0) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) running_ = false;
      if (e.type == SDL_KEYDOWN) onKey(e.key);
    }
    for (const Command& c : commands_.drain()) apply(c);
    if (!running_) break;
    if (osc_) osc_->feedback(steering_->state());
    followNowPlaying();
    // Published every frame, as the keyboard is: the voxel filters poll it
    // (while paused too). Keys held on a controller add to the keyboard's.
    modifiers_ = modifiersFor(uint16_t(SDL_GetModState())) | steering_->live().modifiers;
    tw_set_modifiers(modifiers_);
    if (clock_->paused()) {
      // The display may change while paused.
      picture_.show(window_, osd_, steadySeconds(), steering_->live().blackout);
      SDL_WaitEventTimeout(nullptr, 30);
      continue;
    }
    const Step step = nextSound();
    if (step == Step::Stop) break;
    if (step == Step::Draw && !drawFrame()) break;
  }
  return finish(result, error);
}

}  // namespace

bool play(const PlayOptions& o, PlayResult* result, std::string* error) {
  Player player(o);
  return player.play(result, error);
}

}  // namespace tw
