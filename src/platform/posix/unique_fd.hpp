#pragma once

// One owner per file descriptor, closed on every path. POSIX back ends only.

#include "core/unique_handle.hpp"

#include <unistd.h>

namespace tolvane {

namespace posix {
// close's result is of no use once the descriptor is being given up.
inline void close_fd(int fd) noexcept
{
    ::close(fd);
}
} // namespace posix

using UniqueFd = UniqueHandle<int, posix::close_fd, -1>;

} // namespace tolvane
