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

}  // namespace

bool play(const PlayOptions& o, PlayResult* result, std::string* error) {
  const bool live = !o.capture.empty();
  // The scenes: the show's; or the filters given, then each other filter
  // of the catalogue for N and P to step to, the rotation held.
  std::vector<Scene> scenes = o.scenes;
  ShowOptions show = o.show;
  if (scenes.empty()) {
    if (o.filters.empty()) {
      *error = "no filter to draw";
      return false;
    }
    for (const FilterInfo* f : o.filters)
      if (o.geometry.pixelMode != kFirstFiltersMode)
        if (std::string why = modeMismatch(*f, o.geometry.pixelMode); !why.empty()) {
          *error = why;
          return false;
        }
    scenes.push_back(Scene{o.filters});
    const size_t given =
        o.catalog ? size_t(std::find_if(o.catalog->filters.begin(), o.catalog->filters.end(),
                                        [&](const FilterInfo& f) { return &f == o.filters.front(); }) -
                           o.catalog->filters.begin())
                  : 0;
    if (o.catalog)
      for (size_t k = 1; k < o.catalog->filters.size(); ++k) {
        const FilterInfo& f = o.catalog->filters[(given + k) % o.catalog->filters.size()];
        if (o.filters.size() == 1 && &f == o.filters.front()) continue;
        scenes.push_back(Scene{{&f}});
      }
    show.shuffle = false;
  }

  // The sound: decoding starts at once, ahead of the window and the filters.
  std::unique_ptr<SoundStream> stream;
  int rate = kCaptureRate;
  int64_t length = kNoEnd;
  bool canSeek = false;
  if (!live) {
    if (!o.sound) {
      *error = "no sound to play";
      return false;
    }
    std::unique_ptr<SoundSource> source = o.sound(error);
    if (!source) return false;
    rate = source->sampleRate();
    canSeek = source->canSeek();
    if (source->lengthHint() >= 0 && o.start >= double(source->lengthHint()) / rate) {
      *error = "--start " + std::to_string(o.start) + " s lies past the end of " + source->name() + " (" +
               std::to_string(double(source->lengthHint()) / rate) + " s)";
      return false;
    }
    stream = std::make_unique<SoundStream>(std::move(source), SoundStream::defaultCapacity(rate));
  }
  const int64_t first = live ? 0 : int64_t(std::llround(o.start * rate));
  Analyzer analyzer(rate);
  const int before = analyzer.before(), span = before + analyzer.after();
  if (stream && !stream->start(first - before, error)) return false;

  ShowRun run([](const std::string& line) { std::fprintf(stderr, "tidewave: %s\n", line.c_str()); });
  ShowEngine& engine = run.engine();
  if (!o.record.empty() && !run.record(o.record, rate, o.fps, error)) return false;
  Window window;
  if (!window.open(o.windowWidth > 0 ? o.windowWidth : o.geometry.width,
                   o.windowHeight > 0 ? o.windowHeight : o.geometry.height, "tidewave", error))
    return false;
  if (o.fullscreen) window.setFullscreen(true);
  if (!run.start(scenes, show, o.dirs, o.geometry, o.persistence, o.fps, error)) return false;
  if (o.scenes.empty()) engine.rotation().hold(true);
  // Named once the filters are ready: what the title says is what runs.
  window.setTitle(titleFor(engine.sceneName(), false, false));

  std::unique_ptr<Capture> capture;
  std::unique_ptr<Playback> playback;
  if (live) {
    capture = Capture::open(o.capture, kCaptureRate, error);
    if (!capture) return false;
    capture->start();
  } else if (o.audio && !o.frameClock) {
    std::string why;
    playback = Playback::open(*stream, &why);
    if (!playback)
      std::fprintf(stderr, "tidewave: %s; pacing the pictures by the wall clock, without sound\n",
                   why.c_str());
  } else if (!o.frameClock) {
    std::fprintf(stderr, "tidewave: no audio; pacing the pictures by the wall clock\n");
  }
  PlayClock clock(rate, first, length, playback != nullptr);
  if (playback) playback->start(&clock);
  // With the frame clock, the frames come as render's do.
  std::unique_ptr<AnalysisFeed> feed;
  if (o.frameClock && stream) {
    AnalysisFeed::Options fo;
    fo.start = o.start;
    fo.fps = o.fps;
    fo.frames = o.seconds >= 0 ? frameCountFor(o.seconds, o.fps) : -1;
    feed = std::make_unique<AnalysisFeed>(*stream, fo);
    feed->start();
  }
  std::fprintf(stderr, "%s\n", keyHelp());
  OsdState osd;
  osd.targetFps = o.fps;
  osd.filterName = engine.sceneName();
  if (o.fullscreen) osd.filterChangedAt = steadySeconds();  // started from the desktop: say what shows
  if (live) {
    std::fprintf(stderr, "tidewave: listening to \"%s\"\n", o.capture.c_str());
    osd.listening = o.capture;
    std::string ignored;  // the help panel shows none then
    listCaptureSources(&osd.sources, &ignored);
  }
  Picture picture;
  long changesSeen = 0;
  auto retitle = [&] {
    window.setTitle(
        titleFor(engine.sceneName(), clock.paused(), !o.scenes.empty() && engine.rotation().held()));
  };
  double fpsSince = steadySeconds();
  long fpsFrames = 0;

  SoundFrame analysed;
  std::vector<float> left(static_cast<size_t>(span)), right(static_cast<size_t>(span));
  Sound recent;  // live: the newest samples, as much as one analysis reads
  recent.sampleRate = rate;
  ClockedGrid grid(rate, FrameRate::of(o.fps), first);
  const int64_t limit = o.seconds >= 0 ? int64_t(std::llround(o.seconds * rate)) : -1;
  int64_t last = first;
  int64_t heard = 0;  // samples played, for --seconds

  std::string lost;  // why live sound ended the run
  bool running = true;
  bool atEnd = false;  // the sound ran out (rather than a key or --seconds ending the run)

  // What steers the show: the keys and OSC, applied between frames.
  CommandQueue commands;
  std::unique_ptr<OscControl> osc;
  if (o.osc >= 0) {
    osc = OscControl::open(
        o.osc, o.oscFeedback, &commands,
        [](const std::string& line) { std::fprintf(stderr, "tidewave: %s\n", line.c_str()); }, error);
    if (!osc) return false;
    std::fprintf(stderr, "tidewave: OSC on UDP port %d\n", osc->port());
  }
  std::unique_ptr<MidiControl> midi;
  if (o.midi) {
    MidiMap map;
    std::string text = kDefaultMidiMap, why;
    if (!o.midiMap.empty() && !readTextFile(o.midiMap, &text, &why)) {
      *error = why;
      return false;
    }
    if (!map.parse(text, &why)) {
      *error = (o.midiMap.empty() ? std::string("the default MIDI mapping") : o.midiMap) + ": " + why;
      return false;
    }
    midi = MidiControl::open(
        *o.midi, o.midiApi, std::move(map), &commands,
        [](const std::string& line) { std::fprintf(stderr, "tidewave: %s\n", line.c_str()); }, error);
    if (!midi) return false;
    std::fprintf(stderr, "tidewave: MIDI on %s\n", midi->where().c_str());
  }
  // Listening to the desktop: what its players play, named on screen.
  std::unique_ptr<NowPlaying> nowPlaying;
  long nowPlayingSeen = 0;
  if (live) {
    std::string why;
    nowPlaying = NowPlaying::start(&why);
    if (!nowPlaying) std::fprintf(stderr, "tidewave: %s\n", why.c_str());
  } else if (stream && !stream->tags().empty()) {
    // A file names itself by its own tags.
    osd.nowPlaying = stream->tags();
    osd.nowPlayingAt = steadySeconds();
    std::fprintf(stderr, "tidewave: playing %s\n", osd.nowPlaying.c_str());
  }
  bool learnNext = false;  // M was pressed: the next command key is learned
  // The commands, keys' and controllers' alike, steer the show; what they
  // leave around it (pause, fullscreen, the panels) the window follows.
  Steering steering(engine, !o.scenes.empty(), o.persistence,
                    [](const std::string& line) { std::fprintf(stderr, "tidewave: %s\n", line.c_str()); });
  steering.live().fullscreen = window.fullscreen();
  const auto apply = [&](const Command& c) {
    const bool changed = steering.apply(c);
    const Steering::Live& l = steering.live();
    if (l.paused != clock.paused()) {
      clock.setPaused(l.paused, steadySeconds());
      grid.resume();
    }
    if (l.fullscreen != window.fullscreen()) window.toggleFullscreen();
    osd.help = l.help;
    osd.info = l.info;
    osd.settings = l.settings;
    osd.filterSettings = engine.settings();
    if (l.quit) running = false;
    if (changed) retitle();
  };
  const auto tellControls = [&] {
    if (osc) osc->feedback(steering.state());
  };

  while (running) {
    // Ctrl-C in the terminal, or SIGTERM, quits as Esc does.
    if (stopSignal() != 0) break;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) running = false;
      if (e.type != SDL_KEYDOWN) continue;
      const double now = steadySeconds();
      const KeyAction action = actionFor(e.key.keysym.sym, e.key.keysym.mod);
      // Seeking repeats while held; the toggles act once per press.
      if (e.key.repeat && action != KeyAction::SeekBack && action != KeyAction::SeekForward) continue;
      switch (action) {
        case KeyAction::SeekBack:
        case KeyAction::SeekForward: {
          if (live || feed) break;
          const double by = action == KeyAction::SeekBack ? -kSeekSeconds : kSeekSeconds;
          if (by < 0 && !canSeek) {
            std::fprintf(stderr, "tidewave: %s cannot seek backwards\n", stream->name().c_str());
            break;
          }
          const int64_t end = clock.end();
          const int64_t to = std::clamp<int64_t>(clock.position(now) + int64_t(std::llround(by * rate)),
                                                 first, std::max(first, end - 1));
          std::string why;
          if (!stream->seek(to - before, &why)) std::fprintf(stderr, "tidewave: %s\n", why.c_str());
          clock.seek(to, now);
          last = clock.position(now);
          grid.restartAt(last);
          break;
        }
        case KeyAction::MidiLearn:
          if (!midi) {
            std::fprintf(stderr, "tidewave: MIDI learn needs --midi\n");
            break;
          }
          learnNext = true;
          std::fprintf(stderr, "tidewave: MIDI learn: press the key whose command a control should take\n");
          break;
        default:
          // The rest steer the show, as OSC does: through the commands.
          if (const std::optional<Command> c = commandFor(action)) {
            if (learnNext) {
              learnNext = false;
              const std::string address = addressOf(c->kind).substr(std::strlen("/tidewave/"));
              std::fprintf(stderr, "tidewave: MIDI learn: move a control for %s\n", address.c_str());
              const std::string saveTo = o.midiMapSaveTo;
              midi->learn(address, [address, saveTo](const MidiMap& map) {
                std::string why;
                const bool saved = !saveTo.empty() && writeTextFile(saveTo, map.text(), &why);
                std::fprintf(stderr, "tidewave: MIDI learn: %s%s%s\n",
                             map.text().substr(0, map.text().find('\n')).c_str(), saved ? ", saved in " : "",
                             saved ? saveTo.c_str() : "");
              });
              break;
            }
            commands.push(*c);
          }
          break;
      }
    }
    for (const Command& c : commands.drain()) apply(c);
    if (!running) break;
    tellControls();
    if (nowPlaying && nowPlaying->changes() != nowPlayingSeen) {
      nowPlayingSeen = nowPlaying->changes();
      osd.nowPlaying = nowPlaying->current();
      osd.nowPlayingAt = steadySeconds();
      if (!osd.nowPlaying.empty()) std::fprintf(stderr, "tidewave: playing %s\n", osd.nowPlaying.c_str());
    }
    // Published every frame, as the keyboard is: the voxel filters poll it
    // (while paused too). Keys held on a controller add to the keyboard's.
    const uint32 modifiers = modifiersFor(uint16_t(SDL_GetModState())) | steering.live().modifiers;
    tw_set_modifiers(modifiers);

    if (clock.paused()) {
      picture.show(window, osd, steadySeconds(),
                   steering.live().blackout);  // the display may change while paused
      SDL_WaitEventTimeout(nullptr, 30);
      continue;
    }
    if (feed) {
      const SoundFrame* sound = feed->next();
      if (sound == nullptr) break;
      analysed = *sound;
      heard = int64_t(std::llround(double(run.frames() + 1) / o.fps * rate));
    } else {
      if (stream && stream->end() >= 0 && stream->end() < clock.end()) clock.setEnd(stream->end());
      const int64_t pos = clock.position(steadySeconds());
      heard += std::max<int64_t>(0, pos - last);
      last = pos;
      if (limit >= 0 && heard >= limit) break;
      if (pos >= clock.end()) {
        atEnd = true;
        break;
      }
      if (pos < grid.due()) {
        // Wait for the sound to reach the next frame's time, in small steps so
        // that keys stay quick.
        const double wait = std::min(double(grid.due() - pos) / rate, 0.005);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        continue;
      }
      // Draw what is heard now; a late frame skips the grid points it missed.
      if (live) {
        if (capture->failed()) {
          lost = "the sound server stopped giving sound from \"" + o.capture + "\"";
          break;
        }
        capture->ring().latest(span, &recent);
        analyzer.analyseNewest(recent, &analysed);
      } else {
        if (!stream->read(pos - before, span, left.data(), right.data())) continue;  // a seek came between
        stream->release(pos - before);
        analyzer.analyse(SampleWindow{left.data(), right.data(), pos - before, span, -1}, pos, &analysed);
      }
      grid.take(pos);
    }
    if (std::string why; !run.draw(analysed, modifiers, &why)) {
      lost = why;
      break;
    }
    if (osd.settings) osd.filterSettings = engine.settings();  // the scene may have changed
    if (engine.changes() != changesSeen) {
      // The scene that arrives is named as it comes.
      changesSeen = engine.changes();
      osd.filterName = engine.sceneName();
      osd.filterChangedAt = steadySeconds();
      std::fprintf(stderr, "tidewave: %s (%s)\n", osd.filterName.c_str(),
                   modeNames(engine.sceneMode()).c_str());
      retitle();
    }
    int outW = 0, outH = 0;
    window.outputSize(&outW, &outH);
    picture.draw(engine.frame(), engine.palette32(), outW, outH, o.scale);
    const double shownAt = steadySeconds();
    if (++fpsFrames, shownAt - fpsSince >= 0.5) {
      osd.fps = double(fpsFrames) / (shownAt - fpsSince);
      fpsSince = shownAt, fpsFrames = 0;
    }
    osd.drawing.clear();
    for (const FilterTiming& t : engine.sceneTimings()) osd.drawing.push_back({t.name, t.meanMicros});
    picture.show(window, osd, shownAt, steering.live().blackout);
  }
  const long frames = run.frames();

  if (playback) atEnd ? playback->finish() : playback->stop();
  if (capture) capture->stop();
  if (feed) feed->stop();
  if (stream) {
    result->problem = stream->problem();
    stream->stop();
  }
  std::string why;
  const bool shot = o.screenshot.empty() || window.screenshot(o.screenshot, &why);
  const std::vector<FilterTiming> timings = engine.timings();
  std::string recordWhy;
  if (!run.finish(lost.empty(), &recordWhy) && lost.empty()) lost = recordWhy;
  result->frames = frames;
  result->soundSeconds = double(heard) / rate;
  result->audio = playback != nullptr;
  result->dropped = grid.dropped();
  result->timings = timings;
  if (!lost.empty() || !shot) {
    *error = lost.empty() ? why : lost;
    return false;
  }
  return true;
}

}  // namespace tw
