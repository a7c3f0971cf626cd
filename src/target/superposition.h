// The superposition of isolated-atom densities that fills a layer's electron-density
// table, spread over threads: every thread takes whole planes of the grid, and every
// grid point sums the sites in list order, so the table is the same bit for bit
// whatever the number of threads.
#pragma once

#include "target/crystal.h"

// Fills the allocated 112^3 table of the crystal from the radial tables of its site
// list, with `threads` threads (at least one), printing the countdown of the planes.
void SuperposeDensities(Crystal& crystal, const EDT1D* radial, unsigned threads);
