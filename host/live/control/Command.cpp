/*
 * Maps each OSC address under /tidewave/ to a command kind and the argument it accepts, from one
 * table that parseOsc, takesOf and addressOf all read, so OSC and MIDI check against the same
 * ranges. CommandQueue carries the resulting commands from receiver threads to the drawing thread
 * under a mutex, keeping only the latest of each value kind until the next drain.
 */
#include "live/control/Command.h"

#include <cmath>
#include <map>

namespace tw {
namespace {

using Kind = Command::Kind;

struct Entry {
  Kind kind;
  // What the address takes: none, a toggle (nothing flips; a number sets),
  // a number, or a scene (a name or a number).
  enum Takes { None, Toggle, Number, Scene } takes;
  // Inclusive bounds, read only for Number entries: parseOsc refuses values outside them and
  // takesOf hands them to MIDI mappings.
  double least = 0, most = 0;  // a number's range
};

// A function-local static, so it is built once on first call and then only read, from whichever
// thread asks; each kind appears in exactly one row.
const std::map<std::string, Entry>& table() {
  static const std::map<std::string, Entry> t = {
      {"/tidewave/scene/next", {Kind::Next, Entry::None}},
      {"/tidewave/scene/previous", {Kind::Previous, Entry::None}},
      {"/tidewave/scene/select", {Kind::Select, Entry::Scene}},
      {"/tidewave/scene/hold", {Kind::Hold, Entry::Toggle}},
      {"/tidewave/scene/seconds", {Kind::SceneSeconds, Entry::Number, 0.1, 86400}},
      {"/tidewave/crossfade", {Kind::Crossfade, Entry::Number, 0, 60}},
      {"/tidewave/beat-cuts", {Kind::BeatCuts, Entry::Number, 0, 10}},
      {"/tidewave/persistence", {Kind::Persistence, Entry::Number, -1, 1}},
      {"/tidewave/pause", {Kind::Pause, Entry::Toggle}},
      {"/tidewave/blackout", {Kind::Blackout, Entry::Toggle}},
      {"/tidewave/fullscreen", {Kind::Fullscreen, Entry::Toggle}},
      {"/tidewave/osd/help", {Kind::Help, Entry::Toggle}},
      {"/tidewave/osd/info", {Kind::Info, Entry::Toggle}},
      {"/tidewave/osd/settings", {Kind::Settings, Entry::Toggle}},
      {"/tidewave/keys", {Kind::Modifiers, Entry::Number, 0, 4294967295.0}},
      {"/tidewave/quit", {Kind::Quit, Entry::None}},
  };
  return t;
}

// Anything but the two string tags counts as a number, so 'T' and 'F' satisfy Toggle and Number
// entries.
bool isNumber(const OscArg& a) { return a.type != 's' && a.type != 'S'; }

}  // namespace

// These five kinds carry a setting rather than an action; push overwrites a queued command of the
// same kind instead of appending.
bool Command::isValue() const {
  return kind == Kind::SceneSeconds || kind == Kind::Crossfade || kind == Kind::BeatCuts ||
         kind == Kind::Persistence || kind == Kind::Modifiers;
}

bool parseOsc(const std::string& address, const std::vector<OscArg>& args, Command* out, std::string* why) {
  const auto it = table().find(address);
  if (it == table().end()) {
    *why = "unknown address " + address;
    return false;
  }
  const Entry& e = it->second;
  Command c;
  c.kind = e.kind;
  const auto bad = [&](const char* takes) {
    *why = address + " takes " + takes;
    return false;
  };
  switch (e.takes) {
    case Entry::None:
      if (!args.empty()) return bad("no arguments");
      break;
    case Entry::Toggle:
      // Nothing flips; a number sets (a button's 1 on press, 0 on release
      // both count: a controller that sends both can use /…/hold 1 and 0).
      if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0])))
        return bad("nothing, or one number (0 or 1)");
      // With no argument, value keeps Command's default of -1, which means flip; any finite
      // non-zero number sets 1, so 0.4 gives 1.
      if (args.size() == 1) {
        if (!std::isfinite(args[0].number)) return bad("a finite number");
        c.value = args[0].number != 0 ? 1 : 0;
      }
      break;
    case Entry::Number:
      if (args.size() != 1 || !isNumber(args[0])) return bad("one number");
      // Written as a negated conjunction so NaN, which compares false with everything, is refused
      // too; /tidewave/persistence 1.5 fails against [-1, 1].
      if (!(args[0].number >= e.least && args[0].number <= e.most)) {
        *why = address + " takes a number from " + std::to_string(e.least) + " to " + std::to_string(e.most);
        return false;
      }
      c.value = args[0].number;
      break;
    case Entry::Scene:
      if (args.size() != 1) return bad("a scene's name or number");
      if (isNumber(args[0])) {
        // Scene numbers are 1-based and floored, so 2.7 selects scene 2; below 1, NaN, and 1e9
        // upward are refused.
        if (!(args[0].number >= 1 && args[0].number < 1e9)) return bad("a scene number from 1");
        c.value = std::floor(args[0].number);
      } else {
        // A Select therefore carries either a non-empty scene name or a value of at least 1, never
        // neither.
        if (args[0].text.empty()) return bad("a scene's name or number");
        c.scene = args[0].text;
      }
      break;
  }
  *out = c;
  return true;
}

OscTakes takesOf(const std::string& address) {
  const auto it = table().find(address);
  // A default OscTakes is Unknown, which MidiMap::parse reports as no such command.
  if (it == table().end()) return {};
  const Entry& e = it->second;
  switch (e.takes) {
    case Entry::None:
      return {OscTakes::Nothing};
    case Entry::Toggle:
      return {OscTakes::Toggle};
    case Entry::Number:
      return {OscTakes::Number, e.least, e.most};
    case Entry::Scene:
      return {OscTakes::Scene};
  }
  return {};
}

std::string addressOf(Command::Kind kind) {
  for (const auto& [address, e] : table())
    if (e.kind == kind) return address;
  return {};
}

const std::vector<OscAddress>& oscAddresses() {
  static const std::vector<OscAddress> a = {
      {"/tidewave/scene/next", "", "the next scene, through the cross-fade"},
      {"/tidewave/scene/previous", "", "the scene before"},
      {"/tidewave/scene/select", "s name | i number",
       "a scene by name (as the show names it) or number (1 is the first)"},
      {"/tidewave/scene/hold", "[i 0|1]", "hold the rotation on the scene (1), release it (0), or flip"},
      {"/tidewave/scene/seconds", "f", "a scene's stay, 0.1 to 86400 seconds"},
      {"/tidewave/crossfade", "f", "cross-fade seconds, 0 to 60 (a show started with cross-fades)"},
      {"/tidewave/beat-cuts", "f", "beat cuts' sensitivity, 0.1 to 10; 0: none"},
      {"/tidewave/persistence", "f", "share of the previous frame kept, 0 to 1; -1: each filter's own"},
      {"/tidewave/pause", "[i 0|1]", "pause (1), go on (0), or flip"},
      {"/tidewave/blackout", "[i 0|1]", "a black picture (1), the show again (0), or flip"},
      {"/tidewave/fullscreen", "[i 0|1]", "fullscreen (1), a window (0), or flip"},
      {"/tidewave/osd/help", "[i 0|1]", "the panel of keys"},
      {"/tidewave/osd/info", "[i 0|1]", "the panel of frame rate and drawing times"},
      {"/tidewave/osd/settings", "[i 0|1]", "the filters' settings: their parameters and settings views"},
      {"/tidewave/keys", "i bits", "the held modifier keys, as the voxel filters read them (0: none)"},
      {"/tidewave/quit", "", "end the run, as Esc does"},
  };
  return a;
}

void CommandQueue::push(Command c) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A waiting value of the same kind is overwritten in its place: queued [Crossfade 2, Next] then
  // Crossfade 5 leaves [Crossfade 5, Next].
  if (c.isValue())
    for (Command& q : queued_)
      if (q.kind == c.kind) {
        q = std::move(c);
        return;
      }
  queued_.push_back(std::move(c));
}

std::vector<Command> CommandQueue::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Command> out;
  // The swap empties the queue under the lock, so pushes made while the caller works through the
  // result go to the next drain.
  out.swap(queued_);
  return out;
}

}  // namespace tw
