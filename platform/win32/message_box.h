// A message box on the real display that takes the keyboard when it
// appears. SDL shows its box as an X window of its own and never asks for
// the focus: without a window manager the keys went on to the window that
// had it (the full-screen game behind), so Return did nothing.
//
// Threads: while the box is up, a helper thread watches the X server on a
// connection of its own for the box's window and gives it the focus; it
// shares nothing with the caller but the box's title, which it copies, and
// is joined before ShowErrorBox returns. SDL shows the box from a forked
// child, which must not inherit a lock the helper held (the allocator's):
// the helper has started before SDL is called and ends after it returns,
// and a fork waits until it is between two looks (a lock taken around each
// look and, once a box has been shown, at every fork). The child gets no
// copy of the helper.
#pragma once

namespace platform::sdl {

// Shows an error box titled `title` with `message` and its OK button, and
// waits for the player. False when there is no display or SDL cannot show
// it (SDL's reason is in SDL_GetError).
bool ShowErrorBox(const char* title, const char* message);

}  // namespace platform::sdl
