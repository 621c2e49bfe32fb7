// What steers a running show, the same from the keys, OSC and MIDI: each
// source turns its input into Commands, queues them from its own thread, and
// the drawing thread applies them between frames. An action (next, select, a
// toggle) counts every time it comes; a value (seconds, a sensitivity, the
// held keys) sent many times before the next frame is applied once, the last.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tw {

struct Command {
  enum class Kind {
    Next,          // the next scene, through the cross-fade
    Previous,      // the scene before
    Select,        // `scene` by name, or number `value` (1 is the first)
    Hold,          // the rotation held (1), released (0) or toggled (-1)
    SceneSeconds,  // a scene's stay
    Crossfade,     // seconds of the cross-fade
    BeatCuts,      // sensitivity, 0: none
    Persistence,   // share of the previous frame kept, −1: each filter's own
    Pause,         // toggles: 1 on, 0 off, −1 flips
    Blackout,
    Fullscreen,
    Help,  // the on-screen panels
    Info,
    Settings,   // the filters' settings panel
    Modifiers,  // the held modifier keys, the platform's bits (the voxel filters steer with them)
    Quit,
  };
  Kind kind = Kind::Next;
  double value = -1;
  std::string scene;

  // Values are coalesced; actions are not.
  bool isValue() const;
  bool operator==(const Command&) const = default;
};

// One argument of an OSC message: a number ('i', 'f', 'd', 'h', and 'T'/'F'
// as 1/0) or a string ('s', 'S').
struct OscArg {
  char type = 'f';
  double number = 0;
  std::string text;
};

// The command of an OSC message to `address`: false with a one-line reason
// for an unknown address, or arguments the address does not take.
bool parseOsc(const std::string& address, const std::vector<OscArg>& args, Command* out, std::string* why);

// What an address takes (a MIDI mapping reads it to know what an event
// gives): nothing, a toggle (nothing flips, 0 or 1 sets), a number in
// [least, most], or a scene (a name or a number); Unknown for no address.
struct OscTakes {
  enum Kind { Unknown, Nothing, Toggle, Number, Scene } kind = Unknown;
  double least = 0, most = 0;
};
OscTakes takesOf(const std::string& address);

// The OSC address of a command's kind ("/tidewave/scene/next").
std::string addressOf(Command::Kind kind);

// The addresses, each with its arguments and what it does (for the manual,
// the help and the tests).
struct OscAddress {
  const char* address;
  const char* arguments;
  const char* what;
};
const std::vector<OscAddress>& oscAddresses();

// Commands handed from the receivers' threads to the drawing thread.
class CommandQueue {
 public:
  void push(Command c);
  // Everything queued since the last call, in order, each value kind once
  // (the last sent, in the place of the first).
  std::vector<Command> drain();

 private:
  std::mutex mutex_;
  std::vector<Command> queued_;
};

}  // namespace tw
