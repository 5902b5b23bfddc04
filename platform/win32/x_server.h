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

// Where the pointer is in the window's inside, and the inside's size, from
// the X server; false when it cannot be asked or the pointer is on another
// screen.
bool ServerPointer(SDL_Window* window, int* x, int* y, int* width, int* height);

// Whether `a` is stacked above `b` on the screen (a window manager's frames
// counted for the windows they hold); false when either is not shown or
// the server cannot be asked.
bool StackedAbove(SDL_Window* a, SDL_Window* b);

// Whether a window of the screen was shown, moved or restacked since the
// last call (true at the first): a window manager may have raised one of
// ours over another. Cheap when nothing happened: it reads only events
// already received. False, and the server not asked, unless `shown` (one
// of ours that is shown) is on X.
bool ScreenChanged(SDL_Window* shown);

// Where the window's frame is on the screen (a window manager's, inside its
// border; the window itself without one), and the window's inside; false
// when the server cannot be asked.
bool FrameOnServer(SDL_Window* window, SDL_Rect* frame, SDL_Rect* inside);
// Asks for the frame's corner at (x, y): where the window asks to be is
// its frame's corner unless it placed its inside (PlaceInside).
void MoveFrame(SDL_Window* window, int x, int y);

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
