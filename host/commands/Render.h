// `tidewave render`: the frame engine driven by the frame counter. Frame n is
// analysed at n / fps seconds after --start, drawn, and handed to a sink;
// the sound is decoded and analysed ahead on threads of their own.
#pragma once

#include "commands/RunOptions.h"
#include "engine/addons/Catalog.h"
#include "engine/frame/FrameEngine.h"
#include "engine/show/ShowEngine.h"
#include "engine/sound/SoundSource.h"
#include "output/Image.h"
#include "output/Scaler.h"
#include "output/Sinks.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// How fast frames are drawn. A filter with a thread of its own running (a
// picture loader) works on the wall clock; drawn faster than real time, its
// pictures would lag the music, so Auto draws at real-time pace while such a
// thread runs.
enum class Pace { Auto, RealTime, Fast };

struct RenderOptions : RunOptions {
  std::string output = "null";
  // The output's picture: its size (0: the frame's) and how the frame fits
  // it; the contact sheet's tiles take the same shape.
  int videoWidth = 0, videoHeight = 0;
  Fit fit = Fit::Contain;
  // Video files: the encoder's effort (SinkOptions).
  VideoQuality quality = VideoQuality::Normal;
  int crf = -1;
  std::string preset;
  std::string sheet;      // contact-sheet PNG, or empty
  std::string replay;     // analysis stream to draw from instead of sound
  bool progress = false;  // a progress bar on stderr
  // Seconds to wait after prepare before the first frame, for filters whose
  // loader threads fill pictures in (Tessary, Img Radezu).
  double warmUp = 0;
  // When a filter has a thread running after prepare: further seconds to
  // wait, and the least stretch to draw (within the sound).
  double backgroundWarmUp = 0;
  double backgroundSeconds = 0;
  Pace pace = Pace::Auto;
  // Modifier keys (the platform's bits) held down for the whole render, as
  // a viewer holds them in a live window.
  uint32 heldKeys = 0;
  // Points of the render (0 first frame … 1 last) whose frames come back as
  // pictures.
  std::vector<double> keepAt;
};

struct RenderResult {
  long frames = 0;
  double seconds = 0;  // how long the frames drawn last
  // The signal (Ctrl-C, SIGTERM) that stopped the run early; 0 when it ran
  // to its end. The output then holds the frames drawn, finished as usual.
  int stoppedBy = 0;
  int scenes = 1;    // the show's scenes
  long changes = 0;  // how many times the scene shown changed
  double wallSeconds = 0;
  std::vector<FilterTiming> timings;
  bool realTime = false;        // some frames were drawn at real-time pace
  bool background = false;      // a filter had a thread running after prepare
  std::string wrote;            // what the sink wrote
  std::string problem;          // the sound ended early or was damaged (the frames drawn stand)
  std::vector<SheetTile> kept;  // the frames of RenderOptions::keepAt, labelled with their time
};

// False with a one-line reason; nothing half-written is left behind. Stops
// early, keeping what it drew, when stopSignal() says so.
bool render(const RenderOptions& options, RenderResult* result, std::string* error);

}  // namespace tw
