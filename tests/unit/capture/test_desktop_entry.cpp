/*
 * Covers both halves of naming an application from desktop entries: parsing the text of an entry,
 * then finding the one that belongs to a window. The parser reduces Exec to a bare program name,
 * and the matcher can fall back on that name when the window's class and instance give nothing.
 */
#include "capture/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(DesktopEntry, ReadsTheApplicationGroup)
{
    // Between them the rows require that line ends and spaces around values are dropped, that \s
    // becomes a space and that localised names and later groups are ignored. For Exec, a quoted
    // path may contain spaces, and env with its assignments is skipped, leaving firefox-esr.
    const struct {
        const char* text;
        const char* name; // nullptr: not an application entry
        const char* program;
        const char* wm_class;
    } cases[] = {
        { "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\nExec=/usr/bin/gedit %U\n",
            "Text Editor", "gedit", "" },
        { "# comment\n[Desktop Entry]\r\nName = Calc\\sPad \r\nType=Application\r\nExec=\"/opt/My Apps/calc\" -x\r\n"
          "StartupWMClass=CalcPad\r\n",
            "Calc Pad", "calc", "CalcPad" },
        { "[Desktop Entry]\nType=Application\nName=Web\nExec=env GDK_BACKEND=x11 firefox-esr %u\n"
          "[Desktop Action new]\nName=New Window\nExec=other\n",
            "Web", "firefox-esr", "" },
        { "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n", nullptr, "", "" },
        { "[Desktop Entry]\nType=Application\nName=Old\nHidden=true\n", nullptr, "", "" },
        { "[Desktop Entry]\nType=Application\nExec=noname\n", nullptr, "", "" },
        { "[Other]\nType=Application\nName=Wrong group\n", nullptr, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto entry = parse_desktop_entry("id", c.text);
        // Stops the test on a mismatch, so a null name never reaches the comparisons below.
        ASSERT_EQ(entry.has_value(), c.name != nullptr);
        if (!entry)
            continue;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->exec_program, c.program);
        EXPECT_EQ(entry->startup_wm_class, c.wm_class);
    }
}

TEST(DesktopEntry, MatchPrefersWindowClassThenIdThenProgram)
{
    // The fields are id, name, program and StartupWMClass. Three entries have an empty class, yet
    // the all-empty query must find nothing, so empty strings may not match each other.
    const std::vector<DesktopEntry> entries = {
        { "org.gnome.TextEditor", "Text Editor", "gnome-text-editor", "" },
        { "calc", "Calculator", "calc-bin", "" },
        { "pad", "Calc Pad", "pad", "CalcPad" },
        { "terminal", "Terminal", "xterm", "" },
    };
    // In the first row the executable calc-bin points to Calculator, but the window class decides
    // for Calc Pad.
    const struct {
        const char* instance;
        const char* wm_class;
        const char* executable;
        const char* name;
    } cases[] = {
        { "pad", "CalcPad", "calc-bin", "Calc Pad" }, // StartupWMClass first
        { "calc", "Calc", "whatever", "Calculator" }, // id, ignoring case
        { "gnome-text-editor", "TextEditor", "", "Text Editor" }, // last part of a reverse-domain id
        { "", "", "xterm", "Terminal" }, // program started by Exec
        { "unknown", "Unknown", "unknown", nullptr },
        { "", "", "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        const auto* entry = match_desktop_entry(entries, c.instance, c.wm_class, c.executable);
        // Both sides use the same placeholder for no match, which avoids building a string from a
        // null pointer.
        EXPECT_EQ(entry ? entry->name : "(none)", c.name ? c.name : "(none)");
    }
}

} // namespace
} // namespace tolvane
