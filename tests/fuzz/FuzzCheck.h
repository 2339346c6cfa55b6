#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run with the input kept, as a crash does: libFuzzer saves it and
// the replay test reports it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
