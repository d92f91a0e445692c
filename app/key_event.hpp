// Whether a run ends with a key wait, and which console key events end that wait on
// Windows. Kept apart from the terminal and console calls so that the decisions are the
// same everywhere and can be tested on any system.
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

// What the process knows of the console or terminal it runs at.
struct console_facts {
    // Standard output is where a person reads the transcript: on Linux the controlling
    // terminal, on Windows the console.
    bool output_is_console = false;
    // The process is the only one attached to its console, which closes when it ends: a
    // Windows program started by a double-click. Never true on Linux.
    bool owns_console = false;
};

// How a run ends.
enum class end_wait {
    none,              // ends at once
    wait,              // waits for a key after the "Press any key" line it has printed
    prompt_then_wait,  // prints "\n Press any key to exit.\n\n", then waits for a key
};

// The end of a run. prompted: the run has printed "Press any key" last (after its result,
// or after a PSD file that did not open). unattended: both names came from the command
// line. A key wait happens only where someone reads the transcript, and never in an
// unattended run; a console that closes with the process waits after every end, so that
// the last message can be read.
end_wait choose_end_wait(bool prompted, bool unattended, const console_facts& console);

// Virtual-key code of Ctrl+Break.
inline constexpr std::uint16_t cancel_key = 0x03;

// One keyboard event of the console input buffer (KEY_EVENT_RECORD's fields that matter).
struct key_event {
    bool key_down = false;
    std::uint16_t virtual_key_code = 0;
    char16_t character = 0;  // the character it types, 0 for none
};

// True for the press of any key but a modifier or lock key pressed alone; false for every
// key release (the release of the Enter that answered the last prompt often comes once
// the wait has begun). A key without a virtual-key code (0: text composed by an input
// method or with Alt and the number pad) ends the wait.
bool ends_key_wait(const key_event& event);

// True for the press of Ctrl+C (the character 3) or Ctrl+Break: the key wait then ends
// the process as an interruption, not as a key.
bool interrupts_key_wait(const key_event& event);

}  // namespace corvadel::platform
