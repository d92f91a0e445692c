#include "app/key_event.hpp"

namespace corvadel::platform {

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
