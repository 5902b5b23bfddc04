// What the X server says of an SDL window, and what we ask of it ourselves
// where SDL would ask for more. SDL's own bookkeeping can be wrong: under
// a window manager that frames windows, SDL reads a move it was told of
// before the window was framed as if it were counted from the frame, and
// reports the window twice as far from the corner. And SDL's raise also
// asks the window manager to activate the window, which takes the focus
// from the window that has it.
//
// Every call is for the main thread (the thread of SDL's video) and does
// nothing when the window is not on an X display or the server cannot be
// asked.
#pragma once

#include <SDL2/SDL_video.h>

namespace platform::sdl {

// The position of the window's inside on the screen, from the X server;
// false (and nothing changed) when it cannot be asked.
bool ServerPosition(SDL_Window* window, int* x, int* y);

// Puts the window above the others, as a client restacks itself: a window
// manager raises its frame and leaves the focus where it is.
void Raise(SDL_Window* window);

// The window belongs to `owner` (a dialog to its main window): a window
// manager keeps it above its owner and goes on with it. Null: no owner.
void SetOwner(SDL_Window* window, SDL_Window* owner);

// Where the window is asked to be is its inside, not its frame's corner
// (static gravity): a window manager that frames a window without saying
// by how much (twm) otherwise puts the frame's corner there and pushes the
// inside down by its title bar. Only for a window SDL does not move by a
// frame's extents itself: a borderless one, or one covering the screen.
void PlaceInside(SDL_Window* window, bool inside);

}  // namespace platform::sdl
