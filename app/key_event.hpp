// Which console key events end the final key wait on Windows. Kept apart from the console
// calls so that the decision is the same everywhere and can be tested on any system.
#pragma once

#include <cstdint>

namespace corvadel::platform {

// Windows virtual-key codes of the keys that type nothing when pressed alone: Shift,
// Ctrl and Alt (either side), the Windows keys, and the three lock keys.
namespace virtual_key {
inline constexpr std::uint16_t shift = 0x10;
inline constexpr std::uint16_t control = 0x11;
inline constexpr std::uint16_t menu = 0x12;  // Alt
inline constexpr std::uint16_t caps_lock = 0x14;
inline constexpr std::uint16_t left_windows = 0x5B;
inline constexpr std::uint16_t right_windows = 0x5C;
inline constexpr std::uint16_t num_lock = 0x90;
inline constexpr std::uint16_t scroll_lock = 0x91;
inline constexpr std::uint16_t left_shift = 0xA0;
inline constexpr std::uint16_t right_shift = 0xA1;
inline constexpr std::uint16_t left_control = 0xA2;
inline constexpr std::uint16_t right_control = 0xA3;
inline constexpr std::uint16_t left_menu = 0xA4;
inline constexpr std::uint16_t right_menu = 0xA5;
}  // namespace virtual_key

// One keyboard event of the console input buffer (KEY_EVENT_RECORD's fields that matter).
struct key_event {
    bool key_down = false;
    std::uint16_t virtual_key_code = 0;
};

// True for the press of any key but a modifier or lock key pressed alone; false for every
// key release (the release of the Enter that answered the last prompt often comes once
// the wait has begun). A key without a virtual-key code (0: text composed by an input
// method or with Alt and the number pad) ends the wait.
bool ends_key_wait(const key_event& event);

}  // namespace corvadel::platform
