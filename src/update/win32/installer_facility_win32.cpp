// The installer facility on Windows: the download into the user's temporary
// directory over WinHTTP, the publisher's Authenticode signature checked
// through a handle that keeps writers out, and a direct CreateProcessW of the
// checked file while that handle is still held.

#include "update/win32/installer_facility_win32.hpp"
#include "config/application_config.hpp"
#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"
#include "update/win32/authenticode_win32.hpp"
#include "update/win32/built_in_roots.hpp"
#include "update/win32/installer_launch_win32.hpp"
#include "update/installer_rules.hpp"

#include <windows.h>

#include <atomic>

namespace tolvane {

using win32::narrow;
using win32::wide;

namespace {

// One download at a time: calls share the target path, and a second one
// would truncate the file under the first.
class DownloadSlot {
public:
    explicit DownloadSlot(std::atomic<bool>& busy)
        : m_busy(&busy)
    {
        if (busy.exchange(true))
            m_busy = nullptr;
    }
    DownloadSlot(DownloadSlot&& other) noexcept
        : m_busy(std::exchange(other.m_busy, nullptr))
    {
    }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;
    DownloadSlot& operator=(DownloadSlot&&) = delete;
    ~DownloadSlot()
    {
        if (m_busy)
            m_busy->store(false);
    }
    [[nodiscard]] bool taken() const { return m_busy != nullptr; }

private:
    std::atomic<bool>* m_busy;
};

// The installer's bytes go straight to the file, created or truncated with
// the sharing other programs expect of a file in the temporary directory.
class FileSink final : public BodySink {
public:
    FileSink(std::wstring path, std::string display_path)
        : m_path(std::move(path))
        , m_display_path(std::move(display_path))
    {
    }

    Result<void> begin() override
    {
        // CreateFileW fails with INVALID_HANDLE_VALUE, which no owner takes.
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return fail("create " + m_display_path + ": " + win32::os_error_text(GetLastError()));
        m_file.reset(file);
        // CreateFileW opens devices and pipes too (through a link at the
        // name); the installer must be a file on a disk before anything is
        // written to it or started from it.
        if (GetFileType(m_file.get()) != FILE_TYPE_DISK)
            return fail("create " + m_display_path + ": not a regular file; remove it and try again");
        return {};
    }

    Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(m_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
                return fail("write " + m_display_path + ": " + win32::os_error_text(GetLastError()));
            bytes = bytes.subspan(written);
        }
        return {};
    }

    [[nodiscard]] std::string body_failure_text(std::string_view description) const override
    {
        return "write " + m_display_path + ": " + std::string(description);
    }

    void close() { m_file.reset(); }

private:
    std::wstring m_path;
    std::string m_display_path;
    win32::UniqueKernelHandle m_file;
};

class Win32InstallerFile final : public InstallerFile {
public:
    Win32InstallerFile(std::wstring path, win32::UniqueKernelHandle guard, DownloadSlot slot)
        : m_path(std::move(path))
        , m_display_path(narrow(m_path))
        , m_guard(std::move(guard))
        , m_slot(std::move(slot))
    {
    }
    [[nodiscard]] const std::string& path() const override { return m_display_path; }
    [[nodiscard]] const std::wstring& wide_path() const { return m_path; }

private:
    std::wstring m_path;
    std::string m_display_path;
    // Open for reading with no write or delete sharing: from the check until
    // the launch nobody can change, replace or remove the file.
    win32::UniqueKernelHandle m_guard;
    DownloadSlot m_slot;
};

class Win32InstallerFacility final : public InstallerFacility {
public:
    explicit Win32InstallerFacility(win32::RootList trusted_roots)
        : m_trusted_roots(trusted_roots)
    {
    }

    Result<std::unique_ptr<InstallerFile>> download_installer(
        const ApplicationConfig& config, const std::string& url, const DownloadLimits& limits) override
    {
        auto directory = win32::temporary_directory();
        if (!directory)
            return fail("create " + config.installer_file_name + ": " + directory.error().message);
        std::wstring path = *directory + wide(config.installer_file_name);
        std::string display_path = narrow(path);

        DownloadSlot slot(m_busy);
        if (!slot.taken())
            return fail("create " + display_path + ": another download of the installer is in progress");

        FileSink file(path, display_path);
        TRY(win32::http_get_trusting(url, file, limits, m_trusted_roots));
        file.close();

        HANDLE readable = CreateFileW(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (readable == INVALID_HANDLE_VALUE)
            return fail("write " + display_path + ": " + win32::os_error_text(GetLastError()));
        win32::UniqueKernelHandle guard(readable);
        if (auto signed_by_publisher = win32::verify_publisher_signature(guard.get(), path, config.installer_publisher);
            !signed_by_publisher)
            return fail("installer signature: the download from " + url
                + " was not started: " + signed_by_publisher.error().message);
        return std::unique_ptr<InstallerFile>(
            std::make_unique<Win32InstallerFile>(std::move(path), std::move(guard), std::move(slot)));
    }

    Result<void> launch(InstallerFile& file) override
    {
        return win32::launch_installer_process(static_cast<Win32InstallerFile&>(file).wide_path());
    }

private:
    win32::RootList m_trusted_roots;
    std::atomic<bool> m_busy { false };
};

} // namespace

std::shared_ptr<InstallerFacility> win32::make_installer_facility_trusting(RootList trusted_roots)
{
    return std::make_shared<Win32InstallerFacility>(trusted_roots);
}

std::shared_ptr<InstallerFacility> make_installer_facility()
{
    return win32::make_installer_facility_trusting(built_in_roots());
}

} // namespace tolvane
