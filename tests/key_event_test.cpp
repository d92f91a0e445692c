// Which console key events end the final key wait on Windows, decided apart from the
// console itself.
#include <gtest/gtest.h>

#include "app/key_event.hpp"

namespace corvadel::platform {

namespace {

struct key {
    const char* name;
    std::uint16_t code;
};

// Keys a user presses to close the window, and keys that type nothing on their own.
const key ending_keys[] = {
    {"A", 0x41},      {"Z", 0x5A},         {"0", 0x30},        {"space", 0x20},
    {"Enter", 0x0D},  {"Escape", 0x1B},    {"Tab", 0x09},      {"Backspace", 0x08},
    {"F1", 0x70},     {"F12", 0x7B},       {"left", 0x25},     {"down", 0x28},
    {"Delete", 0x2E}, {"Menu", 0x5D},      {"numpad 5", 0x65}, {"no code (composed text)", 0x00},
    {"Pause", 0x13},  {"OEM comma", 0xBC}, {"0xFF", 0xFF},
};
const key modifier_keys[] = {
    {"Shift", 0x10},        {"Ctrl", 0x11},          {"Alt", 0x12},
    {"left Shift", 0xA0},   {"right Shift", 0xA1},   {"left Ctrl", 0xA2},
    {"right Ctrl", 0xA3},   {"left Alt", 0xA4},      {"right Alt (AltGr)", 0xA5},
    {"left Windows", 0x5B}, {"right Windows", 0x5C}, {"Caps Lock", 0x14},
    {"Num Lock", 0x90},     {"Scroll Lock", 0x91},
};

}  // namespace

TEST(key_event_test, a_key_press_ends_the_wait) {
    for (const key& k : ending_keys) {
        EXPECT_TRUE(ends_key_wait({true, k.code})) << k.name;
    }
}

TEST(key_event_test, a_modifier_pressed_alone_does_not) {
    for (const key& k : modifier_keys) {
        EXPECT_FALSE(ends_key_wait({true, k.code})) << k.name;
    }
}

TEST(key_event_test, no_key_release_does) {
    for (const key& k : ending_keys) {
        EXPECT_FALSE(ends_key_wait({false, k.code})) << k.name;
    }
    for (const key& k : modifier_keys) {
        EXPECT_FALSE(ends_key_wait({false, k.code})) << k.name;
    }
}

// Every code but the fourteen modifier and lock keys ends the wait when pressed.
TEST(key_event_test, exactly_the_modifiers_are_ignored) {
    int ignored = 0;
    for (int code = 0; code <= 0xFFFF; ++code) {
        ignored += ends_key_wait({true, static_cast<std::uint16_t>(code)}) ? 0 : 1;
    }
    EXPECT_EQ(ignored, 14);
}

}  // namespace corvadel::platform
