/*
 * Holds the size show_overlay applies, its wait before minimising main again, and ping's reply.
 */
#pragma once

#include "commands/command_bodies.hpp"

#include <chrono>

namespace tolvane {

inline constexpr LogicalSize OVERLAY_SHOW_SIZE { 64, 64 };
inline constexpr std::chrono::milliseconds MAIN_WINDOW_REMINIMIZE_DELAY { 200 };
inline constexpr std::string_view PING_REPLY = "pong";

} // namespace tolvane
