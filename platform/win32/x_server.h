// What the X server says of an SDL window, where SDL's own bookkeeping can
// be wrong: under a window manager that frames windows, SDL reads a move
// it was told of before the window was framed as if it were counted from
// the frame, and reports the window twice as far from the corner.
#pragma once

#include <SDL2/SDL_video.h>

namespace platform::sdl {

// The position of the window's inside on the screen, from the X server;
// false (and nothing changed) when the window is not on an X display or
// the server cannot be asked. Main thread only (the thread of SDL's video).
bool ServerPosition(SDL_Window* window, int* x, int* y);

}  // namespace platform::sdl
