// tidewave: turns a piece of music into frames drawn by the filters of the
// add-ons it finds. Commands: list, analyse, render, play, demo (see docs/host.md).
#include "commands/Demo.h"
#include "commands/Play.h"
#include "commands/Render.h"
#include "commands/Report.h"
#include "engine/StopSignals.h"
#include "engine/addons/Catalog.h"
#include "engine/frame/FilterSet.h"
#include "engine/frame/HeldKeys.h"
#include "live/Capture.h"
#include "live/Sources.h"
#include "output/Sinks.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tw::Catalog;
using tw::FilterInfo;

int failWith(const std::string& why) {
  std::fprintf(stderr, "tidewave: %s\n", why.c_str());
  return 1;
}

// The trailing %c makes anything after the height give a 4th conversion, so only exactly 3 passes.
// "640x480" yields w = 640, x = 'x', h = 480. "640x480p" and "640*480" are rejected. Both sides
// must be within 8 … 7680 by 8 … 4320.
bool parseSize(const std::string& text, int* width, int* height, const std::string& option,
               const char* example, std::string* error) {
  int w = 0, h = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 8 ||
      h < 8 || w > 7680 || h > 4320) {
    *error = option + " '" + text + "' is not WIDTHxHEIGHT between 8x8 and 7680x4320 (e.g. " + example + ")";
    return false;
  }
  *width = w, *height = h;
  return true;
}
// The --size form, writing straight into the frame geometry.
bool parseSize(const std::string& text, tw::FrameGeometry* g, std::string* error) {
  return parseSize(text, &g->width, &g->height, "--size", "640x480", error);
}

// Standard output for the host's own data (a listing, a report, a stream):
// the program keeps the real one to itself and points stdout at stderr, so
// that what add-ons print (progress lines) cannot mix into the data.
FILE* claimStdout() {
  // Flushes first, so text already buffered for stdout reaches the real output before fd 1 is
  // pointed at stderr. The duplicate taken by dup(1) stays the only handle on the real stdout.
  std::fflush(stdout);
  const int fd = dup(1);
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out == nullptr || dup2(2, 1) < 0) return nullptr;
  return out;
}

// The file name is captured by value. Each call opens the sound anew, so every run gets its own
// source.
tw::SoundOpener opener(const std::string& file) {
  return [file](std::string* why) { return tw::openSound(file, why); };
}

struct Common {
  std::string addons, base, data, image;
  // --data-dir sets both data and base, but --base-dir is applied after and wins for base.
  // --data-dir D --base-dir B gives data D, base B.
  tw::HostDirs dirs() const {
    tw::HostDirs d = tw::defaultDirs();
    if (!addons.empty()) d.addons = addons;
    if (!data.empty()) {
      d.data = data;
      d.base = data;
    }
    if (!base.empty()) d.base = base;
    if (!image.empty()) d.image = image;
    return d;
  }
};

// Prints the failure itself, so callers only return 1. Quiet drops the per-add-on "skipped" lines,
// which the listing uses.
bool openAddons(const tw::HostDirs& dirs, Catalog* catalog, bool quiet) {
  std::string why;
  if (!tw::openCatalog(dirs, catalog, &why)) {
    failWith(why);
    return false;
  }
  if (!quiet)
    for (const std::string& f : catalog->failures) std::fprintf(stderr, "tidewave: skipped %s\n", f.c_str());
  return true;
}

// "1:23", or "1:02:03" past the hour.
std::string minutesText(double seconds) {
  // Fractions are dropped. 83.9 s gives "1:23", and 3723 s gives h = 1, m = 2, s = 3, so
  // "1:02:03".
  const long s = long(seconds), h = s / 3600, m = s / 60 % 60;
  char text[48];
  if (h > 0)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", m, s % 60);
  return text;
}

// How a show runs: the same options, names and words for render and play.
struct ShowArgs {
  std::string show;  // a show file, or "all"
  double sceneSeconds = 30, jitter = 0, minSceneSeconds = 8, crossfade = 3;
  bool shuffle = false;
  uint64_t seed = 1;
  std::string beatCuts;  // the sensitivity, or empty for the default
};

void addShowOptions(CLI::App* command, ShowArgs& a) {
  command->add_option(
      "--show", a.show,
      "a show: a file of scenes (one a line, filters joined by +, # comments), or 'all' (every "
      "filter)");
  command->add_option("--scene-seconds", a.sceneSeconds, "how long a scene of a show stays (default 30)")
      ->check(CLI::Range(0.1, 86400.0));
  command->add_option("--scene-jitter", a.jitter, "a scene's stay varies by up to this, either way (seconds)")
      ->check(CLI::Range(0.0, 3600.0));
  command->add_flag("--shuffle", a.shuffle, "the scenes in a shuffled order (each once a round)");
  command->add_option("--seed", a.seed, "the shuffle's and jitter's seed: the same seed, the same show");
  // expected(0, 1) lets --beat-cuts come with no value; the string then stays empty and means
  // sensitivity 1.
  command
      ->add_option("--beat-cuts", a.beatCuts,
                   "cut to the next scene on a strong onset, after --min-scene-seconds (sensitivity 0.1-10, "
                   "default 1)")
      ->expected(0, 1);
  command->add_option("--min-scene-seconds", a.minSceneSeconds, "no beat cut before a scene stayed this long")
      ->check(CLI::Range(0.0, 3600.0));
  command
      ->add_option("--crossfade", a.crossfade, "seconds over which one scene blends into the next; 0: cuts")
      ->check(CLI::Range(0.0, 60.0));
}

// The scenes: the show's, or none (the filters given make one scene).
bool showScenes(const ShowArgs& a, const CLI::App* command, const Catalog& catalog, tw::ShowOptions* o,
                std::vector<tw::Scene>* scenes, std::string* why) {
  o->sceneSeconds = a.sceneSeconds;
  o->jitterSeconds = a.jitter;
  o->shuffle = a.shuffle;
  o->seed = a.seed;
  o->beatCuts = 0;
  // Beat cuts stay off (0) unless the option appears at all.
  if (command->count("--beat-cuts") > 0) {
    char* end = nullptr;
    o->beatCuts = a.beatCuts.empty() ? 1.0 : std::strtod(a.beatCuts.c_str(), &end);
    // strtod must consume the whole text, and the negated range test also turns away NaN. "2x" and
    // "20" both fail.
    if (!a.beatCuts.empty() &&
        (end == a.beatCuts.c_str() || *end != 0 || !(o->beatCuts >= 0.1 && o->beatCuts <= 10))) {
      *why = "--beat-cuts '" + a.beatCuts + "' is not a sensitivity from 0.1 to 10";
      return false;
    }
  }
  o->minSceneSeconds = a.minSceneSeconds;
  o->crossfadeSeconds = a.crossfade;
  // With no show the options are still filled in but the scenes stay empty, so the given filters
  // make the single scene.
  if (a.show.empty()) return true;
  return tw::loadShow(a.show, catalog, scenes, why);
}

// What render and play share, declared once with the same names, words and
// defaults: the sound, the filters or the show, the frame, the output's size,
// time, fade and recording.
struct RunArgs {
  std::string file, size = "640x480", videoSize, scale = "nearest", record;
  std::vector<std::string> filters;
  double fps = 60, start = 0, seconds = -1;
  int mode = 0;  // 8 or 32; 0: each scene's first filter's own
  float persistence = -1;
  ShowArgs show;
};

// The --video-size help differs between render (output size) and play (window size), so each
// passes its own wording.
void addRunOptions(CLI::App* command, RunArgs& a, const std::string& videoSizeWhat) {
  command->add_option("FILE", a.file, "audio file (default: the embedded demo track)");
  command
      ->add_option("--filter", a.filters,
                   "filter by display name (repeat to draw several into one frame); or --show")
      ->allow_extra_args(false);
  addShowOptions(command, a.show);
  command->add_option("--size", a.size, "the filters' frame WIDTHxHEIGHT (default 640x480)");
  command->add_option("--video-size", a.videoSize, videoSizeWhat);
  command->add_option("--scale", a.scale, "scaling: nearest (crisp pixels) or smooth")
      ->check(CLI::IsMember({"nearest", "smooth"}));
  command
      ->add_option("--mode", a.mode,
                   "pixel mode: 8 (indexed) or 32 (default: the first filter's own, 8-bit when it draws it)")
      ->check(CLI::IsMember({8, 32}));
  command->add_option("--fps", a.fps, "frames per second")->check(CLI::Range(1.0, 240.0));
  command->add_option("--start", a.start, "seconds into the piece")->check(CLI::NonNegativeNumber);
  command->add_option("--seconds", a.seconds, "seconds of sound to draw (default: to the end)")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--persistence", a.persistence, "share of the previous frame kept (overrides hostFactor)")
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--record", a.record, "save the analysis stream of the frames drawn to FILE");
}

// The filters or the scenes asked for; false with a reason.
bool runFilters(const RunArgs& a, const CLI::App* command, const Catalog& catalog,
                std::vector<const FilterInfo*>* filters, tw::ShowOptions* show,
                std::vector<tw::Scene>* scenes, std::string* why) {
  // Names are resolved in order; the first unknown one stops the run with the full list of filter
  // names.
  for (const std::string& name : a.filters) {
    const FilterInfo* f = tw::findFilter(catalog, name);
    if (!f) {
      *why = "unknown filter \"" + name + "\"; the filters are: " + tw::filterNames(catalog);
      return false;
    }
    filters->push_back(f);
  }
  if (!showScenes(a.show, command, catalog, show, scenes, why)) return false;
  // Filters and a show cannot both be given; an empty result from both is left for the caller to
  // reject.
  if (!filters->empty() && !scenes->empty()) {
    *why = "--filter draws one scene and --show a show of them: give one of the two";
    return false;
  }
  return true;
}

// What render and play share, from the arguments both declare; false with a
// reason.
bool runOptions(const RunArgs& a, const CLI::App* command, const Catalog& catalog, const tw::HostDirs& dirs,
                tw::RunOptions* o, std::string* why) {
  if (!parseSize(a.size, &o->geometry, why)) return false;
  // --mode 0, the default, leaves the pixel mode to the first filter.
  o->geometry.pixelMode = a.mode == 0 ? tw::kFirstFiltersMode : tw::pixelModeOfBits(a.mode);
  o->scale = a.scale == "smooth" ? tw::ScaleFilter::Smooth : tw::ScaleFilter::Nearest;
  o->dirs = dirs;
  o->fps = a.fps;
  o->start = a.start;
  o->seconds = a.seconds;
  // The -1 default leaves the optional empty, so the first filter's hostFactor applies.
  if (a.persistence >= 0) o->persistence = a.persistence;
  o->record = a.record;
  // The filters or scenes come last, after the sizes and times are set.
  return runFilters(a, command, catalog, &o->filters, &o->show, &o->scenes, why);
}

void printTimings(const tw::RenderResult& r) {
  if (!r.problem.empty()) std::fprintf(stderr, "tidewave: %s\n", r.problem.c_str());
  std::fprintf(stderr, "%ld frames in %.2f s (%.0f frames/s)\n", r.frames, r.wallSeconds,
               r.wallSeconds > 0 ? double(r.frames) / r.wallSeconds : 0.0);
  // The scene line appears only for a real show of more than one scene.
  if (r.scenes > 1) std::fprintf(stderr, "a show of %d scenes: %ld changes\n", r.scenes, r.changes);
  for (const tw::FilterTiming& t : r.timings)
    std::fprintf(stderr, "  %-16s drawing: mean %8.1f us, worst %8.1f us per frame\n", t.name.c_str(),
                 t.meanMicros, t.worstMicros);
}

// `render`'s own arguments beside the shared ones.
struct RenderArgs {
  RunArgs run;
  std::string output = "null", sheet, replay, fit = "contain", quality = "normal", preset, pace = "auto",
              holdKeys;
  int crf = -1;
  double warmUp = 0;
};

CLI::App* addRender(CLI::App& app, RenderArgs& a) {
  CLI::App* c = app.add_subcommand("render", "draw filters over a piece of music into a video or pictures");
  addRunOptions(c, a.run,
                "size of the video or pictures WIDTHxHEIGHT, the frame scaled into it (default: --size)");
  c->add_option("-o,--output", a.output,
                "out.mp4 | out.mkv | out.webm | dir/%05d.png | - (YUV4MPEG2 on stdout) | null");
  c->add_option("--sheet", a.sheet, "also write a labelled contact sheet (PNG)");
  c->add_option("--fit", a.fit, "how the frame fills --video-size: contain (bars), cover (crop) or stretch")
      ->check(CLI::IsMember({"contain", "cover", "stretch"}));
  c->add_option("--quality", a.quality,
                "video files: draft (fastest), normal (visually lossless) or high (smaller, slower)")
      ->check(CLI::IsMember({"draft", "normal", "high"}));
  c->add_option("--crf", a.crf, "video files: the encoder's own CRF (x264 0-51, VP9 0-63), over --quality")
      ->check(CLI::Range(0, 63));
  c->add_option("--preset", a.preset, "H.264 files: x264's own preset (ultrafast … veryslow), over --quality")
      ->check(CLI::IsMember(
          {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}));
  c->add_option("--warm-up", a.warmUp, "seconds to wait after prepare (lets picture loaders finish)")
      ->check(CLI::Range(0.0, 60.0));
  c->add_option("--pace", a.pace,
                "auto (real time while a filter works in the background), realtime, or fast")
      ->check(CLI::IsMember({"auto", "realtime", "fast"}));
  c->add_option("--replay", a.replay, "draw from a saved analysis stream instead of sound")
      ->check(CLI::ExistingFile);
  c->add_option("--hold-keys", a.holdKeys,
                std::string("modifier keys held down for the whole render, e.g. left-shift,control "
                            "(the voxel filters steer with them): ") +
                    tw::heldKeyNames());
  return c;
}

int runRender(const CLI::App* command, const RenderArgs& a, const tw::HostDirs& dirs) {
  // Stdout is claimed first, before the add-ons are opened, so anything they print while loading
  // already goes to stderr and not into the stream.
  if (a.output == "-") {
    FILE* out = claimStdout();
    if (out == nullptr) return failWith("cannot set up standard output for the stream");
    tw::setStreamOutput(out);
  }
  tw::RenderOptions o;
  std::string why;
  Catalog catalog;
  if (!openAddons(dirs, &catalog, false)) return 1;
  if (!runOptions(a.run, command, catalog, dirs, &o, &why)) return failWith(why);
  // Without --video-size the width and height stay 0, meaning the frame's own size.
  if (!a.run.videoSize.empty() &&
      !parseSize(a.run.videoSize, &o.videoWidth, &o.videoHeight, "--video-size", "1920x1080", &why))
    return failWith(why);
  // Any other value maps to the defaults Contain, Normal and Auto. The option checks allow only
  // the listed words.
  o.fit = a.fit == "cover" ? tw::Fit::Cover : a.fit == "stretch" ? tw::Fit::Stretch : tw::Fit::Contain;
  o.quality = a.quality == "draft"  ? tw::VideoQuality::Draft
              : a.quality == "high" ? tw::VideoQuality::High
                                    : tw::VideoQuality::Normal;
  o.crf = a.crf;
  o.preset = a.preset;
  o.output = a.output;
  o.sheet = a.sheet;
  o.replay = a.replay;
  o.warmUp = a.warmUp;
  o.pace = a.pace == "realtime" ? tw::Pace::RealTime : a.pace == "fast" ? tw::Pace::Fast : tw::Pace::Auto;
  if (!tw::parseHeldKeys(a.holdKeys, &o.heldKeys, &why)) return failWith(why);
  // A progress bar is drawn only when stderr is a terminal and the video is not streamed to
  // stdout.
  o.progress = isatty(2) && a.output != "-";
  if (o.filters.empty() && o.scenes.empty())
    return failWith("--filter NAME or --show FILE|all is required (tidewave list shows the filters)");
  // A replay draws from the recording, so o.sound stays empty and an audio file given with it is
  // refused.
  if (a.replay.empty()) {
    o.sound = opener(a.run.file);
  } else if (!a.run.file.empty()) {
    return failWith("--replay draws from the recording; give no audio file with it");
  }
  // Signals are caught before rendering, so Ctrl-C or SIGTERM ends the run early with the output
  // finished instead of killing the process.
  tw::catchStopSignals();
  tw::RenderResult result;
  if (!tw::render(o, &result, &why)) {
    failWith(why);
    // A failure caused by a stop signal exits with 128 plus the signal number, as shells report
    // it; other failures exit with 1.
    return tw::stopSignal() != 0 ? 128 + tw::stopSignal() : 1;
  }
  if (result.stoppedBy != 0) {
    // When takesMusic holds for the output, the message names the output path itself; otherwise it
    // names what the sink reports writing.
    const std::string what = tw::takesMusic(a.output) ? a.output : result.wrote;
    // The stop point is counted from --start. With --start 60 and 83 s drawn, this prints "stopped
    // at 2:23 … 1:23 long".
    std::fprintf(stderr, "tidewave: stopped at %s: wrote %s, %s long\n",
                 minutesText(a.run.start + result.seconds).c_str(), what.c_str(),
                 minutesText(result.seconds).c_str());
    return 128 + result.stoppedBy;
  }
  std::fprintf(stderr, "wrote %s\n", result.wrote.c_str());
  printTimings(result);
  return 0;
}

// `play`'s own arguments beside the shared ones.
struct PlayArgs {
  RunArgs run;
  std::string screenshot, captureSource, oscFeedback, midiPort, midiMap, midiApi;
  bool noAudio = false, frameClock = false, fullscreen = false, listSources = false;
  int oscPort = -1;
};

CLI::App* addPlay(CLI::App& app, PlayArgs& a) {
  CLI::App* c = app.add_subcommand("play", "draw filters live in a window while the music plays");
  addRunOptions(c, a.run, "the window's size WIDTHxHEIGHT, the frame fitted into it (default: the frame's)");
  c->add_flag("--no-audio", a.noAudio, "play no sound; pace the pictures by the wall clock");
  c->add_flag("--frame-clock", a.frameClock,
              "no sound; each frame moves on by one frame period, as fast as frames are drawn "
              "(the frames render draws)");
  c->add_option("--screenshot", a.screenshot, "on exit, save the window's picture as PNG");
  c->add_flag("--fullscreen", a.fullscreen, "open fullscreen (F toggles)");
  c->add_option("--capture", a.captureSource,
                "analyse live sound from a sound server source instead of a file (default: what the "
                "default output plays)")
      ->expected(0, 1)
      ->default_str(tw::Capture::kDefaultSource);
  c->add_option("--osc", a.oscPort,
                "steer the show over OSC on this UDP port (0: any free; the addresses are under /tidewave/, "
                "see the manual)")
      ->check(CLI::Range(0, 65535));
  c->add_option("--osc-feedback", a.oscFeedback,
                "send the show's state to HOST:PORT (default: to the sender of the last message)");
  c->add_option(
       "--midi", a.midiPort,
       "steer the show from MIDI: a virtual input port \"tidewave\" (ALSA, else JACK), or connect to "
       "the port named PORT")
      ->expected(0, 1);
  c->add_option("--midi-map", a.midiMap,
                "the MIDI mapping file (default: ~/.config/tidewave/midi.map if it exists, else the built-in "
                "mapping); learned mappings (M, then a key) are saved there");
  c->add_option("--midi-api", a.midiApi, "alsa or jack (default: ALSA where the sequencer exists)");
  c->add_flag("--list-sources", a.listSources,
              "list the sound server's sources for --capture (what the outputs play first) and exit");
  return c;
}

int listSources() {
  std::vector<tw::CaptureSource> sources;
  std::string why;
  if (!tw::listCaptureSources(&sources, &why)) return failWith(why);
  std::printf("sound sources for --capture NAME, what the outputs play first:\n%s",
              tw::describeSources(sources).c_str());
  return 0;
}

// The arguments are taken by value because the show defaults below are changed in them.
int runPlay(const CLI::App* command, PlayArgs a, const tw::HostDirs& dirs) {
  if (a.listSources) return listSources();
  tw::PlayOptions o;
  std::string why;
  Catalog catalog;
  if (!openAddons(dirs, &catalog, false)) return 1;
  // Neither filters nor a show: a show of every filter, shuffled.
  if (a.run.filters.empty() && a.run.show.show.empty()) {
    a.run.show.show = "all";
    // Shuffle is switched on only when --shuffle was not given on the command line.
    if (command->count("--shuffle") == 0) a.run.show.shuffle = true;
  }
  if (!runOptions(a.run, command, catalog, dirs, &o, &why)) return failWith(why);
  if (!a.run.videoSize.empty() &&
      !parseSize(a.run.videoSize, &o.windowWidth, &o.windowHeight, "--video-size", "1280x720", &why))
    return failWith(why);
  o.modeGiven = a.run.mode != 0;
  o.catalog = &catalog;
  o.audio = !a.noAudio;
  o.frameClock = a.frameClock;
  o.screenshot = a.screenshot;
  o.fullscreen = a.fullscreen;
  o.osc = a.oscPort;
  o.oscFeedback = a.oscFeedback;
  // An OSC port of -1 means OSC is off, so feedback alone is refused.
  if (!a.oscFeedback.empty() && a.oscPort < 0) return failWith("--osc-feedback needs --osc PORT");
  if (command->count("--midi") > 0) {
    o.midi = a.midiPort;
    o.midiApi = a.midiApi;
    // The user's own mapping, where learned mappings go too.
    const char* home = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used when set and non-empty, else HOME with .config, else no user path at
    // all.
    const std::string user = home && *home ? std::string(home) + "/tidewave/midi.map"
                             : std::getenv("HOME")
                                 ? std::string(std::getenv("HOME")) + "/.config/tidewave/midi.map"
                                 : std::string();
    // Learned mappings are saved to --midi-map when given, even if that file does not yet exist.
    // Otherwise they go to the user path.
    o.midiMapSaveTo = !a.midiMap.empty() ? a.midiMap : user;
    std::error_code ec;
    // A mapping is loaded from --midi-map or from the user file only if that exists. The
    // error_code form turns an unreadable path into "absent" instead of an exception, and an empty
    // name means the built-in mapping.
    o.midiMap =
        !a.midiMap.empty() ? a.midiMap : (!user.empty() && std::filesystem::exists(user, ec) ? user : "");
  } else if (!a.midiMap.empty() || !a.midiApi.empty()) {
    // These options mean nothing without --midi, so they are refused on their own.
    return failWith("--midi-map and --midi-api need --midi");
  }
  if (command->count("--capture") > 0) {
    if (!a.run.file.empty())
      return failWith("--capture listens to a sound source; give no audio file with it");
    // --capture given with no value leaves the string empty, which picks the default source.
    o.capture = a.captureSource.empty() ? tw::Capture::kDefaultSource : a.captureSource;
  } else {
    o.sound = opener(a.run.file);
  }
  tw::catchStopSignals();
  tw::PlayResult result;
  if (!tw::play(o, &result, &why)) {
    failWith(why);
    return tw::stopSignal() != 0 ? 128 + tw::stopSignal() : 1;
  }
  if (!result.problem.empty()) std::fprintf(stderr, "tidewave: %s\n", result.problem.c_str());
  std::fprintf(stderr, "%ld frames over %.2f s of sound%s\n", result.frames, result.soundSeconds,
               !o.capture.empty() ? " (live)"
               : result.audio     ? ""
                                  : " (no audio)");
  // Dropped frames are not printed under --frame-clock, where each frame steps one period whatever
  // the drawing time.
  if (!a.frameClock) std::fprintf(stderr, "  %ld frames dropped\n", result.dropped);
  for (const tw::FilterTiming& t : result.timings)
    std::fprintf(stderr, "  %-16s drawing: mean %8.1f us, worst %8.1f us per frame (budget %.1f us)\n",
                 t.name.c_str(), t.meanMicros, t.worstMicros, 1e6 / a.run.fps);
  // Even a play that returned normally exits with 128 plus the signal when a stop signal ended it.
  return tw::stopSignal() != 0 ? 128 + tw::stopSignal() : 0;
}

CLI::App* addDemo(CLI::App& app, tw::DemoOptions& d) {
  CLI::App* c = app.add_subcommand("demo", "every filter over the demo track into out/demo/");
  c->add_option("FILE", d.sound, "audio file (default: the embedded demo track)");
  c->add_option("--out", d.out, "output directory");
  c->add_option("--start", d.start, "seconds into the piece")->check(CLI::NonNegativeNumber);
  c->add_option("--seconds", d.seconds, "seconds per filter")->check(CLI::PositiveNumber);
  return c;
}

int runDemo(tw::DemoOptions d, const tw::HostDirs& dirs) {
  Catalog catalog;
  if (!openAddons(dirs, &catalog, false)) return 1;
  d.dirs = dirs;
  int failed = 0;
  std::string why;
  tw::catchStopSignals();
  // Failures of single filters are only counted; any count above 0 exits with 1 after the whole
  // demo.
  if (!tw::demo(catalog, d, &failed, &why)) return failWith(why);
  // A stop signal keeps what the demo drew so far and exits with 128 plus the signal.
  if (tw::stopSignal() != 0) {
    std::fprintf(stderr, "tidewave: stopped; what was drawn so far is in %s\n", d.out.c_str());
    return 128 + tw::stopSignal();
  }
  return failed == 0 ? 0 : 1;
}

int runList(const tw::HostDirs& dirs) {
  FILE* out = claimStdout();
  if (out == nullptr) return failWith("cannot set up standard output for the listing");
  Catalog catalog;
  // The listing opens the catalog quietly, so skipped add-ons do not add lines to stderr.
  if (!openAddons(dirs, &catalog, true)) return 1;
  tw::printListing(dirs, catalog, out);
  // fclose flushes the buffered listing, so its result catches write errors too.
  return std::fclose(out) == 0 ? 0 : failWith("cannot write the listing to standard output");
}

int runAnalyse(const std::string& file, double fps) {
  FILE* out = claimStdout();
  if (out == nullptr) return failWith("cannot set up standard output for the report");
  std::string why;
  std::unique_ptr<tw::SoundSource> sound = tw::openSound(file, &why);
  if (!sound) return failWith(why);
  // An empty file name opens the embedded demo track, and the report header says so.
  std::fprintf(out, "%s: ", file.empty() ? "embedded demo track" : file.c_str());
  if (!tw::analyseSound(std::move(sound), fps, out, nullptr, &why)) return failWith(why);
  return std::fclose(out) == 0 ? 0 : failWith("cannot write the report to standard output");
}

}  // namespace

int main(int argc, char** argv) {
  // A video encoder that dies must turn into a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"tidewave: music visualisation with the Tidewave filters"};
  app.set_version_flag("--version", "tidewave " TW_VERSION);
  // Exactly one command must be given. fallthrough lets the shared directory options also appear
  // after the command's name.
  app.require_subcommand(1);
  app.fallthrough();
  Common common;
  app.add_option("--add-ons", common.addons, "directory of the add-on files")->check(CLI::ExistingDirectory);
  app.add_option("--data-dir", common.data, "the filters' dataDir (and baseDir unless --base-dir)");
  app.add_option("--base-dir", common.base, "the filters' baseDir");
  app.add_option("--image-dir", common.image, "the filters' imageDir");

  CLI::App* list =
      app.add_subcommand("list", "show every add-on and filter with its descriptor and resources");
  CLI::App* analyse = app.add_subcommand("analyse", "how a piece lands on the filters' scales");
  std::string analyseFile;
  double analyseFps = 60;
  analyse->add_option("FILE", analyseFile, "audio file (default: the embedded demo track)");
  analyse->add_option("--fps", analyseFps, "video frames per second")->check(CLI::Range(1.0, 240.0));
  RenderArgs renderArgs;
  CLI::App* render = addRender(app, renderArgs);
  tw::DemoOptions demoOptions;
  CLI::App* demo = addDemo(app, demoOptions);
  PlayArgs playArgs;
  CLI::App* play = addPlay(app, playArgs);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the parse error. Help and version return 0, and
    // every other parse error exits with 2.
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  // The directories are resolved once and passed to whichever command was chosen.
  const tw::HostDirs dirs = common.dirs();
  if (*list) return runList(dirs);
  if (*analyse) return runAnalyse(analyseFile, analyseFps);
  if (*render) return runRender(render, renderArgs, dirs);
  if (*play) return runPlay(play, playArgs, dirs);
  if (*demo) return runDemo(demoOptions, dirs);
  return 0;
}
