// Result files that could not be written. Each is reported at once, with its name and
// the system's reason, and counted, so that the run can still write the other results
// of its case before it ends with 301.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/files.h"

// Writes `what` (the writer's own words), the path and the reason that errno holds on
// the error stream, and counts the file.
void ReportUnwrittenResult(const std::string& what, const std::string& path);

// Writes the result file atomically through `write`; when that fails, reports it as
// ReportUnwrittenResult does.
void WriteResultFile(const std::string& what, const std::string& path,
                     const std::function<bool(std::ostream&)>& write,
                     Replacement replacement = Replacement::Lasting);
void WriteResultFile(const std::string& what, const std::string& path, std::string_view text,
                     Replacement replacement = Replacement::Lasting);

// The number of result files reported so far.
int UnwrittenResults();
