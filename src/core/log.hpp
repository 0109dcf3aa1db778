#pragma once

#include <string_view>

namespace tolvane {

// Writes one diagnostic line (a line feed is added) to standard error as a
// single write under a process-wide lock, so lines from concurrent tasks never
// interleave. A process without a usable standard error loses the line.
void log_line(std::string_view line);

} // namespace tolvane
