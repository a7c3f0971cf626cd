// Physics-table directories shared by the tests of every subsystem and by the build
// trees that name the same directory: the SharedTables test fills them before the tests
// that read them run, so no test computes a table it does not test.
#pragma once

#include <initializer_list>
#include <string>

// The shared directory for the environment variable (TABLES3DDIR or EDTDIR), created
// when missing, as the plain prefix the variable wants.
std::string SharedTableDirectory(const char* variable);

// Copies the shipped radial density files of the atomic numbers into the directory
// where they are missing or differ from the shipped ones (copies of an older data/),
// each under a temporary name first, so a concurrent reader never sees half a file.
void ProvideRadialDensities(const std::string& directory, std::initializer_list<int> atomicNumbers);
