// What a layer's density table is built from, the key of its cache: the superposition
// sums the radial densities of the layer's species over the sites of its first
// neighbour shell, so the table holds the lattice edges, the cell angles, the
// interaction radius (which bounds that shell), the basis sites and their species and
// the radial density files. The ".lit" header records all but the edges, which are its
// own box edges, as words "name=value" after the checksum; the basis sites and the
// radial files by a checksum each, since they do not fit the 301 bytes in full.
#pragma once

#include <string>

#include "config/layer.h"
#include "target/edt3d.h"

// The source words of the table that the superposition builds for the layer, reading
// the radial density files of its species from EDTDIR; a file that cannot be read
// leaves the radial files out of the comparison (the table cannot be built then anyway).
std::string DensitySourceOf(const Layer& layer, double interactionRadius);

// Why the table read does not hold what the layer needs (`wanted`, DensitySourceOf, and
// the lattice edges), naming each value that differs with the table's and the layer's
// (core/table_source.h); empty when it holds it. A table read from the text form is
// taken as the user's own.
std::string DensitySourceMismatch(const EDT& table, const Vector& lattice,
                                  const std::string& wanted);
