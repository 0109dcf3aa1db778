/*
 * Takes facts already gathered about windows, programs and the OS and turns them into decisions,
 * making no system call itself. The listing test runs its checks in sequence and returns at the
 * first that rejects. For program names, raw translation bytes become language and code page
 * pairs, each pair and key becomes a resource path, and the caller's lookup supplies the text,
 * which is trimmed before it counts. The OS major version derived here is the kind of value the
 * pixel conversion takes to decide about alpha. Nothing is kept between calls.
 */
#include "capture/window_facts.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tolvane {

ListingRejection listing_rejection(const WindowFacts& facts, std::uint32_t own_process_id)
{
    if (!facts.is_window || !facts.is_visible)
        return ListingRejection::NotVisible;
    if (!facts.class_name || facts.class_name->empty())
        return ListingRejection::NoClassName;
    const std::string& class_name = *facts.class_name;
    // The taskbar is a tool window too, but one a user may want to capture.
    if ((facts.extended_style & WINDOW_STYLE_EX_TOOLWINDOW) != 0 && class_name != "Shell_TrayWnd"
        && (!facts.title || facts.title->empty()))
        return ListingRejection::UntitledToolWindow;
    // The program's own webview windows are never offered for capture.
    if (facts.process_id == own_process_id)
        return ListingRejection::OwnProcess;
    if (class_name == "Progman")
        return ListingRejection::ProgramManager;
    if (class_name == "Button")
        return ListingRejection::Button;
    // Cloaked windows (other virtual desktops, suspended apps) are invisible
    // to the user although the window manager calls them visible.
    if (facts.cloaked && *facts.cloaked != 0)
        return ListingRejection::Cloaked;
    // A failed query rejects here, while a failed cloak query above lets the window through. Empty
    // or inverted bounds reject too: left 10 and right 10 is a width of zero.
    if (!facts.frame_bounds || facts.frame_bounds->right <= facts.frame_bounds->left
        || facts.frame_bounds->bottom <= facts.frame_bounds->top)
        return ListingRejection::NoFrameBounds;
    return ListingRejection::None;
}

std::string version_string_path(Translation translation, std::string_view key)
{
    // Eight hex digits and the terminating NUL; both values are 16 bits wide, so neither can print
    // more than four digits.
    char code[9];
    std::snprintf(code, sizeof code, "%04x%04x", unsigned(translation.language), unsigned(translation.code_page));
    std::string path = "\\StringFileInfo\\";
    path += code;
    path += '\\';
    path += key;
    return path;
}

std::vector<Translation> translations_from_table(std::span<const std::uint8_t> table)
{
    std::vector<Translation> translations;
    // A trailing partial group is dropped: 10 bytes give the pairs at offsets 0 and 4. Bytes 09 04
    // B0 04 read as language 0x0409 and code page 0x04B0.
    for (std::size_t offset = 0; offset + 4 <= table.size(); offset += 4) {
        // Little-endian 16-bit values, as every Windows target stores them.
        translations.push_back({
            static_cast<std::uint16_t>(table[offset] | (table[offset + 1] << 8)),
            static_cast<std::uint16_t>(table[offset + 2] | (table[offset + 3] << 8)),
        });
    }
    return translations;
}

Result<std::optional<std::string>> app_name_from_version(
    const std::vector<Translation>& translations, const VersionStringLookup& lookup)
{
    // A key is tried in every translation before the next key, so a FileDescription in the second
    // translation beats a ProductName in the first. A lookup error ends the search at once.
    for (const std::string_view key : APP_NAME_KEYS) {
        for (const Translation translation : translations) {
            auto value = TRY(lookup(version_string_path(translation, key)));
            if (!value)
                continue;
            std::string name = trim_unicode_whitespace(*value);
            if (!name.empty())
                return std::optional<std::string>(std::move(name));
        }
    }
    return std::optional<std::string>();
}

namespace {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at text[i] and its byte length; the text is valid
// UTF-8 (it comes from a strict UTF-16 conversion), anything else counts as
// one non-space byte.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size())
        return { 0xFFFD, 1 };
    // The lead byte's payload bits come first, then six from each following byte: E3 80 80 goes
    // 0x3, 0xC0, 0x3000, the ideographic space.
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return { c, length };
}

} // namespace

std::string trim_unicode_whitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = decode_at(text, begin);
        if (!is_white_space(c))
            break;
        begin += length;
    }
    // end moves only past non-space characters, so inner spaces stay. A wholly blank text leaves
    // end equal to begin and gives an empty string.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto [c, length] = decode_at(text, i);
        i += length;
        if (!is_white_space(c))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::uint8_t os_major_version_from(std::optional<std::uint32_t> build, std::optional<std::uint32_t> major)
{
    if (build && *build >= 22000)
        return 11;
    if (!major)
        return 0;
    // Capped before narrowing, since 256 would otherwise wrap to 0, the value for an unreadable
    // version.
    return static_cast<std::uint8_t>(*major > 255 ? 255 : *major);
}

namespace {

std::int32_t scaled_dimension(std::int32_t value, float scale)
{
    const float scaled = std::ceil(static_cast<float>(value) * scale);
    if (std::isnan(scaled))
        return 0;
    // Converting an out-of-range float to an integer is undefined, so the limits are tested first.
    // The bound is 2^31 because the largest 32-bit integer has no exact float.
    if (scaled >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
}

} // namespace

std::pair<std::int32_t, std::int32_t> scaled_bitmap_size(std::int32_t width, std::int32_t height, float scale)
{
    return { scaled_dimension(width, scale), scaled_dimension(height, scale) };
}

void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels, std::uint8_t os_major_version)
{
    // An unreadable version, 0, also falls in this range and gets its zero alpha bytes filled.
    const bool fill_alpha = os_major_version <= 7;
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
        if (fill_alpha && pixels[i + 3] == 0)
            pixels[i + 3] = 255;
    }
}

} // namespace tolvane
