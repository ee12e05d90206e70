#pragma once
// A property a reader keeps for every input. A broken one aborts, as a crash does, so either
// engine reports it and keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

#define CV_FUZZ_CHECK(condition)                                                               \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
