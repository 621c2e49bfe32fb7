// The GStreamer element that draws one filter: audio in (16-bit or float,
// mono or stereo, any rate), BGRx video out at the negotiated size and frame
// rate, exactly one frame per frame time, each equal to `tidewave render`'s
// frame at that time for the same sound.
//
// It derives from GstAudioVisualizer, so players that look for visualisers
// find it, but takes over the base class's streaming. That class steps its
// frames by the blocks of audio that arrive, not by the frame rate: measured
// with GStreamer 1.22's goom (a subclass of it) at 60 frames/s, one second of
// 44.1 kHz sound in blocks of 1024 samples gave 85 frames, at 0, 6.6, 23.2,
// 29.8 ms…; in blocks of 4096, 59 frames with a 9.5 ms step at every block's
// edge; only blocks of exactly one frame's 735 samples gave the 60 frames of
// the grid. Its subclass also sees only the samples from the frame's time on
// (our analysis is centred on it), and its negotiation, pool and QoS live in
// its own chain function, static, so they cannot be kept without that chain.
// Here the chain function keeps the samples by position (FrameCadence),
// draws every frame whose sound is in, stamps it n / fps, drops late frames
// on QoS, fades through the engine (the base class's "shader" is off), and
// sends buffers from a pool of its own.
#pragma once

#include "engine/addons/PluginCatalog.h"

#include <gst/gst.h>

namespace tw::gst {

// Registers the element of `entry` with the plugin. The entry and the
// directories must outlive the process' use of the type (they are kept for
// the class). False when GStreamer refuses the name.
bool registerVisualizer(GstPlugin* plugin, const ElementEntry* entry, const HostDirs* dirs);

// Registers "tidewave-show": the catalogue's filters as a show (scenes that
// change on their own, cross-faded), with render's show options as
// properties. The catalogue and directories must outlive the type's use.
bool registerShow(GstPlugin* plugin, const PluginCatalog* catalog, const HostDirs* dirs);

}  // namespace tw::gst
