// MIDI to commands: a mapping of notes, control changes and program changes
// to the OSC addresses' commands, read from a small text file, one mapping a
// line ('#' comments):
//
//   note 36 scene/next                  a key (note on) does an action
//   note 40 scene/hold                  … or flips a toggle
//   cc 1 scene/seconds 2 120            a control sets a value, 0–127 over 2 … 120
//   cc 64 blackout                      a control turns a toggle on (64 and up) or off
//   cc 20 scene/next                    a control fires an action when it rises to 64
//   program * scene/select              a program change selects the scene of its number + 1
//   note 41 channel 10 scene/previous   only on channel 10 (1–16); else any channel
//
// Addresses are the OSC ones without "/tidewave/" (scene/select takes a
// program's number only). The default mapping (kDefaultMidiMap) ships, and
// `learn` makes a mapping from the next event.
#pragma once

#include "live/control/Command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct MidiBinding {
  enum class Event { Note, Control, Program } event = Event::Note;
  int number = -1;           // note, controller or program; -1: any
  int channel = -1;          // 0–15; -1: any
  std::string address;       // "scene/next"
  double low = 0, high = 1;  // a control's value range for value commands
  bool operator==(const MidiBinding&) const = default;
};

extern const char* const kDefaultMidiMap;

class MidiMap {
 public:
  // False with "LINE N: why" for the first bad line.
  bool parse(const std::string& text, std::string* error);
  const std::vector<MidiBinding>& bindings() const { return bindings_; }
  // The command of one MIDI message (status byte first), if a binding takes
  // it. Controls remember their last value, so that an action fires once as
  // the control rises.
  std::optional<Command> commandFor(const uint8_t* message, size_t size);
  // Binds the event of `message` to `address` (replacing a binding of that
  // event); false when the message is no note on, control or program.
  bool learn(const uint8_t* message, size_t size, const std::string& address);
  // The mapping as text that parse() reads back.
  std::string text() const;

 private:
  std::vector<MidiBinding> bindings_;
  int controls_[16][128];
  bool controlsSeen_ = false;
};

}  // namespace tw
