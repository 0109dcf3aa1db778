/*
 * Writes a line to standard error, joining it with its line feed before the lock so that waiting
 * threads wait only for output.
 */
#include "core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tolvane {

void log_line(std::string_view line)
{
    static std::mutex s_stderr_lock;
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::lock_guard guard(s_stderr_lock);
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

} // namespace tolvane
