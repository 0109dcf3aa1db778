#pragma once

// The Linux desktop shell: GTK 3 windows with WebKitGTK webviews on X11.

#include "shell/runtime.hpp"
#include "shell/platform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct GtkShellOptions {
    // Development and test builds only: a certificate the local front end
    // serves, trusted for these hosts. Empty in release builds.
    std::string dev_certificate_file;
    std::vector<std::string> dev_certificate_hosts;
    bool developer_tools = false;
};

std::shared_ptr<ShellRuntime> make_gtk_runtime(PlatformServices platform, GtkShellOptions options);

} // namespace tolvane
