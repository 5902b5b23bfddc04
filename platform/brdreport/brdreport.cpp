// Stand-in for the crash-report dialog: the report goes to standard error,
// and on a display into a message box that stays until the player presses
// OK, so a game started from the launcher does not vanish without a word.
#include <SDL2/SDL_error.h>

#include <cstdio>
#include <string>

#include "platform/win32/message_box.h"
#include "platform/win32/sdl_window.h"

extern "C" __attribute__((visibility("default"))) void ShowErrorDlg(const char* title,
                                                                    const char* text,
                                                                    const char* message) {
  std::fprintf(stderr, "%s\n%s\n%s\n", title ? title : "", text ? text : "", message ? message : "");
  std::fflush(stderr);
  // The same choice as the program's windows: headless, nothing more.
  if (!platform::sdl::HasDisplay()) return;
  const std::string body = std::string(text ? text : "") + "\n\n" + (message ? message : "");
  if (!platform::sdl::ShowErrorBox(title ? title : "", body.c_str())) {
    std::fprintf(stderr, "The message could not be shown: %s\n", SDL_GetError());
  }
}
