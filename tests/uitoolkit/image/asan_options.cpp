// The layer keeps its global tables and font caches for the whole run on
// purpose, so this target checks memory use, not leaks at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
