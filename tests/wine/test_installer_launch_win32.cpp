// Where a downloaded installer goes and how it is started, with a real
// process under Wine.

#include "child_process.hpp"
#include "core/utf16.hpp"
#include "update/win32/installer_launch_win32.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

using namespace tolvane;

namespace {

std::string utf8(const std::wstring& text)
{
    auto converted = utf8_from_utf16({ reinterpret_cast<const char16_t*>(text.data()), text.size() });
    return converted ? *converted : std::string();
}

// What the probe program wrote: the launch does not wait for the program, so
// wait here for its report (the test's time limit ends a wait that never
// ends).
std::string probe_report(const std::wstring& probe)
{
    while (GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(50);
    std::ifstream file(probe.c_str());
    std::ostringstream report;
    report << file.rdbuf();
    return report.str();
}

} // namespace

TEST(InstallerLaunch, TemporaryDirectoryIsAnExistingFolderEndingInABackslash)
{
    const auto directory = win32::temporary_directory();
    ASSERT_TRUE(directory.has_value()) << directory.error().message;
    ASSERT_FALSE(directory->empty());
    EXPECT_EQ(directory->back(), L'\\');
    const DWORD attributes = GetFileAttributesW(directory->c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(InstallerLaunch, StartsTheProgramWithoutArgumentsInOurEnvironmentAndDirectory)
{
    const auto directory = win32::temporary_directory();
    ASSERT_TRUE(directory.has_value());
    const std::wstring probe = *directory + L"tolvane-launch-probe.txt";
    DeleteFileW(probe.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE", probe.c_str()));

    const auto launched
        = win32::launch_installer_process(tolvane::testing::program_folder() + L"launch_probe_program.exe");
    ASSERT_TRUE(launched.has_value()) << launched.error().message;

    const std::string report = probe_report(probe);
    std::wstring current(MAX_PATH * 2, L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    EXPECT_EQ(report, "arguments=0 directory=" + utf8(current));
    DeleteFileW(probe.c_str());
}

// A user name with a blank puts one in the installer's path; an inheritable
// handle of ours (here an event) must not reach the installer.
TEST(InstallerLaunch, APathWithABlankStaysOneProgramAndOurHandlesStayHere)
{
    const auto directory = win32::temporary_directory();
    ASSERT_TRUE(directory.has_value());
    const std::wstring folder = *directory + L"tolvane launch probe";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\probe program.exe";
    ASSERT_TRUE(CopyFileW((tolvane::testing::program_folder() + L"launch_probe_program.exe").c_str(), program.c_str(),
        FALSE));
    const std::wstring probe = *directory + L"tolvane-launch-probe-2.txt";
    DeleteFileW(probe.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE", probe.c_str()));
    SECURITY_ATTRIBUTES inheritable { sizeof inheritable, nullptr, TRUE };
    win32::UniqueKernelHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const std::wstring handle_value = std::to_wstring(reinterpret_cast<std::uintptr_t>(event.get()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE_HANDLE", handle_value.c_str()));

    const auto launched = win32::launch_installer_process(program);
    SetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE_HANDLE", nullptr);
    ASSERT_TRUE(launched.has_value()) << launched.error().message;
    const std::string report = probe_report(probe);
    EXPECT_TRUE(report.starts_with("arguments=0 ")) << report;
    EXPECT_TRUE(report.ends_with(" inherited=0")) << report;
    DeleteFileW(probe.c_str());
    for (int attempt = 0; attempt < 100 && !DeleteFileW(program.c_str()); ++attempt)
        Sleep(50); // the probe may still be ending
    RemoveDirectoryW(folder.c_str());
}

TEST(InstallerLaunch, AMissingProgramIsTheOsError)
{
    const auto launched
        = win32::launch_installer_process(tolvane::testing::program_folder() + L"no-such-installer.exe");
    ASSERT_FALSE(launched.has_value());
    // The OS's message and code, the form the command puts after its label.
    EXPECT_TRUE(launched.error().message.ends_with(" (os error 2)")) << launched.error().message;
}
