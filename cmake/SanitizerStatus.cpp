// Compiled into every program of a sanitizer build. A sanitizer's report ends the process with a
// status of its own, which no program of the tree exits with by design: a memory fault in a run
// expected to fail (the host's 1) fails its test instead of passing as that failure. The
// environment's options, where set, still take precedence.
extern "C" const char* __asan_default_options() { return "exitcode=70"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=70"; }
