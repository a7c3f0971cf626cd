// A function of the hot path is built twice, for the baseline x86-64 and for AVX2 with
// the other x86-64-v3 extensions; the program takes the one its processor has when it
// is loaded. Both do the same operations on every value and fuse no multiply-add (see
// -ffp-contract=off), so they give the same bits on any machine. The sanitizer build
// keeps only the baseline, so that its tests check the code that the release build
// takes on a processor without AVX2.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HotPath
#else
#define HotPath __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// A helper of hot-path functions, compiled into each of their builds: the compiler does
// not inline a function built for the baseline into one built for AVX2 of its own accord.
#define HotPathHelper inline __attribute__((always_inline))
