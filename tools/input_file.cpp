/*
 * Reads a regular file whole into a string. Two sets of small wrappers with the same signatures,
 * one for Windows and one for POSIX, let the reading function do without platform branches. It
 * checks the type on the open descriptor, not on the path, so the file checked is the file read.
 */
#include "input_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvane::tools {

namespace {

#if defined(_WIN32)
using Stat = struct _stat64;
int open_for_reading(const char* path)
{
    // _O_BINARY keeps the bytes as they are, without line-ending translation or a stop at Ctrl-Z.
    return ::_open(path, _O_RDONLY | _O_BINARY);
}
int stat_fd(int fd, Stat* info)
{
    return ::_fstat64(fd, info);
}
long read_some(int fd, char* buffer, unsigned size)
{
    return ::_read(fd, buffer, size);
}
void close_fd(int fd)
{
    ::_close(fd);
}
bool is_regular(const Stat& info)
{
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}
bool is_directory(const Stat& info)
{
    return (info.st_mode & _S_IFMT) == _S_IFDIR;
}
#else
using Stat = struct stat;
// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
// before the type can even be checked.
int open_for_reading(const char* path)
{
    // O_NOCTTY keeps a terminal named as path from becoming the controlling terminal of the
    // process.
    return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
int stat_fd(int fd, Stat* info)
{
    return ::fstat(fd, info);
}
long read_some(int fd, char* buffer, unsigned size)
{
    return ::read(fd, buffer, size);
}
void close_fd(int fd)
{
    ::close(fd);
}
bool is_regular(const Stat& info)
{
    return S_ISREG(info.st_mode);
}
bool is_directory(const Stat& info)
{
    return S_ISDIR(info.st_mode);
}
#endif

// Closes the descriptor on every path; portable code, so no POSIX owner type.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close_fd(fd);
    }
};

} // namespace

Result<std::string> read_input_file(const std::string& path)
{
    auto failed = [&](const std::string& reason) { return fail("cannot read " + path + ": " + reason); };
    FdCloser file { open_for_reading(path.c_str()) };
    // The message is built from errno before the closer's destructor runs, so closing cannot
    // overwrite the reason.
    if (file.fd < 0)
        return failed(std::strerror(errno));
    Stat info {};
    if (stat_fd(file.fd, &info) != 0)
        return failed(std::strerror(errno));
    if (is_directory(info))
        return failed("it is a directory");
    if (!is_regular(info))
        return failed("not a regular file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        long got = read_some(file.fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(std::strerror(errno));
        if (got == 0)
            return bytes;
        // A read may return less than the buffer holds, so only got bytes are appended: 100000
        // bytes can arrive as 65536, then 34464, then the 0 that ends the loop.
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace tolvane::tools
