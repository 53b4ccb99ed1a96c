// A library for the loader tests.
extern "C" int PlvTestAnswer() { return 42; }
