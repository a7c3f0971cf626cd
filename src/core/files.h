// File helpers shared by every writer of tables and results: a file is written under
// a unique temporary name in its own directory and renamed into place, so readers (and
// other processes writing the same file) never see it half-written; and table paths
// are built from their directory variable.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

// How a new file takes the place of an old one of the same name. Readers see the old
// file or the new one whole either way. A lasting file is renamed over the old one, and
// ext4 then writes the new data out before the rename, so that a crash leaves one of
// the two files rather than an empty one. An interim file, rewritten many times a second
// while a run goes on (and written once more, as a lasting file, at its end where it
// stays), is exchanged with the old one, which is then removed: that write-out, about a
// tenth of a millisecond on a virtual disk, is spared.
enum class Replacement { Lasting, Interim };

// Writes the file through `write` (which returns false on a failure of its own) and
// moves it into place; false, with nothing left behind and the reason in errno, when
// anything fails.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                         Replacement replacement = Replacement::Lasting);
// The same with the whole text at hand.
bool WriteFileAtomically(const std::string& path, std::string_view text,
                         Replacement replacement = Replacement::Lasting);

// The path of the table file `name` in the directory that the environment variable
// (TABLES3DDIR, EDTDIR) names: "./" when it is unset, its value as given when that ends
// with "/" or is empty, and with a "/" added otherwise (the variable names a directory).
std::string TablePath(const char* variable, const std::string& name);
