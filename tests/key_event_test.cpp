// Whether a run ends with a key wait, and which console key events end that wait on
// Windows, decided apart from the console itself.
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

// A press ends the wait unless it is a modifier's alone; no release ends it.
TEST(key_event_test, presses_end_the_wait_but_a_modifiers_and_releases_do_not) {
    for (const key& k : ending_keys) {
        EXPECT_TRUE(ends_key_wait({true, k.code})) << k.name;
        EXPECT_FALSE(ends_key_wait({false, k.code})) << k.name << " released";
    }
    for (const key& k : modifier_keys) {
        EXPECT_FALSE(ends_key_wait({true, k.code})) << k.name;
        EXPECT_FALSE(ends_key_wait({false, k.code})) << k.name << " released";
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

// Ctrl+C (the character 3, whatever the key's code) and Ctrl+Break end the process as an
// interruption; nothing else does, and no release.
TEST(key_event_test, ctrl_c_and_ctrl_break_interrupt) {
    struct row {
        const char* name;
        key_event event;
        bool interrupts;
    };
    const row rows[] = {
        {"Ctrl+C", {true, 0x43, 3}, true},
        {"Ctrl+C without a key code", {true, 0, 3}, true},
        {"Ctrl+Break", {true, 0x03, 0}, true},
        {"Ctrl+C released", {false, 0x43, 3}, false},
        {"Ctrl+Break released", {false, 0x03, 0}, false},
        {"C", {true, 0x43, u'c'}, false},
        {"Ctrl alone", {true, 0x11, 0}, false},
        {"Ctrl+D", {true, 0x44, 4}, false},
        {"Escape", {true, 0x1B, 0x1B}, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(interrupts_key_wait(r.event), r.interrupts) << r.name;
    }
}

// The end of a run, for every combination of what the run printed last, how it was
// started and where its transcript goes. A console that closes with the process (a
// double-click on Windows) waits after every end that someone can read; a transcript
// redirected to a file or a pipe, or an unattended run, never waits.
TEST(key_event_test, end_of_run_waits_only_where_someone_reads) {
    struct row {
        bool prompted;
        bool unattended;
        bool output_is_console;
        bool owns_console;
        end_wait expected;
    };
    const row rows[] = {
        // At a terminal or a console shared with a shell: as the run printed.
        {true, false, true, false, end_wait::wait},
        {false, false, true, false, end_wait::none},
        // A console of its own: a failure that printed no "Press any key" gets one.
        {true, false, true, true, end_wait::wait},
        {false, false, true, true, end_wait::prompt_then_wait},
        // Standard output redirected: no wait, whatever the run printed or the console is.
        {true, false, false, false, end_wait::none},
        {false, false, false, false, end_wait::none},
        {true, false, false, true, end_wait::none},
        {false, false, false, true, end_wait::none},
        // Both names given: never a wait.
        {true, true, true, false, end_wait::none},
        {false, true, true, false, end_wait::none},
        {true, true, true, true, end_wait::none},
        {false, true, true, true, end_wait::none},
        {true, true, false, false, end_wait::none},
        {false, true, false, false, end_wait::none},
        {true, true, false, true, end_wait::none},
        {false, true, false, true, end_wait::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(choose_end_wait(r.prompted, r.unattended, {r.output_is_console, r.owns_console}),
                  r.expected)
            << "prompted " << r.prompted << ", unattended " << r.unattended
            << ", output is the console " << r.output_is_console << ", owns the console "
            << r.owns_console;
    }
}

}  // namespace corvadel::platform
