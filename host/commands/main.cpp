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
bool parseSize(const std::string& text, tw::FrameGeometry* g, std::string* error) {
  return parseSize(text, &g->width, &g->height, "--size", "640x480", error);
}

// Standard output for the host's own data (a listing, a report, a stream):
// the program keeps the real one to itself and points stdout at stderr, so
// that what add-ons print (progress lines) cannot mix into the data.
FILE* claimStdout() {
  std::fflush(stdout);
  const int fd = dup(1);
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out == nullptr || dup2(2, 1) < 0) return nullptr;
  return out;
}

tw::SoundOpener opener(const std::string& file) {
  return [file](std::string* why) { return tw::openSound(file, why); };
}

struct Common {
  std::string addons, base, data, image;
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
  if (command->count("--beat-cuts") > 0) {
    char* end = nullptr;
    o->beatCuts = a.beatCuts.empty() ? 1.0 : std::strtod(a.beatCuts.c_str(), &end);
    if (!a.beatCuts.empty() &&
        (end == a.beatCuts.c_str() || *end != 0 || !(o->beatCuts >= 0.1 && o->beatCuts <= 10))) {
      *why = "--beat-cuts '" + a.beatCuts + "' is not a sensitivity from 0.1 to 10";
      return false;
    }
  }
  o->minSceneSeconds = a.minSceneSeconds;
  o->crossfadeSeconds = a.crossfade;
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
  for (const std::string& name : a.filters) {
    const FilterInfo* f = tw::findFilter(catalog, name);
    if (!f) {
      *why = "unknown filter \"" + name + "\"; the filters are: " + tw::filterNames(catalog);
      return false;
    }
    filters->push_back(f);
  }
  if (!showScenes(a.show, command, catalog, show, scenes, why)) return false;
  if (!filters->empty() && !scenes->empty()) {
    *why = "--filter draws one scene and --show a show of them: give one of the two";
    return false;
  }
  return true;
}

void printTimings(const tw::RenderResult& r) {
  if (!r.problem.empty()) std::fprintf(stderr, "tidewave: %s\n", r.problem.c_str());
  std::fprintf(stderr, "%ld frames in %.2f s (%.0f frames/s)\n", r.frames, r.wallSeconds,
               r.wallSeconds > 0 ? double(r.frames) / r.wallSeconds : 0.0);
  if (r.scenes > 1) std::fprintf(stderr, "a show of %d scenes: %ld changes\n", r.scenes, r.changes);
  for (const tw::FilterTiming& t : r.timings)
    std::fprintf(stderr, "  %-16s drawing: mean %8.1f us, worst %8.1f us per frame\n", t.name.c_str(),
                 t.meanMicros, t.worstMicros);
}

}  // namespace

int main(int argc, char** argv) {
  // A video encoder that dies must turn into a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"tidewave: music visualisation with the Tidewave filters"};
  app.set_version_flag("--version", "tidewave " TW_VERSION);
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

  CLI::App* renderCmd =
      app.add_subcommand("render", "draw filters over a piece of music into a video or pictures");
  RunArgs renderRun;
  std::string output = "null", sheet, replay;
  addRunOptions(renderCmd, renderRun,
                "size of the video or pictures WIDTHxHEIGHT, the frame scaled into it (default: --size)");
  renderCmd->add_option("-o,--output", output,
                        "out.mp4 | out.mkv | out.webm | dir/%05d.png | - (YUV4MPEG2 on stdout) | null");
  renderCmd->add_option("--sheet", sheet, "also write a labelled contact sheet (PNG)");
  std::string fit = "contain";
  renderCmd
      ->add_option("--fit", fit, "how the frame fills --video-size: contain (bars), cover (crop) or stretch")
      ->check(CLI::IsMember({"contain", "cover", "stretch"}));
  std::string quality = "normal", preset;
  int crf = -1;
  renderCmd
      ->add_option("--quality", quality,
                   "video files: draft (fastest), normal (visually lossless) or high (smaller, slower)")
      ->check(CLI::IsMember({"draft", "normal", "high"}));
  renderCmd
      ->add_option("--crf", crf, "video files: the encoder's own CRF (x264 0-51, VP9 0-63), over --quality")
      ->check(CLI::Range(0, 63));
  renderCmd
      ->add_option("--preset", preset,
                   "H.264 files: x264's own preset (ultrafast … veryslow), over --quality")
      ->check(CLI::IsMember(
          {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}));
  double warmUp = 0;
  renderCmd->add_option("--warm-up", warmUp, "seconds to wait after prepare (lets picture loaders finish)")
      ->check(CLI::Range(0.0, 60.0));
  std::string pace = "auto";
  renderCmd
      ->add_option("--pace", pace,
                   "auto (real time while a filter works in the background), realtime, or fast")
      ->check(CLI::IsMember({"auto", "realtime", "fast"}));
  renderCmd->add_option("--replay", replay, "draw from a saved analysis stream instead of sound")
      ->check(CLI::ExistingFile);
  std::string holdKeys;
  renderCmd->add_option("--hold-keys", holdKeys,
                        std::string("modifier keys held down for the whole render, e.g. left-shift,control "
                                    "(the voxel filters steer with them): ") +
                            tw::heldKeyNames());

  CLI::App* demo = app.add_subcommand("demo", "every filter over the demo track into out/demo/");
  std::string demoFile, demoOut = "out/demo";
  double demoStart = 15, demoSeconds = 3;
  demo->add_option("FILE", demoFile, "audio file (default: the embedded demo track)");
  demo->add_option("--out", demoOut, "output directory");
  demo->add_option("--start", demoStart, "seconds into the piece")->check(CLI::NonNegativeNumber);
  demo->add_option("--seconds", demoSeconds, "seconds per filter")->check(CLI::PositiveNumber);

  CLI::App* playCmd = app.add_subcommand("play", "draw filters live in a window while the music plays");
  RunArgs playRun;
  std::string screenshot, captureSource;
  addRunOptions(playCmd, playRun,
                "the window's size WIDTHxHEIGHT, the frame fitted into it (default: the frame's)");
  bool noAudio = false;
  playCmd->add_flag("--no-audio", noAudio, "play no sound; pace the pictures by the wall clock");
  bool frameClock = false;
  playCmd->add_flag("--frame-clock", frameClock,
                    "no sound; each frame moves on by one frame period, as fast as frames are drawn "
                    "(the frames render draws)");
  playCmd->add_option("--screenshot", screenshot, "on exit, save the window's picture as PNG");
  bool fullscreen = false;
  playCmd->add_flag("--fullscreen", fullscreen, "open fullscreen (F toggles)");
  playCmd
      ->add_option("--capture", captureSource,
                   "analyse live sound from a sound server source instead of a file (default: what the "
                   "default output plays)")
      ->expected(0, 1)
      ->default_str(tw::Capture::kDefaultSource);
  int oscPort = -1;
  std::string oscFeedback;
  playCmd
      ->add_option(
          "--osc", oscPort,
          "steer the show over OSC on this UDP port (0: any free; the addresses are under /tidewave/, "
          "see the manual)")
      ->check(CLI::Range(0, 65535));
  playCmd->add_option("--osc-feedback", oscFeedback,
                      "send the show's state to HOST:PORT (default: to the sender of the last message)");
  std::string midiPort, midiMap, midiApi;
  playCmd
      ->add_option(
          "--midi", midiPort,
          "steer the show from MIDI: a virtual input port \"tidewave\" (ALSA, else JACK), or connect to "
          "the port named PORT")
      ->expected(0, 1);
  playCmd->add_option(
      "--midi-map", midiMap,
      "the MIDI mapping file (default: ~/.config/tidewave/midi.map if it exists, else the built-in "
      "mapping); learned mappings (M, then a key) are saved there");
  playCmd->add_option("--midi-api", midiApi, "alsa or jack (default: ALSA where the sequencer exists)");
  bool listSources = false;
  playCmd->add_flag("--list-sources", listSources,
                    "list the sound server's sources for --capture (what the outputs play first) and exit");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  const tw::HostDirs dirs = common.dirs();

  if (*list) {
    FILE* out = claimStdout();
    if (out == nullptr) return failWith("cannot set up standard output for the listing");
    Catalog catalog;
    if (!openAddons(dirs, &catalog, true)) return 1;
    tw::printListing(dirs, catalog, out);
    return std::fclose(out) == 0 ? 0 : failWith("cannot write the listing to standard output");
  }

  if (*analyse) {
    FILE* out = claimStdout();
    if (out == nullptr) return failWith("cannot set up standard output for the report");
    std::string why;
    std::unique_ptr<tw::SoundSource> sound = tw::openSound(analyseFile, &why);
    if (!sound) return failWith(why);
    std::fprintf(out, "%s: ", analyseFile.empty() ? "embedded demo track" : analyseFile.c_str());
    if (!tw::analyseSound(std::move(sound), analyseFps, out, nullptr, &why)) return failWith(why);
    return std::fclose(out) == 0 ? 0 : failWith("cannot write the report to standard output");
  }

  if (*renderCmd) {
    if (output == "-") {
      FILE* out = claimStdout();
      if (out == nullptr) return failWith("cannot set up standard output for the stream");
      tw::setStreamOutput(out);
    }
    tw::RenderOptions o;
    std::string why;
    const RunArgs& run = renderRun;
    if (!parseSize(run.size, &o.geometry, &why)) return failWith(why);
    o.geometry.pixelMode = run.mode == 0 ? tw::kFirstFiltersMode : tw::pixelModeOfBits(run.mode);
    if (!run.videoSize.empty() &&
        !parseSize(run.videoSize, &o.videoWidth, &o.videoHeight, "--video-size", "1920x1080", &why))
      return failWith(why);
    o.fit = fit == "cover" ? tw::Fit::Cover : fit == "stretch" ? tw::Fit::Stretch : tw::Fit::Contain;
    o.scale = run.scale == "smooth" ? tw::ScaleFilter::Smooth : tw::ScaleFilter::Nearest;
    o.quality = quality == "draft"  ? tw::VideoQuality::Draft
                : quality == "high" ? tw::VideoQuality::High
                                    : tw::VideoQuality::Normal;
    o.crf = crf;
    o.preset = preset;
    o.fps = run.fps;
    o.start = run.start;
    o.seconds = run.seconds;
    if (run.persistence >= 0) o.persistence = run.persistence;
    o.output = output;
    o.sheet = sheet;
    o.record = run.record;
    o.replay = replay;
    o.dirs = dirs;
    o.warmUp = warmUp;
    o.pace = pace == "realtime" ? tw::Pace::RealTime : pace == "fast" ? tw::Pace::Fast : tw::Pace::Auto;
    if (!tw::parseHeldKeys(holdKeys, &o.heldKeys, &why)) return failWith(why);
    o.progress = isatty(2) && output != "-";
    Catalog catalog;
    if (!openAddons(dirs, &catalog, false)) return 1;
    if (!runFilters(run, renderCmd, catalog, &o.filters, &o.show, &o.scenes, &why)) return failWith(why);
    if (o.filters.empty() && o.scenes.empty())
      return failWith("--filter NAME or --show FILE|all is required (tidewave list shows the filters)");
    if (replay.empty()) {
      o.sound = opener(run.file);
    } else if (!run.file.empty()) {
      return failWith("--replay draws from the recording; give no audio file with it");
    }
    tw::catchStopSignals();
    tw::RenderResult result;
    if (!tw::render(o, &result, &why)) {
      failWith(why);
      return tw::stopSignal() != 0 ? 128 + tw::stopSignal() : 1;
    }
    if (result.stoppedBy != 0) {
      const std::string what = tw::takesMusic(output) ? output : result.wrote;
      std::fprintf(stderr, "tidewave: stopped at %s: wrote %s, %s long\n",
                   minutesText(run.start + result.seconds).c_str(), what.c_str(),
                   minutesText(result.seconds).c_str());
      return 128 + result.stoppedBy;
    }
    std::fprintf(stderr, "wrote %s\n", result.wrote.c_str());
    printTimings(result);
    return 0;
  }

  if (*playCmd && listSources) {
    std::vector<tw::CaptureSource> sources;
    std::string why;
    if (!tw::listCaptureSources(&sources, &why)) return failWith(why);
    std::printf("sound sources for --capture NAME, what the outputs play first:\n%s",
                tw::describeSources(sources).c_str());
    return 0;
  }

  if (*playCmd) {
    tw::PlayOptions o;
    std::string why;
    RunArgs& run = playRun;
    if (!parseSize(run.size, &o.geometry, &why)) return failWith(why);
    if (!run.videoSize.empty() &&
        !parseSize(run.videoSize, &o.windowWidth, &o.windowHeight, "--video-size", "1280x720", &why))
      return failWith(why);
    o.scale = run.scale == "smooth" ? tw::ScaleFilter::Smooth : tw::ScaleFilter::Nearest;
    Catalog catalog;
    if (!openAddons(dirs, &catalog, false)) return 1;
    // Neither filters nor a show: a show of every filter, shuffled.
    if (run.filters.empty() && run.show.show.empty()) {
      run.show.show = "all";
      if (playCmd->count("--shuffle") == 0) run.show.shuffle = true;
    }
    if (!runFilters(run, playCmd, catalog, &o.filters, &o.show, &o.scenes, &why)) return failWith(why);
    o.modeGiven = run.mode != 0;
    o.geometry.pixelMode = run.mode == 0 ? tw::kFirstFiltersMode : tw::pixelModeOfBits(run.mode);
    o.catalog = &catalog;
    o.dirs = dirs;
    o.fps = run.fps;
    o.start = run.start;
    o.seconds = run.seconds;
    if (run.persistence >= 0) o.persistence = run.persistence;
    o.audio = !noAudio;
    o.frameClock = frameClock;
    o.screenshot = screenshot;
    o.record = run.record;
    o.fullscreen = fullscreen;
    o.osc = oscPort;
    o.oscFeedback = oscFeedback;
    if (!oscFeedback.empty() && oscPort < 0) return failWith("--osc-feedback needs --osc PORT");
    if (playCmd->count("--midi") > 0) {
      o.midi = midiPort;
      o.midiApi = midiApi;
      // The user's own mapping, where learned mappings go too.
      const char* home = std::getenv("XDG_CONFIG_HOME");
      const std::string user = home && *home ? std::string(home) + "/tidewave/midi.map"
                               : std::getenv("HOME")
                                   ? std::string(std::getenv("HOME")) + "/.config/tidewave/midi.map"
                                   : std::string();
      o.midiMapSaveTo = !midiMap.empty() ? midiMap : user;
      std::error_code ec;
      o.midiMap =
          !midiMap.empty() ? midiMap : (!user.empty() && std::filesystem::exists(user, ec) ? user : "");
    } else if (!midiMap.empty() || !midiApi.empty()) {
      return failWith("--midi-map and --midi-api need --midi");
    }
    if (playCmd->count("--capture") > 0) {
      if (!run.file.empty())
        return failWith("--capture listens to a sound source; give no audio file with it");
      o.capture = captureSource.empty() ? tw::Capture::kDefaultSource : captureSource;
    } else {
      o.sound = opener(run.file);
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
    if (!frameClock) std::fprintf(stderr, "  %ld frames dropped\n", result.dropped);
    for (const tw::FilterTiming& t : result.timings)
      std::fprintf(stderr, "  %-16s drawing: mean %8.1f us, worst %8.1f us per frame (budget %.1f us)\n",
                   t.name.c_str(), t.meanMicros, t.worstMicros, 1e6 / playRun.fps);
    return tw::stopSignal() != 0 ? 128 + tw::stopSignal() : 0;
  }

  if (*demo) {
    Catalog catalog;
    if (!openAddons(dirs, &catalog, false)) return 1;
    tw::DemoOptions d;
    d.sound = demoFile;
    d.out = demoOut;
    d.start = demoStart;
    d.seconds = demoSeconds;
    d.dirs = dirs;
    int failed = 0;
    std::string why;
    tw::catchStopSignals();
    if (!tw::demo(catalog, d, &failed, &why)) return failWith(why);
    if (tw::stopSignal() != 0) {
      std::fprintf(stderr, "tidewave: stopped; what was drawn so far is in %s\n", demoOut.c_str());
      return 128 + tw::stopSignal();
    }
    return failed == 0 ? 0 : 1;
  }
  return 0;
}
