#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

namespace tolvane::tools {

// Lets a `dataUrl` argument name where the image is instead of holding
// megabytes of Base64 on the command line: "@FILE" reads the file, "-" reads
// standard input. Content starting with "data:" is taken as the data URL
// itself (one final line ending dropped); any other bytes are an image and
// become "data:image/png;base64," + their Base64. Other values are left as
// they are.
Result<void> expand_data_url_argument(Json& arguments);

} // namespace tolvane::tools
