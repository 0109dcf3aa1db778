#include "app/linux/url_scheme_linux.hpp"

#include "platform/posix/os_error.hpp"

#include <gio/gio.h>

#include <limits.h>
#include <unistd.h>

namespace tolvane {

namespace {

Result<std::string> executable_path()
{
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return fail(posix::last_os_error("readlink /proc/self/exe"));
    return std::string(buffer, static_cast<std::size_t>(length));
}

Result<void> write_file(const std::string& path, const std::string& contents)
{
    g_autoptr(GError) error = nullptr;
    // Written to a temporary file and renamed: never a half-written entry.
    if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), &error))
        return fail(error ? error->message : "write failed");
    return {};
}

Result<void> make_directory(const std::string& path)
{
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
        return fail(posix::last_os_error("mkdir " + path));
    return {};
}

} // namespace

std::string desktop_exec_argument(std::string_view path)
{
    // Inside double quotes the Exec key reserves " ` $ and \ (escaped with a
    // backslash) and % (doubled)...
    std::string exec = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            exec.push_back('\\');
        if (c == '%')
            exec.push_back('%');
        exec.push_back(c);
    }
    exec.push_back('"');
    // ...and the key file format then escapes every backslash once more.
    std::string escaped;
    for (char c : exec) {
        if (c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

Result<void> register_url_scheme_linux(const ApplicationConfig& config, std::string_view scheme)
{
    auto executable = TRY(executable_path());
    const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
    if (auto made = make_directory(applications); !made)
        return made;
    const std::string desktop_id = config.identifier + ".desktop";
    const std::string mime_type = "x-scheme-handler/" + std::string(scheme);

    // %u: the launcher passes the URL as exactly one argument, never through
    // a shell, so no URL can add arguments or options.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name="
        + config.product_name + "\nComment=" + config.description + "\nExec=" + desktop_exec_argument(executable)
        + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_type + ";\n";
    if (auto written = write_file(applications + "/" + desktop_id, entry); !written)
        return fail(written.error().with_context("desktop entry: "));

    // The default handler of the scheme, in the user's mimeapps.list.
    const std::string config_dir = g_get_user_config_dir();
    if (auto made = make_directory(config_dir); !made)
        return made;
    const std::string mimeapps = config_dir + "/mimeapps.list";
    g_autoptr(GKeyFile) list = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(list, mimeapps.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)
        && !g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
        return fail("mimeapps.list: cannot be read");
    g_key_file_set_string(list, "Default Applications", mime_type.c_str(), desktop_id.c_str());
    g_key_file_set_string(list, "Added Associations", mime_type.c_str(), (desktop_id + ";").c_str());
    gsize length = 0;
    g_autofree gchar* data = g_key_file_to_data(list, &length, nullptr);
    const std::string contents(data ? data : "", length);
    if (auto written = write_file(mimeapps, contents); !written)
        return fail(written.error().with_context("mimeapps.list: "));
    return {};
}

} // namespace tolvane
