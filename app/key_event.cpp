/*
 * Makes the end-of-run decisions as pure functions of their arguments: whether a key wait happens,
 * and which console key events end or interrupt it.
 */
#include "app/key_event.hpp"

namespace corvadel::platform {

end_wait choose_end_wait(bool prompted, bool unattended, const console_facts& console) {
    if (unattended || !console.output_is_console) {
        return end_wait::none;
    }
    if (prompted) {
        return end_wait::wait;
    }
    // A run that has printed no prompt waits only when its console closes with the process, and it
    // prints the prompt first.
    return console.owns_console ? end_wait::prompt_then_wait : end_wait::none;
}

bool interrupts_key_wait(const key_event& event) {
    // Ctrl+C is recognised by the character it types; Ctrl+Break by its virtual-key code.
    return event.key_down && (event.character == 3 || event.virtual_key_code == cancel_key);
}

bool ends_key_wait(const key_event& event) {
    if (!event.key_down) {
        return false;
    }
    switch (event.virtual_key_code) {
        case virtual_key::shift:
        case virtual_key::control:
        case virtual_key::menu:
        case virtual_key::caps_lock:
        case virtual_key::left_windows:
        case virtual_key::right_windows:
        case virtual_key::num_lock:
        case virtual_key::scroll_lock:
        case virtual_key::left_shift:
        case virtual_key::right_shift:
        case virtual_key::left_control:
        case virtual_key::right_control:
        case virtual_key::left_menu:
        case virtual_key::right_menu:
            return false;
        default:
            return true;
    }
}

}  // namespace corvadel::platform
