// Real windows through SDL2 when there is a display: the top-level windows
// of the Win32 layer get an SDL window each, which shows what the graphics
// layer presents to them. Headless (no display, a video driver that shows
// nothing such as the tests' "dummy", a test holding the clock) every call
// here does nothing and windows stay records.
#pragma once

#include <SDL2/SDL_video.h>

#include <string>

#include "platform/win32/windows_types.h"

namespace platform::sdl {

// Whether windows are real; decided once, on first use.
bool HasDisplay();

// A window without a caption (WS_POPUP) has no frame on the desktop either.
void OnCreate(HWND hwnd, const std::string& title, int x, int y, int width, int height, DWORD style);
void OnDestroy(HWND hwnd);
void OnShow(HWND hwnd, bool visible, bool minimised);
void OnMove(HWND hwnd, int x, int y, int width, int height);
void OnCursorCounter(int counter);

// The SDL window of a layer window (null headless or for a child window),
// for a graphics layer that draws into it itself.
SDL_Window* WindowOf(HWND hwnd);
// The layer window of an SDL window id; null when there is none.
HWND HandleOf(uint32_t windowId);

// A position in a window (as SDL's mouse events give it) as the position
// in the frame, as the next frame will be shown in the window as it now is:
// a frame scaled to fill the screen (or to fit the desktop) maps back
// through the scaling. Unchanged for a window that shows frames as they are.
void WindowToFrame(HWND hwnd, int* x, int* y);
// After Alt+Enter the window changes under a pointer that may stand still,
// and SDL reports no move: where the pointer now is in the window, as a
// position in the frame (mapped as the next frame will be shown), read from
// the display. False before the first Alt+Enter, with the pointer outside
// the window, or when the display cannot tell.
bool PointerInFrame(HWND hwnd, int* x, int* y);
// A framed window keeps its title bar and left edge on the desktop: a
// window manager that frames a window after placing it (Alt+Enter's window)
// can put one as tall as the screen with its title bar above the screen.
// Called when the display reports a change of the window.
void KeepFrameShown(HWND hwnd);
// Alt+Enter: a full-screen window goes into a framed window on the desktop,
// and back. False when the window is not one the graphics layer put full
// screen.
bool ToggleFullScreen(HWND hwnd);

// For tests: where the last frame went in the window, and whether
// presenting waits for the display's refresh.
bool FramePlacement(HWND hwnd, SDL_Rect* shown);
bool PresentsWithVsync(HWND hwnd);

}  // namespace platform::sdl
