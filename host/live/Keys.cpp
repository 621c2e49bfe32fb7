/*
 * Turns SDL keyboard input for a live run into the program's terms: SDL modifier bits become the
 * platform's B_* modifier bits, key codes become KeyActions, and KeyActions become Commands. It
 * also supplies the one-line help text for stderr. modifiersFor and actionFor work independently
 * of each other. commandFor takes actionFor's result and gives nothing for the actions it does not
 * turn into a command.
 */
#include "live/Keys.h"

#include <platform/interface.h>

#include <SDL_keyboard.h>

namespace tw {

uint32_t modifiersFor(uint16_t m) {
  uint32_t keys = 0;
  if (m & KMOD_LSHIFT) keys |= B_SHIFT_KEY | B_LEFT_SHIFT_KEY;
  if (m & KMOD_RSHIFT) keys |= B_SHIFT_KEY | B_RIGHT_SHIFT_KEY;
  if (m & KMOD_LCTRL) keys |= B_CONTROL_KEY | B_LEFT_CONTROL_KEY;
  if (m & KMOD_RCTRL) keys |= B_CONTROL_KEY | B_RIGHT_CONTROL_KEY;
  if (m & KMOD_LALT) keys |= B_OPTION_KEY | B_LEFT_OPTION_KEY;
  if (m & KMOD_LGUI) keys |= B_COMMAND_KEY | B_LEFT_COMMAND_KEY;
  // Right Super, right Alt and the Mode key all count as right Command, so AltGr held gives
  // B_COMMAND_KEY | B_RIGHT_COMMAND_KEY and no Option bit.
  if (m & (KMOD_RGUI | KMOD_RALT | KMOD_MODE)) keys |= B_COMMAND_KEY | B_RIGHT_COMMAND_KEY;
  if (m & KMOD_CAPS) keys |= B_CAPS_LOCK;
  if (m & KMOD_NUM) keys |= B_NUM_LOCK;
  if (m & KMOD_SCROLL) keys |= B_SCROLL_LOCK;
  return keys;
}

// Only the key code decides, except for Tab, where either Shift reverses the direction; other keys
// ignore modifiers, so Shift+N is still NextFilter.
KeyAction actionFor(int32_t key, uint16_t m) {
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q:
      return KeyAction::Quit;
    case SDLK_SPACE:
      return KeyAction::Pause;
    case SDLK_LEFT:
      return KeyAction::SeekBack;
    case SDLK_RIGHT:
      return KeyAction::SeekForward;
    case SDLK_n:
      return KeyAction::NextFilter;
    case SDLK_p:
      return KeyAction::PreviousFilter;
    case SDLK_TAB:
      return (m & KMOD_SHIFT) ? KeyAction::PreviousFilter : KeyAction::NextFilter;
    case SDLK_l:
      return KeyAction::HoldScene;
    case SDLK_f:
      return KeyAction::Fullscreen;
    case SDLK_h:
      return KeyAction::Help;
    case SDLK_i:
      return KeyAction::Info;
    case SDLK_m:
      return KeyAction::MidiLearn;
    case SDLK_s:
      return KeyAction::Settings;
    default:
      return KeyAction::None;
  }
}

// Lists the keys actionFor maps and the modifier steering that modifiersFor's bits carry.
const char* keyHelp() {
  return "keys: Space pause, Left/Right seek 5 s, N/P or Tab/Shift+Tab next/previous scene, L hold the "
         "scene, "
         "F fullscreen, "
         "H help, I frame rate and drawing times, S the filters' settings, M then a key: the next MIDI "
         "control moved takes its "
         "command, Esc/Q quit; voxel filters: left Shift turns left, right "
         "Shift or Alt right, Ctrl speeds up, "
         "Super or AltGr slows down";
}

std::optional<Command> commandFor(KeyAction action) {
  using K = Command::Kind;
  // Every command built here carries -1 and an empty last member; only the kind differs.
  const auto of = [](K kind) { return std::optional<Command>(Command{kind, -1, {}}); };
  switch (action) {
    case KeyAction::Quit:
      return of(K::Quit);
    case KeyAction::Pause:
      return of(K::Pause);
    case KeyAction::NextFilter:
      return of(K::Next);
    case KeyAction::PreviousFilter:
      return of(K::Previous);
    case KeyAction::HoldScene:
      return of(K::Hold);
    case KeyAction::Fullscreen:
      return of(K::Fullscreen);
    case KeyAction::Help:
      return of(K::Help);
    case KeyAction::Info:
      return of(K::Info);
    case KeyAction::Settings:
      return of(K::Settings);
    // MidiLearn, both seeks and None fall through to std::nullopt and yield no Command.
    case KeyAction::MidiLearn:
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
    case KeyAction::None:
      break;
  }
  return std::nullopt;
}

}  // namespace tw
