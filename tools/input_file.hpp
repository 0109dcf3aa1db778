#pragma once

#include "core/result.hpp"

#include <string>

namespace tolvane::tools {

// The whole content of the regular file at path. A directory, FIFO, device
// or socket is refused without being read from, so a FIFO with no writer
// never stalls the tool; errors read "cannot read {path}: {reason}".
Result<std::string> read_input_file(const std::string& path);

} // namespace tolvane::tools
