/*
 * Finds a readable name for the program behind a window by trying sources from the most
 * descriptive to the least. The resolver reads the executable's base name through /proc, then
 * matches it and the window class against the installed desktop entries, and falls back to the
 * base name or the process name. Desktop entries and base names are cached in the resolver, so
 * later changes on disk go unseen by it. File and directory errors count as missing data and are
 * not reported.
 */
#include "capture/x11/app_name_linux.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tolvane {

namespace {

std::string read_small_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The XDG data directories in precedence order.
std::vector<std::filesystem::path> data_directories()
{
    std::vector<std::filesystem::path> directories;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        directories.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        directories.emplace_back(std::filesystem::path(user) / ".local/share");
    std::string_view dirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && *value)
        dirs = value;
    while (!dirs.empty()) {
        auto colon = dirs.find(':');
        auto dir = dirs.substr(0, colon);
        if (!dir.empty())
            directories.emplace_back(std::string(dir));
        // The last piece has no colon and must consume the rest: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    }
    return directories;
}

std::vector<DesktopEntry> load_desktop_entries()
{
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const auto& data_dir : data_directories()) {
        std::error_code error;
        auto root = data_dir / "applications";
        // A missing or unreadable directory sets error and skips the loop; an error midway ends
        // this directory only, and the next one is still read.
        std::filesystem::recursive_directory_iterator it(root, error), end;
        for (; !error && it != end; it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".desktop")
                continue;
            // The id of applications/kde4/foo.desktop is kde4-foo; an id
            // found in an earlier directory hides later ones.
            auto relative = path.lexically_relative(root).replace_extension().string();
            std::replace(relative.begin(), relative.end(), '/', '-');
            // The id is recorded before parsing, so a file that yields no entry still hides the
            // same id in later directories.
            if (!seen.insert(relative).second)
                continue;
            if (auto entry = parse_desktop_entry(relative, read_small_file(path)))
                entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::string executable_base_name(std::uint32_t process_id)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", error);
    if (error)
        return {};
    auto name = target.filename().string();
    // A replaced executable still names the program the process runs.
    if (name.ends_with(" (deleted)"))
        name.resize(name.size() - 10);
    return name;
}

std::string process_name(std::uint32_t process_id)
{
    auto name = read_small_file("/proc/" + std::to_string(process_id) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

} // namespace

const std::vector<DesktopEntry>& AppNameResolver::entries()
{
    // The optional tells "not loaded" from "loaded but empty", so a system without entries is not
    // scanned again.
    if (!m_entries)
        m_entries = load_desktop_entries();
    return *m_entries;
}

std::string AppNameResolver::resolve(
    std::uint32_t process_id, bool local_process, std::string_view wm_instance, std::string_view wm_class)
{
    const bool inspectable = process_id != 0 && local_process;
    std::string executable;
    if (inspectable) {
        // A failed lookup is cached as an empty name too and is not retried for this process.
        auto known = m_executables.find(process_id);
        if (known == m_executables.end())
            known = m_executables.emplace(process_id, executable_base_name(process_id)).first;
        executable = known->second;
    }
    // Matching runs even for a process that cannot be inspected; executable is then empty and the
    // window class strings are all there is to go by.
    if (const auto* entry = match_desktop_entry(entries(), wm_instance, wm_class, executable))
        return entry->name;
    if (!executable.empty())
        return executable;
    return inspectable ? process_name(process_id) : std::string();
}

} // namespace tolvane
