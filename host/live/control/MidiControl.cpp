/*
 * Opens an RtMidi input on ALSA or JACK, as a virtual port or an existing one found by name, with
 * onMessage as its callback. Each message arrives on RtMidi's thread and either completes an armed
 * learn request or becomes a Command pushed on the shared queue; the map, learn state and count
 * are shared with the caller under one mutex.
 */
#include "live/control/MidiControl.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

namespace tw {

std::unique_ptr<MidiControl> MidiControl::open(const std::string& port, const std::string& api, MidiMap map,
                                               CommandQueue* queue,
                                               std::function<void(const std::string&)> log,
                                               std::string* error) {
  std::unique_ptr<MidiControl> c(new MidiControl);
  c->queue_ = queue;
  c->log_ = std::move(log);
  c->map_ = std::move(map);
  // An explicit "alsa", or no choice with the sequencer device readable and writable, picks ALSA;
  // everything else falls to JACK once the check below passes.
  const bool alsa = api == "alsa" || (api.empty() && access("/dev/snd/seq", R_OK | W_OK) == 0);
  if (!api.empty() && api != "alsa" && api != "jack") {
    *error = "--midi-api '" + api + "' is not alsa or jack";
    return nullptr;
  }
  try {
    c->in_ = std::make_unique<RtMidiIn>(alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK, "tidewave");
    if (port.empty()) {
      c->in_->openVirtualPort("tidewave");
      c->where_ = std::string(alsa ? "ALSA" : "JACK") + " port \"tidewave\"";
    } else {
      // Starts at the port count as a not-found marker; the first port whose name contains the
      // text wins.
      unsigned found = c->in_->getPortCount();
      for (unsigned i = 0; i < c->in_->getPortCount(); ++i)
        if (c->in_->getPortName(i).find(port) != std::string::npos) {
          found = i;
          break;
        }
      if (found == c->in_->getPortCount()) {
        *error = "no MIDI port \"" + port + "\" on " + (alsa ? "ALSA" : "JACK");
        return nullptr;
      }
      c->in_->openPort(found, "tidewave");
      c->where_ = std::string(alsa ? "ALSA" : "JACK") + " port \"" + c->in_->getPortName(found) + "\"";
    }
    c->in_->ignoreTypes(true, true, true);
    c->in_->setCallback(&MidiControl::onMessage, c.get());
  } catch (const RtMidiError& e) {
    *error = std::string("cannot open MIDI on ") + (alsa ? "ALSA" : "JACK") + ": " + e.getMessage() +
             (alsa ? "" : " (is a JACK server running?)");
    return nullptr;
  }
  return c;
}

MidiControl::~MidiControl() {
  if (in_) {
    try {
      // The callback is cancelled before the port closes so it cannot run against this object as
      // it is destroyed.
      in_->cancelCallback();
      in_->closePort();
    } catch (const RtMidiError&) {
    }
  }
}

void MidiControl::learn(const std::string& address, std::function<void(const MidiMap&)> learned) {
  std::lock_guard<std::mutex> lock(mutex_);
  learning_ = address;
  learned_ = std::move(learned);
}

long MidiControl::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void MidiControl::onMessage(double, std::vector<unsigned char>* message, void* data) {
  auto* self = static_cast<MidiControl*>(data);
  if (message == nullptr || message->empty()) return;
  std::optional<Command> c;
  std::function<void(const MidiMap&)> told;
  MidiMap learnedMap;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->received_;
    // A message learn cannot use, such as a note off, leaves learning armed and is handled as an
    // ordinary message.
    if (!self->learning_.empty() && self->map_.learn(message->data(), message->size(), self->learning_)) {
      self->learning_.clear();
      told = std::move(self->learned_);
      learnedMap = self->map_;
    } else {
      c = self->map_.commandFor(message->data(), message->size());
    }
  }
  // Called after the lock is released, so the callback may call learn() or received() without
  // deadlocking.
  if (told) told(learnedMap);
  if (c) self->queue_->push(std::move(*c));
}

}  // namespace tw
