// The keyboard in a live run: SDL's modifier state as the platform's
// modifier bits (the voxel filters steer with them), and the keys that
// control the run.
#pragma once

#include "live/control/Command.h"

#include <cstdint>
#include <optional>

namespace tw {

// SDL's SDL_Keymod bits to the platform's B_*_KEY bits. Shift, Control,
// Option (Alt) and Command set both the side's bit and the key's own; the
// Super (Windows) keys are Command, and so is right Alt (AltGr), because
// desktops often keep Super for themselves. Caps, Num and Scroll Lock map
// to their lock bits.
uint32_t modifiersFor(uint16_t sdlModifiers);

enum class KeyAction {
  None,
  Quit,
  Pause,
  SeekBack,
  SeekForward,
  NextFilter,      // the next scene, through the cross-fade
  PreviousFilter,  // the scene before
  HoldScene,       // the rotation stops on the current scene, or goes on
  Fullscreen,
  Help,       // the on-screen panel of keys
  Info,       // the on-screen line of frame rate and drawing times
  MidiLearn,  // the next command key's command goes to the next MIDI control moved
  Settings    // the filters' settings panel
};

// What a key press (SDL_Keycode) does; Shift+Tab goes back.
KeyAction actionFor(int32_t sdlKey, uint16_t sdlModifiers);

// The command a key gives, for the keys that steer the show (the seeks and
// None give none).
std::optional<Command> commandFor(KeyAction action);

// One line of help for stderr.
const char* keyHelp();

}  // namespace tw
