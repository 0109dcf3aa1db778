#pragma once

// The Windows desktop shell: Win32 windows with WebView2 webviews.

#include "shell/runtime.hpp"
#include "shell/platform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct Webview2ShellOptions {
    bool developer_tools = false;
};

// Construct on the thread that runs the program (the process's main thread):
// it becomes the event-loop thread.
std::shared_ptr<ShellRuntime> make_webview2_runtime(PlatformServices platform, Webview2ShellOptions options);

} // namespace tolvane
