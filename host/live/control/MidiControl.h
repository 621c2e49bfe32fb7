// MIDI input (RtMidi): a virtual input port named "tidewave" on the ALSA
// sequencer where it exists, on JACK otherwise (or an existing port by
// name), its messages turned into commands by a MidiMap and queued from
// RtMidi's thread. In learn mode the next note, control or program change
// takes the command armed, and the mapping is saved.
#pragma once

#include "live/control/MidiMap.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class RtMidiIn;

namespace tw {

class MidiControl {
 public:
  ~MidiControl();
  // `port`: empty for a virtual port, else the name (or part of it) of a
  // port to connect to. `api`: "alsa", "jack" or empty (ALSA when
  // /dev/snd/seq exists, else JACK). Null with a reason.
  static std::unique_ptr<MidiControl> open(const std::string& port, const std::string& api, MidiMap map,
                                           CommandQueue* queue, std::function<void(const std::string&)> log,
                                           std::string* error);
  // Which API and port it listens on ("jack: tidewave").
  const std::string& where() const { return where_; }
  // The next event learns `address`; then `learned` is told the mapping.
  void learn(const std::string& address, std::function<void(const MidiMap&)> learned);
  long received() const;

 private:
  MidiControl() = default;
  static void onMessage(double stamp, std::vector<unsigned char>* message, void* self);

  std::unique_ptr<RtMidiIn> in_;
  std::string where_;
  CommandQueue* queue_ = nullptr;
  std::function<void(const std::string&)> log_;
  mutable std::mutex mutex_;
  MidiMap map_;
  std::string learning_;
  std::function<void(const MidiMap&)> learned_;
  long received_ = 0;
};

}  // namespace tw
