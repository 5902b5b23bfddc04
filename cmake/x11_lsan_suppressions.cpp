// Linked into the test programs that open real windows on an X server: what
// the X, SDL and D-Bus libraries keep until the process ends (no frame of
// ours; cmake/test_launcher.sh runs them as every other test program).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11\nleak:libxcb\nleak:libXext\nleak:libSDL2\nleak:libdbus\n";
}
