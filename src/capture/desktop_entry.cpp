/*
 * Reduces the text of a desktop entry to a small record and picks, from a list of such records,
 * the one that fits a window. Parsing walks the text line by line through a shrinking view and
 * copies what it keeps, so a record outlives its input. Matching goes over the whole list once per
 * criterion, so a stronger hint late in the list beats a weaker one early on. The program name
 * that Exec is reduced to while parsing is what the last pass compares with the executable.
 */
#include "capture/desktop_entry.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

// A carriage return is stripped at the end only, which lets files with CRLF line ends parse like
// the others.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The escapes of string values: \s \n \t \r \\.
std::string unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        default:
            out.push_back(value[i]);
            break;
        }
    }
    return out;
}

// Splits Exec into arguments (double quotes group) and names the program,
// looking through a leading "env NAME=value ...".
std::string exec_program(std::string_view exec)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        // Within quotes a backslash makes the next character literal, so \" does not close the
        // group. Outside quotes it is an ordinary character.
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            word.push_back(exec[++i]);
        } else if (c == '"') {
            quoted = !quoted;
            // Set even if nothing follows, so that "" counts as an empty argument.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word)
                words.push_back(std::exchange(word, {}));
            in_word = false;
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    // The last argument has no blank after it to push it; one with an unclosed quote ends here
    // too.
    if (in_word)
        words.push_back(word);
    std::size_t at = 0;
    auto base_name = [](const std::string& path) {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    // For "env LANG=C /usr/bin/foo --bar" this skips env and LANG=C and leaves foo. Options of env
    // are skipped as well; if nothing remains the result is empty.
    if (at < words.size() && base_name(words[at]) == "env") {
        ++at;
        while (at < words.size() && (words[at].find('=') != std::string::npos || words[at].starts_with('-')))
            ++at;
    }
    return at < words.size() ? base_name(words[at]) : std::string();
}

} // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view id, std::string_view text)
{
    DesktopEntry entry;
    entry.id = std::string(id);
    bool in_main_group = false;
    std::string type;
    bool hidden = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim(text.substr(0, end));
        // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and
        // loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first group describes the entry; actions follow it.
            if (in_main_group)
                break;
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group)
            continue;
        // Splits at the first equals sign, so a value may contain more of them.
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto key = trim(line.substr(0, equals));
        auto value = trim(line.substr(equals + 1));
        // Keys are compared whole, so a translated "Name[de]" does not replace Name. A repeated
        // key overwrites the earlier value.
        if (key == "Type")
            type = std::string(value);
        else if (key == "Name")
            entry.name = unescape(value);
        else if (key == "Exec")
            entry.exec_program = exec_program(value);
        else if (key == "StartupWMClass")
            entry.startup_wm_class = unescape(value);
        else if (key == "Hidden")
            hidden = value == "true";
    }
    // An entry without a Type line fails here too, as type is then still empty.
    if (type != "Application" || hidden || entry.name.empty())
        return std::nullopt;
    return entry;
}

const DesktopEntry* match_desktop_entry(const std::vector<DesktopEntry>& entries, std::string_view wm_instance,
    std::string_view wm_class, std::string_view executable)
{
    // The result points into entries and is valid only while that vector is unchanged.
    auto find = [&](auto&& matches) -> const DesktopEntry* {
        auto it = std::find_if(entries.begin(), entries.end(), matches);
        return it == entries.end() ? nullptr : &*it;
    };
    // Without the test for an empty name, an entry with no StartupWMClass would match any window
    // with an empty class or instance.
    auto is_class = [&](std::string_view name) { return !name.empty() && (name == wm_class || name == wm_instance); };
    if (auto* entry = find([&](const DesktopEntry& e) { return is_class(e.startup_wm_class); }))
        return entry;
    auto id_names_class = [&](const DesktopEntry& e) {
        std::string_view id = e.id;
        // "org.example.Viewer" gives "Viewer"; an id without a dot is taken whole.
        std::string_view last = id.substr(id.rfind('.') == std::string_view::npos ? 0 : id.rfind('.') + 1);
        for (auto name : { wm_class, wm_instance }) {
            if (!name.empty() && (equal_ignoring_ascii_case(id, name) || equal_ignoring_ascii_case(last, name)))
                return true;
        }
        return false;
    };
    if (auto* entry = find(id_names_class))
        return entry;
    // Entries without Exec have an empty program name, which an empty executable would match.
    if (executable.empty())
        return nullptr;
    return find([&](const DesktopEntry& e) { return e.exec_program == executable; });
}

} // namespace tolvane
