/* The test libraries report every call they get to the test program that
 * loaded them, through this function of the program (found among the
 * program's exported symbols; a library loaded elsewhere reports nothing). */
#ifndef PLV_TEST_PLUGIN_RECORD_H
#define PLV_TEST_PLUGIN_RECORD_H

#ifdef __cplusplus
extern "C" {
#endif

/* library: the library's name; entry: the entry point; detail: its
 * arguments as text. */
void plvtest_plugin_call(const char* library, const char* entry, const char* detail);

#ifdef __cplusplus
}
#endif

#endif
