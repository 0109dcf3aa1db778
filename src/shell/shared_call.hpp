#pragma once

// How a shell's web-process extension hands a large call to the program
// (the WebKitGTK shell's, see gtk/web_extension.cpp). The hook of a window's
// top document finds a send function under CALL_ROUTE_GLOBAL and deletes it
// before page scripts run. A call is one message named CALL_MESSAGE: its
// parameter is the length of the call's text, its one file descriptor a
// memory file that holds the text from offset 0. The reply is one message
// named CALL_ANSWER_MESSAGE whose parameter is the answer's text.
// Constants only: the extension is built without the project's libraries.

namespace tolvane {

inline constexpr const char* CALL_MESSAGE = "tolvane-call";
inline constexpr const char* CALL_ANSWER_MESSAGE = "tolvane-answer";
inline constexpr const char* CALL_ROUTE_GLOBAL = "__TOLVANE_CALL_ROUTE__";
// The extension's folder beside the program, and its file there.
inline constexpr const char* WEB_EXTENSION_FOLDER = "web-extension";
inline constexpr const char* WEB_EXTENSION_MODULE = "tolvane-bridge.so";

} // namespace tolvane
