// Capacities of the input records, named in the system's messages.
#pragma once

#include <cstddef>

// Atom species of a run and entries of a projectile list.
constexpr int N_ATOMS = 10;
// Per-layer values of a case (the RS0 list, the values read for a dose distribution)
// and the number of layers of a target.
constexpr int MAXLAYER = 5;
// Chunks of one split dose.
constexpr int MaxDoseChunks = 10;

// Longest text of a bracketed keyword, in characters (its field holds one more byte).
constexpr std::size_t TextCapacity = 255;
// Longest text of the model keys `Stopping[` and `Ionization[`.
constexpr std::size_t ModelKeyCapacity = 79;
