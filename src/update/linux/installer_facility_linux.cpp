// The installer facility on Linux: a private per-user download directory, the
// libcurl client, the publisher's Ed25519 signature checked over the bytes
// as read back from the file, and posix_spawn of exactly that file.

#include "config/application_config.hpp"
#include "platform/posix/os_error.hpp"
#include "platform/posix/unique_fd.hpp"
#include "update/http_get.hpp"
#include "update/installer_facility.hpp"
#include "update/installer_rules.hpp"
#include "update/linux/signature_openssl.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

extern char** environ;

namespace tolvane {

namespace {

// What stands at the installer's name is not a file to write it into.
constexpr char NOT_A_FILE[] = "not a regular file; remove it and try again";

// The signature is 64 bytes; anything much larger is not one.
constexpr std::size_t SIGNATURE_FETCH_LIMIT = 4096;

// Read-only view of a file's bytes, unmapped on every path.
class MappedFile {
public:
    MappedFile(void* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile()
    {
        if (m_data != MAP_FAILED && m_size > 0)
            ::munmap(m_data, m_size);
    }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const
    {
        if (m_size == 0)
            return {};
        return { static_cast<const std::uint8_t*>(m_data), m_size };
    }

private:
    void* m_data;
    std::size_t m_size;
};

struct DownloadDirectory {
    std::string path;
    UniqueFd fd; // also holds the lock that keeps a second download out
};

// A directory only this user can enter, so no other local user can plant a
// file or link at the fixed installer name: the per-user runtime directory
// when the session has one, else one named for the user in the temporary
// directory, checked to be ours and private before use.
Result<DownloadDirectory> open_download_directory(const std::string& target_name)
{
    std::string base;
    std::string name = "tolvane-update";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        const char* temp = std::getenv("TMPDIR");
        base = temp && temp[0] == '/' ? temp : "/tmp";
        name += "-" + std::to_string(::geteuid());
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    DownloadDirectory directory;
    directory.path = base + "/" + name;
    std::string target = directory.path + "/" + target_name;

    if (::mkdir(directory.path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("create " + directory.path + ": " + posix::os_error_text(errno));
    directory.fd = UniqueFd(::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.fd)
        return fail("create " + target + ": " + posix::os_error_text(errno));
    struct stat info { };
    if (::fstat(directory.fd.get(), &info) != 0)
        return fail("create " + target + ": " + posix::os_error_text(errno));
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail("create " + target + ": " + directory.path + " is not a private directory of this user");
    if (::flock(directory.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail("create " + target + ": another download of the installer is in progress");
        return fail("create " + target + ": " + posix::os_error_text(errno));
    }
    return directory;
}

// The installer's bytes go straight to the open file, in the client's
// chunks; interrupted writes are repeated.
class FileSink final : public BodySink {
public:
    FileSink(const DownloadDirectory& directory, std::string name, std::string path)
        : m_directory(directory)
        , m_name(std::move(name))
        , m_path(std::move(path))
    {
    }

    Result<void> begin() override
    {
        // O_NOFOLLOW: a link at the fixed name is refused, never followed.
        // O_NONBLOCK: a FIFO at the name would otherwise wait for a reader
        // forever, holding the download lock; whatever is there must be a
        // regular file before anything is written.
        m_fd = UniqueFd(::openat(m_directory.fd.get(), m_name.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
        if (!m_fd && errno == ENXIO) // a FIFO without a reader
            return fail("create " + m_path + ": " + NOT_A_FILE);
        if (!m_fd)
            return fail("create " + m_path + ": " + posix::os_error_text(errno));
        struct stat info { };
        if (::fstat(m_fd.get(), &info) != 0)
            return fail("create " + m_path + ": " + posix::os_error_text(errno));
        if (!S_ISREG(info.st_mode))
            return fail("create " + m_path + ": " + NOT_A_FILE);
        const int flags = ::fcntl(m_fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(m_fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail("create " + m_path + ": " + posix::os_error_text(errno));
        // A file left by an earlier call keeps its mode through the
        // truncation; nothing unchecked should sit there executable.
        if (::fchmod(m_fd.get(), 0600) != 0)
            return fail("create " + m_path + ": " + posix::os_error_text(errno));
        return {};
    }

    Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fail("write " + m_path + ": " + posix::os_error_text(errno));
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return {};
    }

    [[nodiscard]] std::string body_failure_text(std::string_view description) const override
    {
        return "write " + m_path + ": " + std::string(description);
    }

    [[nodiscard]] int fd() const { return m_fd.get(); }
    void close() { m_fd.reset(); }

private:
    const DownloadDirectory& m_directory;
    std::string m_name;
    std::string m_path;
    UniqueFd m_fd;
};

// The detached signature, kept in memory.
class MemorySink final : public BodySink {
public:
    explicit MemorySink(std::string address)
        : m_address(std::move(address))
    {
    }

    Result<void> begin() override { return {}; }
    Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        if (m_bytes.size() + bytes.size() > SIGNATURE_FETCH_LIMIT)
            return fail(m_address + " is not an Ed25519 signature (too large)");
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return {};
    }
    [[nodiscard]] std::string body_failure_text(std::string_view description) const override
    {
        return get_failure_text(m_address, description);
    }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::string m_address;
    std::vector<std::uint8_t> m_bytes;
};

class LinuxInstallerFile final : public InstallerFile {
public:
    LinuxInstallerFile(std::string path, UniqueFd readable, DownloadDirectory directory)
        : m_path(std::move(path))
        , m_readable(std::move(readable))
        , m_directory(std::move(directory))
    {
    }
    [[nodiscard]] const std::string& path() const override { return m_path; }
    [[nodiscard]] int fd() const { return m_readable.get(); }

private:
    std::string m_path;
    UniqueFd m_readable;
    DownloadDirectory m_directory;
};

class LinuxInstallerFacility final : public InstallerFacility {
public:
    Result<std::unique_ptr<InstallerFile>> download_installer(
        const ApplicationConfig& config, const std::string& url, const DownloadLimits& limits) override
    {
        // The pool's blocking threads outlive this call (and may still be
        // parked when the program exits); OpenSSL's per-thread state from
        // the transfer and the check is released here, not left behind.
        struct OpenSslThreadState {
            ~OpenSslThreadState() { OPENSSL_thread_stop(); }
        } openssl_thread_state;

        const std::string& name = config.linux_installer_file_name;
        auto directory = TRY(open_download_directory(name));
        std::string path = directory.path + "/" + name;

        FileSink file(directory, name, path);
        TRY(http_get(url, file, limits));

        // A second, read-only open of the same file: the check reads what is
        // on disk through it, the launch starts it, and no writable handle is
        // left to change it (the kernel refuses to run a file open for
        // writing anyway).
        UniqueFd readable(::open(("/proc/self/fd/" + std::to_string(file.fd())).c_str(), O_RDONLY | O_CLOEXEC));
        if (!readable)
            return fail("write " + path + ": " + posix::os_error_text(errno));
        file.close();

        std::string signature_url = signature_address(url);
        MemorySink signature(signature_url);
        if (auto fetched = http_get(signature_url, signature, limits); !fetched)
            return fail(fetched.error().with_context("installer signature: "));
        if (signature.bytes().size() != ED25519_SIGNATURE_SIZE)
            return fail("installer signature: " + signature_url + " is not an Ed25519 signature (64 bytes)");

        TRY(check_signature(readable.get(), path, url, config.installer_public_key, signature.bytes()));
        if (::fchmod(readable.get(), 0700) != 0)
            return fail("write " + path + ": " + posix::os_error_text(errno));
        return std::unique_ptr<InstallerFile>(
            std::make_unique<LinuxInstallerFile>(std::move(path), std::move(readable), std::move(directory)));
    }

    Result<void> launch(InstallerFile& file) override
    {
        auto& installer = static_cast<LinuxInstallerFile&>(file);
        // Started through the checked descriptor rather than by name, so the
        // file cannot be swapped between the check and the start. The
        // descriptor is close-on-exec in this process; the dup2 onto itself
        // clears that in the child alone, so an installer that is a script
        // can still open its /proc/self/fd path from the interpreter.
        std::string program = "/proc/self/fd/" + std::to_string(installer.fd());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, installer.fd(), installer.fd());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The installer starts with no signal blocked and default handlers,
        // whatever this program set up for itself.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::string argument0 = installer.path();
        char* arguments[] = { argument0.data(), nullptr };
        pid_t child = 0;
        int error = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return fail(posix::os_error_text(error));
        return {};
    }

private:
    static Result<void> check_signature(int fd, const std::string& path, const std::string& url,
        const std::array<std::uint8_t, 32>& key, const std::vector<std::uint8_t>& signature)
    {
        struct stat info { };
        if (::fstat(fd, &info) != 0)
            return fail("write " + path + ": " + posix::os_error_text(errno));
        auto size = static_cast<std::size_t>(info.st_size);
        void* data = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (size > 0 && data == MAP_FAILED)
            return fail("write " + path + ": " + posix::os_error_text(errno));
        MappedFile mapped(data, size);
        if (!verify_ed25519(key, mapped.bytes(), signature))
            return fail("installer signature: the download from " + url
                + " is not signed with the publisher's key; it was not started");
        return {};
    }
};

} // namespace

std::shared_ptr<InstallerFacility> make_installer_facility()
{
    return std::make_shared<LinuxInstallerFacility>();
}

} // namespace tolvane
