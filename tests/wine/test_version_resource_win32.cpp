// The executable's version resource and icon, read back from a program that
// carries the same resource script as the application's executables.

#include "capture/win32/win32_enumerate.hpp"
#include "config/application_config.hpp"
#include "core/utf16.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

// Any failure gives an empty vector, as does a program without a version resource, whose reported
// size is 0. The caller must keep the vector alive while it uses pointers from VerQueryValueW,
// which point into it.
std::vector<std::uint8_t> own_version_resource()
{
    wchar_t path[MAX_PATH * 4] {};
    GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    DWORD ignored = 0;
    std::vector<std::uint8_t> resource(GetFileVersionInfoSizeW(path, &ignored));
    if (resource.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(resource.size()), resource.data()))
        resource.clear();
    return resource;
}

// A missing or unconvertible value comes back as a text in parentheses, so the comparison fails
// with a readable reason. Only the one string table named in the path is searched.
std::string string_value(std::vector<std::uint8_t>& resource, const wchar_t* key)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(resource.data(), path.c_str(), &value, &length) || !value)
        return "(missing)";
    // For strings the length is in characters and can include the terminating zero, which
    // up_to_nul() cuts off.
    auto text = utf8_from_utf16(up_to_nul({ static_cast<const char16_t*>(value), length }));
    return text ? *text : "(invalid)";
}

} // namespace

TEST(VersionResource, IdentityOfTheApplication)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    auto resource = own_version_resource();
    ASSERT_FALSE(resource.empty());

    const struct {
        const wchar_t* key;
        std::string value;
    } strings[] = {
        { L"CompanyName", "tolvane" },
        { L"FileDescription", "tolvane" },
        { L"ProductName", config->product_name },
        { L"FileVersion", config->version },
        { L"ProductVersion", config->version },
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(string_value(resource, s.key), s.value);
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_NE(fixed, nullptr);
    // 0.0.2.0
    EXPECT_EQ(fixed->dwFileVersionMS, 0u);
    // Each DWORD packs two parts of the version, 16 bits apiece: 0.0 gives 0 in the MS half, 2.0
    // gives 2 << 16 = 0x00020000 in the LS half. These are literals, so a version change must be
    // made here too, while the strings above follow the configuration.
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00020000u);
}

TEST(VersionResource, OtherProgramsListItAsTolvane)
{
    // The test process carries the resource itself, so its own id serves as the program to be
    // named.
    const auto name = win32::resolve_app_name(GetCurrentProcessId());
    ASSERT_TRUE(name.has_value()) << name.error().message;
    EXPECT_EQ(*name, "tolvane");
}

TEST(VersionResource, ApplicationIconIsTheFirstIcon)
{
    const HMODULE module = GetModuleHandleW(nullptr);
    // ",0" in the scheme registration means the first icon group.
    std::vector<ULONG_PTR> groups;
    EnumResourceNamesW(
        module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
            // For a resource with a numeric id, name is that number in a pointer's type, not a
            // string. Storing it as an integer allows the comparison with 1 below.
            reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front(), 1u);

    // The icon file holds a 32 × 32 and a 16 × 16 image; both are there.
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(directory, nullptr);
    // The group starts with three little-endian 16-bit fields, and the third, at bytes 4 and 5, is
    // the image count: 02 00 gives 2 | (0 << 8) = 2.
    EXPECT_EQ(directory[4] | (directory[5] << 8), 2);
    // Loaded without LR_SHARED, so the icon belongs to the test and has to be destroyed.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon)
        DestroyIcon(icon);
}
