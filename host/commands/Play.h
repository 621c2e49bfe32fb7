// `tidewave play`: the frame engine driven by the sound clock, into a window.
// The sound is decoded ahead on a thread of its own and plays on another
// (Playback); each frame is analysed at the sample heard now (PlayClock).
// Without a sound server the clock follows the wall clock; with
// frameClock, each frame moves on by one frame period, and the frames are
// render's. The window shows the frame through the outputs' scaler, fitted
// to its size, with the on-screen display over it.
#pragma once

#include "commands/RunOptions.h"
#include "engine/addons/Catalog.h"
#include "engine/frame/Frame.h"
#include "engine/frame/FrameEngine.h"
#include "engine/show/ShowEngine.h"
#include "output/Scaler.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// Without scenes, `filters` are one scene, held, and N and P step through
// the catalogue's filters.
struct PlayOptions : RunOptions {
  const Catalog* catalog = nullptr;  // where N and P find the next filter
  bool modeGiven = false;            // false: a switch to a filter of the other mode changes mode
  bool audio = true;                 // false: no sound server, wall-clock pacing
  bool frameClock = false;
  std::string screenshot;  // PNG of the window's last picture, or empty
  // A sound server source to analyse live instead of `sound` (no seeking,
  // pictures at the wall clock's pace), or empty.
  std::string capture;
  bool fullscreen = false;                // open fullscreen (F toggles)
  int windowWidth = 0, windowHeight = 0;  // the window's first size; 0: the frame's
  int osc = -1;                           // UDP port for OSC control (0: any free); negative: none
  std::string oscFeedback;                // HOST:PORT for OSC feedback; empty: the sender
  // MIDI: listen when set (empty: a virtual port "tidewave", else a port's
  // name); the mapping file (empty: the default mapping) and where learned
  // mappings are saved; the API ("alsa", "jack", empty: ALSA if present).
  std::optional<std::string> midi;
  std::string midiMap, midiMapSaveTo, midiApi;
};

struct PlayResult {
  long frames = 0;
  double soundSeconds = 0;  // sound played (pauses and seeks left out)
  bool audio = false;       // the sound went to a server
  std::string problem;      // the sound ended early or was damaged
  // Frame times that passed without a frame: a late frame skips the ones it
  // missed (pauses and seeks excepted).
  long dropped = 0;
  std::vector<FilterTiming> timings;  // each filter that ran, in order of first use
};

// False with a one-line reason (no display, a filter that refuses).
bool play(const PlayOptions& options, PlayResult* result, std::string* error);

}  // namespace tw
