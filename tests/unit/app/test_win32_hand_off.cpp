/*
 * Checks two pure helpers of the Win32 hand-off: one turns a copy-data payload into a directory
 * and arguments, the other shortens a path that carries the long-path marker. Both run on literal
 * tables, so no window or second process is needed. A refused payload comes back as an empty
 * optional, whereas a path that cannot be shortened comes back unchanged.
 */
#include "app/win32_hand_off.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Win32HandOff, CopyDataPayloads)
{
    using namespace std::string_literals;
    // The s suffix keeps embedded zeros in the string, where a plain literal would end at the
    // first one. The oversized row has bars and a final zero, so its MAX_HAND_OFF_BYTES + 1 length
    // is what refuses it.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::vector<std::string>> pieces; // directory first
    } cases[] = {
        { "directory, program, link", "C:\\Users\\a|C:\\tolvane.exe|tolvane://open/42\0"s,
            std::vector<std::string> { "C:\\Users\\a", "C:\\tolvane.exe", "tolvane://open/42" } },
        { "bytes after the zero ignored", "D|P\0|junk"s, std::vector<std::string> { "D", "P" } },
        { "empty directory", "|P\0"s, std::vector<std::string> { "", "P" } },
        { "argument with a bar splits", "D|P|a|b\0"s, std::vector<std::string> { "D", "P", "a", "b" } },
        { "invalid UTF-8 replaced", "D|P\xFF\0"s, std::vector<std::string> { "D", "P\xEF\xBF\xBD" } },
        { "no zero byte", "D|P"s, std::nullopt },
        { "no separator", "tolvane://open/42\0"s, std::nullopt },
        { "empty", ""s, std::nullopt },
        { "only a zero", "\0"s, std::nullopt },
        { "too large", std::string(MAX_HAND_OFF_BYTES, '|') + "\0"s, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hand_off = hand_off_from_copy_data(c.bytes);
        // Fatal on purpose, because c.pieces is dereferenced below.
        ASSERT_EQ(hand_off.has_value(), c.pieces.has_value());
        if (!hand_off)
            continue;
        std::vector<std::string> pieces { hand_off->directory };
        pieces.insert(pieces.end(), hand_off->arguments.begin(), hand_off->arguments.end());
        EXPECT_EQ(pieces, *c.pieces);
    }
}

TEST(Win32HandOff, LongPathMarkerIsDroppedFromDrivePaths)
{
    // Without the marker this path would have 303 units, beyond the classic 260 limit of Windows,
    // so the marker must stay.
    const std::u16string long_tail(300, u'x');
    const struct {
        std::u16string path;
        std::u16string expected;
    } cases[] = {
        { u"\\\\?\\C:\\Program Files\\tolvane\\tolvane.exe", u"C:\\Program Files\\tolvane\\tolvane.exe" },
        { u"\\\\?\\z:\\t.exe", u"z:\\t.exe" },
        { u"C:\\tolvane.exe", u"C:\\tolvane.exe" },
        { u"\\\\?\\UNC\\server\\share\\t.exe", u"\\\\?\\UNC\\server\\share\\t.exe" },
        { u"\\\\?\\C:", u"\\\\?\\C:" },
        { u"\\\\?\\C:\\" + long_tail, u"\\\\?\\C:\\" + long_tail },
        { u"\\\\server\\share\\t.exe", u"\\\\server\\share\\t.exe" },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(without_long_path_marker(c.path), c.expected);
    }
}
