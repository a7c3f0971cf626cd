// Physics-table directories shared by the tests of every subsystem: kept under the
// build tree so that tables computed once serve every later test and rerun (every
// table file is written atomically, so concurrent tests may fill them together).
#pragma once

#include <initializer_list>
#include <string>

// BUILD/name/, created when missing, as the plain prefix TABLES3DDIR or EDTDIR wants.
std::string SharedTableDirectory(const char* name);

// Copies the shipped radial density files of the atomic numbers into the directory,
// each under a temporary name first, so a concurrent reader never sees half a file.
void ProvideRadialDensities(const std::string& directory, std::initializer_list<int> atomicNumbers);
