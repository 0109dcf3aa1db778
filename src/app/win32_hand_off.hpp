#pragma once

// The decisions of the Win32 single-instance and URL-scheme code that need no
// OS call, portable so they are tested on every target.

#include "app/deep_links.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// A command line's worth of text is far below this; anything larger is not a
// hand-off from our own executable.
inline constexpr std::size_t MAX_HAND_OFF_BYTES = 1 << 20;

// The hand-off carried by a WM_COPYDATA message tagged HAND_OFF_TAG, given
// the cbData bytes it holds. None for a payload that no launch of ours sends:
// larger than MAX_HAND_OFF_BYTES, without a zero byte within its bytes, or
// without the '|' between directory and program path.
inline std::optional<HandOff> hand_off_from_copy_data(std::string_view bytes)
{
    if (bytes.size() > MAX_HAND_OFF_BYTES)
        return std::nullopt;
    const auto zero = bytes.find('\0');
    if (zero == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = bytes.substr(0, zero);
    if (text.find('|') == std::string_view::npos)
        return std::nullopt;
    return parse_hand_off_payload(text);
}

// The executable path as an ordinary drive path: "\\?\C:\dir\tolvane.exe"
// becomes "C:\dir\tolvane.exe". The marker stays when what follows it is not
// a drive path (a UNC or device path) or is too long for one.
inline std::u16string without_long_path_marker(std::u16string_view path)
{
    constexpr std::u16string_view MARKER = u"\\\\?\\";
    constexpr std::size_t MAX_ORDINARY_PATH = 259; // MAX_PATH less its terminating NUL
    if (path.substr(0, MARKER.size()) != MARKER)
        return std::u16string(path);
    const std::u16string_view rest = path.substr(MARKER.size());
    const bool drive = rest.size() >= 3
        && ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z')) && rest[1] == u':'
        && rest[2] == u'\\';
    if (!drive || rest.size() > MAX_ORDINARY_PATH)
        return std::u16string(path);
    return std::u16string(rest);
}

} // namespace tolvane
