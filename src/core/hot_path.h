// A function of the hot path is built twice, for the baseline x86-64 and for AVX2 with
// the other x86-64-v3 extensions; the program takes the one its processor has when it
// is loaded. Both do the same operations on every value and fuse no multiply-add (see
// -ffp-contract=off), so they give the same bits on any machine.
#pragma once

#define HotPath __attribute__((target_clones("arch=x86-64-v3", "default")))
