/*
 * Holds bindings from MIDI events to /tidewave/ commands in a line format, EVENT NUMBER [channel
 * N] ADDRESS [LOW HIGH]. parse reads that text, learn adds a binding from a live message, text
 * writes the list back, and commandFor turns incoming messages into Commands. Each step validates
 * through parseOsc and takesOf, so a binding only yields commands the OSC side would accept.
 */
#include "live/control/MidiMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tw {

// Written in the format parse reads; '*' on program binds every program number.
const char* const kDefaultMidiMap =
    "# Tidewave's default MIDI mapping: pads from note 36 (C1), the first\n"
    "# controls of a controller, and program changes for scenes.\n"
    "note 36 scene/previous\n"
    "note 37 scene/next\n"
    "note 38 scene/hold\n"
    "note 39 blackout\n"
    "note 40 pause\n"
    "note 41 osd/info\n"
    "cc 1 scene/seconds 2 120\n"
    "cc 2 crossfade 0 10\n"
    "cc 3 beat-cuts 0 10\n"
    "cc 4 persistence 0 1\n"
    "program * scene/select\n";

namespace {

// Routes through parseOsc so MIDI-built commands get the OSC checks; the reason is dropped and a
// refused command becomes nullopt.
std::optional<Command> commandOf(const std::string& address, std::vector<OscArg> args) {
  Command c;
  std::string why;
  if (!parseOsc("/tidewave/" + address, args, &c, &why)) return std::nullopt;
  return c;
}

// What "scene/next" takes, from the commands' own table.
OscTakes::Kind takes(const std::string& address) { return takesOf("/tidewave/" + address).kind; }

}  // namespace

bool MidiMap::parse(const std::string& text, std::string* error) {
  // Bindings replace bindings_ only after every line parses, so a text with any error leaves the
  // previous mapping in place.
  std::vector<MidiBinding> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // From '#' to line end is comment; a line left empty is skipped but still counted for error
    // messages.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    const auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(n) + ": " + why;
      return false;
    };
    MidiBinding b;
    if (w[0] == "note")
      b.event = MidiBinding::Event::Note;
    else if (w[0] == "cc")
      b.event = MidiBinding::Event::Control;
    else if (w[0] == "program")
      b.event = MidiBinding::Event::Program;
    else
      return fail("'" + w[0] + "' is not note, cc or program");
    if (w.size() < 3) return fail("a mapping is EVENT NUMBER [channel N] ADDRESS [LOW HIGH]");
    if (w[1] == "*") {
      // -1 stands for '*': any number matches.
      b.number = -1;
    } else {
      char* end = nullptr;
      const long v = std::strtol(w[1].c_str(), &end, 10);
      if (*end != 0 || v < 0 || v > 127) return fail("'" + w[1] + "' is not a number from 0 to 127 or *");
      b.number = int(v);
    }
    size_t at = 2;
    if (w[at] == "channel") {
      if (w.size() < at + 3) return fail("channel needs a number and an address after it");
      char* end = nullptr;
      const long v = std::strtol(w[at + 1].c_str(), &end, 10);
      if (*end != 0 || v < 1 || v > 16) return fail("channel '" + w[at + 1] + "' is not 1 to 16");
      // Stored 0-based to match the status byte's low nibble: channel 10 becomes 9.
      b.channel = int(v) - 1;
      at += 2;
    }
    b.address = w[at++];
    const OscTakes::Kind t = takes(b.address);
    if (t == OscTakes::Unknown)
      return fail("no command " + b.address + " (the OSC addresses without /tidewave/)");
    if (t == OscTakes::Scene && b.event != MidiBinding::Event::Program)
      return fail(b.address + " takes a program change's number (program * " + b.address + ")");
    if (t == OscTakes::Number) {
      if (w.size() != at + 2) return fail(b.address + " needs the range the control spans: LOW HIGH");
      char* e1 = nullptr;
      char* e2 = nullptr;
      b.low = std::strtod(w[at].c_str(), &e1);
      b.high = std::strtod(w[at + 1].c_str(), &e2);
      if (*e1 != 0 || *e2 != 0 || !std::isfinite(b.low) || !std::isfinite(b.high))
        return fail("'" + w[at] + " " + w[at + 1] + "' is not a range of two numbers");
      // Both ends are tried as real arguments: cc 1 scene/seconds 0 120 fails because 0 is below
      // 0.1, while cc 4 persistence 0 1 passes.
      if (!commandOf(b.address, {OscArg{'f', b.low, {}}}) || !commandOf(b.address, {OscArg{'f', b.high, {}}}))
        return fail("the range " + w[at] + " to " + w[at + 1] + " lies outside what " + b.address + " takes");
    } else if (w.size() != at) {
      return fail(b.address + " takes no range");
    }
    out.push_back(b);
  }
  bindings_ = std::move(out);
  return true;
}

std::optional<Command> MidiMap::commandFor(const uint8_t* m, size_t size) {
  // Only messages starting with a status byte (high bit set) and at least one data byte are read.
  if (size < 2 || (m[0] & 0x80) == 0) return std::nullopt;
  const int status = m[0] & 0xF0, channel = m[0] & 0x0F;
  // Zeroed lazily on the first message, so every control starts at 0 for the rising-edge test.
  if (!controlsSeen_) {
    for (auto& row : controls_) std::fill(std::begin(row), std::end(row), 0);
    controlsSeen_ = true;
  }
  MidiBinding::Event event;
  int number = m[1] & 0x7F, value = 0;
  // A note on with velocity 0 counts as a note off and yields nothing.
  if (status == 0x90 && size >= 3 && m[2] > 0) {
    event = MidiBinding::Event::Note;
    value = m[2];
  } else if (status == 0xB0 && size >= 3) {
    event = MidiBinding::Event::Control;
    value = m[2] & 0x7F;
  } else if (status == 0xC0) {
    event = MidiBinding::Event::Program;
  } else {
    return std::nullopt;  // note off, pitch bend, clock…: nothing
  }
  int before = 0;
  if (event == MidiBinding::Event::Control) {
    // Every control value is remembered, mapped or not, so the edge test compares with that
    // control's last value on that channel.
    before = controls_[channel][number];
    controls_[channel][number] = value;
  }
  // The first matching binding decides, even when it yields nothing; later bindings are never
  // tried.
  for (const MidiBinding& b : bindings_) {
    if (b.event != event || (b.number >= 0 && b.number != number) || (b.channel >= 0 && b.channel != channel))
      continue;
    switch (takes(b.address)) {
      case OscTakes::Nothing:
        // A control fires as it rises through the middle.
        if (event == MidiBinding::Event::Control && !(before < 64 && value >= 64)) return std::nullopt;
        return commandOf(b.address, {});
      case OscTakes::Toggle:
        if (event == MidiBinding::Event::Control)
          return commandOf(b.address, {OscArg{'i', value >= 64 ? 1.0 : 0.0, {}}});
        return commandOf(b.address, {});
      // Linear over the range: with cc 1 scene/seconds 2 120, value 64 gives 2 + 118·64/127 ≈ 61.5
      // seconds.
      case OscTakes::Number: {
        // A note's velocity, a control's value: 0–127 over the range.
        return commandOf(b.address, {OscArg{'f', b.low + (b.high - b.low) * value / 127.0, {}}});
      }
      case OscTakes::Scene:
        // Programs are 0-based on the wire and scenes 1-based, so program 0 selects scene 1.
        return commandOf(b.address, {OscArg{'i', double(number + 1), {}}});
      case OscTakes::Unknown:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool MidiMap::learn(const uint8_t* m, size_t size, const std::string& address) {
  if (size < 2 || (m[0] & 0x80) == 0) return false;
  const int status = m[0] & 0xF0;
  MidiBinding b;
  if (status == 0x90 && size >= 3 && m[2] > 0)
    b.event = MidiBinding::Event::Note;
  else if (status == 0xB0 && size >= 3)
    b.event = MidiBinding::Event::Control;
  else if (status == 0xC0)
    b.event = MidiBinding::Event::Program;
  else
    return false;
  b.number = m[1] & 0x7F;
  b.channel = m[0] & 0x0F;
  b.address = address;
  const OscTakes::Kind t = takes(address);
  if (t == OscTakes::Unknown) return false;
  // Scene addresses learn only from program changes and widen to every program, like program *
  // scene/select.
  if (t == OscTakes::Scene) {
    if (b.event != MidiBinding::Event::Program) return false;
    b.number = -1;
  }
  if (t == OscTakes::Number) {
    // A useful span of the command's range, as the default mapping has.
    const std::pair<const char*, std::pair<double, double>> ranges[] = {{"scene/seconds", {2, 120}},
                                                                        {"crossfade", {0, 10}},
                                                                        {"beat-cuts", {0, 10}},
                                                                        {"persistence", {0, 1}},
                                                                        {"keys", {0, 127}}};
    for (const auto& [name, range] : ranges)
      if (address == name) b.low = range.first, b.high = range.second;
  }
  // Drops bindings the new one would shadow: same event and number on its channel or on any
  // channel.
  std::erase_if(bindings_, [&](const MidiBinding& o) {
    return o.event == b.event && o.number == b.number && (o.channel == b.channel || o.channel < 0);
  });
  // Put first so commandFor, which stops at the first match, prefers it.
  bindings_.insert(bindings_.begin(), b);
  return true;
}

std::string MidiMap::text() const {
  std::string out;
  for (const MidiBinding& b : bindings_) {
    out += b.event == MidiBinding::Event::Note      ? "note "
           : b.event == MidiBinding::Event::Control ? "cc "
                                                    : "program ";
    // Mirrors parse: -1 prints as '*', the channel prints 1-based, and only Number addresses get a
    // range.
    out += b.number < 0 ? "*" : std::to_string(b.number);
    if (b.channel >= 0) out += " channel " + std::to_string(b.channel + 1);
    out += " " + b.address;
    if (takes(b.address) == OscTakes::Number) {
      // Shortest text that reads back as the same double: a saved learnt
      // mapping must give the same values as the one that was learnt.
      for (const double v : {b.low, b.high}) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, v).ptr;
        out += " " + std::string(number, end);
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace tw
