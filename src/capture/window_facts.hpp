#pragma once

// The decisions of the Win32 capture back end, kept apart from the calls that
// gather their inputs so they can be tested as tables on every target:
// which top-level windows are listed, which version-resource string names a
// program, the OS version the render and alpha rules compare with, the size
// of the window bitmap, and the pixel read-back's byte order and alpha.

#include "capture/window_records.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

inline constexpr std::uint64_t WINDOW_STYLE_EX_TOOLWINDOW = 0x80;

// What the OS says about one top-level window. Each query's failure is kept
// as such, because the rules treat a failed query differently per test.
struct WindowFacts {
    bool is_window = false;
    bool is_visible = false;
    std::optional<std::string> class_name; // none when unreadable or not valid UTF-16
    std::uint64_t extended_style = 0;
    std::optional<std::string> title; // none when unreadable
    std::uint32_t process_id = 0;
    std::optional<std::uint32_t> cloaked; // none when the compositor query failed
    std::optional<Rect> frame_bounds; // none when the compositor query failed
};

// Why a window is not listed, in the order the tests run; the first that
// holds wins.
enum class ListingRejection {
    None,
    NotVisible,
    NoClassName,
    UntitledToolWindow,
    OwnProcess,
    ProgramManager,
    Button,
    Cloaked,
    NoFrameBounds,
};

ListingRejection listing_rejection(const WindowFacts& facts, std::uint32_t own_process_id);
inline bool is_listable_window(const WindowFacts& facts, std::uint32_t own_process_id)
{
    return listing_rejection(facts, own_process_id) == ListingRejection::None;
}

// The version-resource keys that may name a program, in the order they are tried.
inline constexpr std::string_view APP_NAME_KEYS[] = {
    "FileDescription",
    "ProductName",
    "ProductShortName",
    "InternalName",
    "OriginalFilename",
};

struct Translation {
    std::uint16_t language = 0;
    std::uint16_t code_page = 0;
};

// "\StringFileInfo\040904b0\FileDescription": four lowercase hex digits each.
std::string version_string_path(Translation translation, std::string_view key);

// The translation table as VerQueryValueW hands it out: pairs of 16-bit
// values, as many as whole four-byte groups in the given bytes.
std::vector<Translation> translations_from_table(std::span<const std::uint8_t> table);

// The first non-blank value among the keys (outer loop) and translations
// (inner loop). lookup answers a path with no value (none), its text, or an
// error that makes the whole name an error. None when nothing is named.
using VersionStringLookup = std::function<Result<std::optional<std::string>>(const std::string& path)>;
Result<std::optional<std::string>> app_name_from_version(
    const std::vector<Translation>& translations, const VersionStringLookup& lookup);

// Leading and trailing characters with the Unicode White_Space property removed.
std::string trim_unicode_whitespace(std::string_view text);

// Windows 11 still reports major version 10; its builds start at 22000.
// Unreadable: 0.
std::uint8_t os_major_version_from(std::optional<std::uint32_t> build, std::optional<std::uint32_t> major);

// Each dimension times scale in single precision, rounded up, saturated to
// a signed 32-bit value (NaN becomes 0).
std::pair<std::int32_t, std::int32_t> scaled_bitmap_size(std::int32_t width, std::int32_t height, float scale);

// GDI's blue, green, red, x pixels become red, green, blue, alpha in place.
// Up to Windows 7 GDI leaves the fourth byte 0 for opaque pixels, so 0
// becomes 255 there; later versions deliver a meaningful byte, kept as is.
void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels, std::uint8_t os_major_version);

} // namespace tolvane
