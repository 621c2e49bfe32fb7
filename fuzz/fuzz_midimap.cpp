// The MIDI mapping file on arbitrary text, as --midi-map reads it: a mapping
// taken reads back the same from its own text, and MIDI bytes through it
// give only commands the drawing thread is promised.
#include "live/control/MidiMap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text up to the first NUL; what follows it, MIDI messages of 3 bytes.
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textSize = nul ? size_t(nul - data) : size;
  tw::MidiMap map;
  std::string error;
  if (!map.parse(std::string(reinterpret_cast<const char*>(data), textSize), &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  tw::MidiMap again;
  if (!again.parse(map.text(), &error) || !(again.bindings() == map.bindings())) std::abort();
  for (size_t at = textSize + 1; at + 3 <= size; at += 3)
    if (const auto c = map.commandFor(data + at, 3))
      if (!std::isfinite(c->value)) std::abort();
  return 0;
}
