// File helpers shared by every writer of tables and results: a file is written under
// a unique temporary name in its own directory and renamed into place, so readers (and
// other processes writing the same file) never see it half-written; and table paths
// are built from their directory variable.
#pragma once

#include <functional>
#include <ostream>
#include <string>

// Writes the file through `write` (which returns false on a failure of its own) and
// renames it into place; false, with nothing left behind and the reason in errno, when
// anything fails.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write);

// The path of the table file `name` in the directory that the environment variable
// (TABLES3DDIR, EDTDIR) names: "./" when it is unset, its value as given when that ends
// with "/" or is empty, and with a "/" added otherwise (the variable names a directory).
std::string TablePath(const char* variable, const std::string& name);
