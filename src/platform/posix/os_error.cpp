#include "platform/posix/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace tolvane::posix {

std::string system_message(int code)
{
    // The GNU strerror_r: thread-safe, and it may return a static text
    // rather than fill the buffer.
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

std::string os_error_text(int code)
{
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

Error os_error(std::string_view call, int code)
{
    std::string text(call);
    text += ": ";
    text += system_message(code);
    return Error(std::move(text));
}

Error last_os_error(std::string_view call)
{
    const int code = errno;
    return os_error(call, code);
}

} // namespace tolvane::posix
