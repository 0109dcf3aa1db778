// Linux form of the single-instance check: an flock()ed marker file and a
// Unix socket in a private per-user directory. The kernel drops the lock when
// the holder dies, so a crashed instance never blocks the next start.

#include "app/single_instance.hpp"

#include "core/log.hpp"
#include "platform/posix/os_error.hpp"
#include "platform/posix/unique_fd.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

// How long a second start waits: for the first instance to start listening
// (both may have been launched at the same moment), and for its answer.
constexpr auto CONNECT_WINDOW = std::chrono::seconds(5);
constexpr auto ANSWER_TIMEOUT = std::chrono::seconds(10);
// A hand-off larger than this is not a command line.
constexpr std::size_t MAX_PAYLOAD = 1 << 20;

// $XDG_RUNTIME_DIR/<identifier>, else /tmp/<identifier>-<uid>; created 0700
// and refused unless it is a directory of ours that nobody else can enter.
Result<std::string> private_directory(const std::string& identifier)
{
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        base = std::string(runtime) + "/" + identifier;
    else
        base = "/tmp/" + identifier + "-" + std::to_string(::getuid());
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(posix::last_os_error("mkdir " + base));
    struct stat info {};
    if (::lstat(base.c_str(), &info) != 0)
        return fail(posix::last_os_error("lstat " + base));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return fail(base + " is not a private directory of this user");
    return base;
}

bool fill_address(sockaddr_un& address, const std::string& path)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void set_timeout(int fd, int option, std::chrono::milliseconds timeout)
{
    timeval value {};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof(value));
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class LinuxSingleInstance final : public SingleInstanceGuard {
public:
    LinuxSingleInstance(UniqueFd lock, UniqueFd listener, std::string socket_path, HandOffHandler handler)
        : m_lock(std::move(lock)), m_listener(std::move(listener)), m_socket_path(std::move(socket_path)),
          m_handler(std::move(handler))
    {
        m_thread = std::thread([this] { serve(); });
    }

    ~LinuxSingleInstance() override
    {
        // Wakes accept() so the thread ends; then the marker is released.
        ::shutdown(m_listener.get(), SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::unlink(m_socket_path.c_str());
    }

private:
    void serve()
    {
        for (;;) {
            UniqueFd client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // shut down
            }
            set_timeout(client.get(), SO_RCVTIMEO, std::chrono::seconds(5));
            std::string payload;
            char buffer[4096];
            bool complete = false;
            while (payload.size() < MAX_PAYLOAD) {
                ssize_t got = ::recv(client.get(), buffer, sizeof(buffer), 0);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    complete = got == 0;
                    break;
                }
                payload.append(buffer, static_cast<std::size_t>(got));
                if (payload.find('\0') != std::string::npos) {
                    complete = true;
                    break;
                }
            }
            // A sender that stalls, sends too much or vanishes is dropped
            // without an answer.
            if (!complete)
                continue;
            if (m_handler(parse_hand_off_payload(payload)))
                write_all(client.get(), "1");
        }
    }

    UniqueFd m_lock;
    UniqueFd m_listener;
    std::string m_socket_path;
    HandOffHandler m_handler;
    std::thread m_thread;
};

// Connects a non-blocking socket, waiting for a connection in progress no
// later than the deadline. False with errno set when it is not connected.
bool connect_by(int fd, const sockaddr_un& address, std::chrono::steady_clock::time_point deadline)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd wanted { fd, POLLOUT, 0 };
        int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
        errno = error;
        return error == 0;
    }
}

// Hands over to the running instance; the exit status for this process.
int hand_off(const std::string& socket_path, const std::vector<std::string>& arguments)
{
    std::string directory;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        directory = cwd;
        std::free(cwd);
    }
    const std::string payload = build_hand_off_payload(directory, arguments);
    sockaddr_un address {};
    if (!fill_address(address, socket_path)) {
        log_line("tolvane: the instance socket path is too long: " + socket_path);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_WINDOW;
    bool queue_full = false;
    for (;;) {
        // Non-blocking: a blocking connect() to an instance whose listen
        // queue is full (it is stopped, or many starts came at once) waits
        // until the instance accepts, which may be never. Without blocking
        // the full queue answers EAGAIN and is retried until the deadline.
        UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket_fd) {
            log_line("tolvane: " + posix::last_os_error("socket").message);
            return 1;
        }
        if (connect_by(socket_fd.get(), address, deadline)) {
            // The hand-off itself waits with the socket's time limits.
            const int flags = ::fcntl(socket_fd.get(), F_GETFL);
            if (flags >= 0)
                ::fcntl(socket_fd.get(), F_SETFL, flags & ~O_NONBLOCK);
            set_timeout(socket_fd.get(), SO_SNDTIMEO, ANSWER_TIMEOUT);
            set_timeout(socket_fd.get(), SO_RCVTIMEO, ANSWER_TIMEOUT);
            char answer = 0;
            ssize_t got = -1;
            if (write_all(socket_fd.get(), payload)) {
                ::shutdown(socket_fd.get(), SHUT_WR);
                do {
                    got = ::recv(socket_fd.get(), &answer, 1, 0);
                } while (got < 0 && errno == EINTR);
            }
            if (got == 1)
                return 0;
            log_line("tolvane: the running instance did not answer within "
                     + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ANSWER_TIMEOUT).count())
                     + " s; it may be hung. Close it and start tolvane again.");
            return 1;
        }
        queue_full = queue_full || errno == EAGAIN;
        // The first instance may hold the marker but not listen yet.
        if (std::chrono::steady_clock::now() >= deadline) {
            if (queue_full)
                log_line("tolvane: the running instance does not accept the hand-off (it may be hung); giving up. "
                         "Close it and start tolvane again.");
            else
                log_line("tolvane: another instance holds the instance marker but does not listen; giving up");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

SingleInstanceOutcome install_single_instance(const ApplicationConfig& config, const std::vector<std::string>& arguments,
                                              HandOffHandler on_hand_off)
{
    const InstanceMarkers markers = instance_markers(config.identifier);
    auto directory = private_directory(config.identifier);
    if (!directory) {
        // Without a private place for the marker this start runs on its own,
        // like a start that finds no running instance to talk to.
        log_line("tolvane: single-instance check skipped: " + directory.error().message);
        return {};
    }
    const std::string lock_path = *directory + "/" + markers.mutex_name + ".lock";
    const std::string socket_path = *directory + "/" + markers.window_title + ".sock";

    // O_CLOEXEC: a started installer must not inherit the marker.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        log_line("tolvane: single-instance check skipped: " + posix::last_os_error("open " + lock_path).message);
        return {};
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            log_line("tolvane: single-instance check skipped: " + posix::last_os_error("flock").message);
            return {};
        }
        return SingleInstanceOutcome { nullptr, hand_off(socket_path, arguments) };
    }

    // First instance: a socket left by a crashed one is ours to replace.
    ::unlink(socket_path.c_str());
    sockaddr_un address {};
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener || !fill_address(address, socket_path)
        || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener.get(), 16) != 0) {
        log_line("tolvane: second starts cannot reach this instance: " + posix::last_os_error("listen").message);
        return SingleInstanceOutcome { std::make_unique<LinuxSingleInstance>(std::move(lock), UniqueFd(),
                                                                             socket_path, std::move(on_hand_off)),
                                       std::nullopt };
    }
    return SingleInstanceOutcome { std::make_unique<LinuxSingleInstance>(std::move(lock), std::move(listener),
                                                                         socket_path, std::move(on_hand_off)),
                                   std::nullopt };
}

} // namespace tolvane
