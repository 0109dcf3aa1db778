#pragma once

#include <string>

namespace tolvane::tools {

// tolvane-cmd --encode-image FILE: runs a PNG file through the capture
// encoder as a capture of that size would be, prints the data URL.
int encode_image_command(const std::string& path);

// tolvane-cmd --decode-data-url FILE|-: writes the decoded bytes to stdout,
// or the decoder's error text to stderr (exit 1).
int decode_data_url_command(const std::string& path_or_dash);

} // namespace tolvane::tools
