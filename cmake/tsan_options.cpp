// Linked into every test program of a ThreadSanitizer build: the options it
// starts with unless TSAN_OPTIONS says otherwise.
// - halt_on_error: the first report ends the program with a failure, in a
//   forked child too (whose _Exit would skip the report count at exit).
// - die_after_fork=0: tests fork while threads of theirs run (the sound
//   layer's mixer); the child is what they check.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:die_after_fork=0"; }
