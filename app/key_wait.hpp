// The final "press any key" wait.
#pragma once

namespace corvadel {

// Waits for one fresh key press on the process's controlling terminal, read from the
// terminal device itself (never from standard input), without echo and without Enter.
// Keys typed before the call are discarded; the rest of a multi-byte key (an arrow key's
// escape sequence) is consumed; the terminal's settings are restored before returning.
// Returns the key's first byte, or -1 at once when there is no controlling terminal.
int wait_for_key();

}  // namespace corvadel
