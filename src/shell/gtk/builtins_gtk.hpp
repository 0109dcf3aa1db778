#pragma once

// The built-in "plugin:" commands only GTK, GDK and WebKitGTK can answer.

#include "shell/builtins.hpp"

#include <string>

namespace tolvane {

// Event-loop thread; every window the context finds is a GtkWebWindow.
const BuiltinTable& gtk_builtin_commands();

// "WebKitGTK {major}.{minor}.{micro}" of the library in use.
std::string webkit_version_text();

} // namespace tolvane
