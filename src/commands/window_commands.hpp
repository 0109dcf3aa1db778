#pragma once

#include "commands/invocation.hpp"

#include <chrono>

namespace tolvane {

inline constexpr LogicalSize OVERLAY_SHOW_SIZE { 64, 64 };
inline constexpr std::chrono::milliseconds MAIN_WINDOW_REMINIMIZE_DELAY { 200 };
inline constexpr std::string_view PING_REPLY = "pong";

void command_ping(CommandInvocation invocation);
void command_show_overlay(CommandInvocation invocation);
void command_hide_overlay(CommandInvocation invocation);
void command_is_overlay_visible(CommandInvocation invocation);
void command_set_overlay_size(CommandInvocation invocation);
void command_show_main_window(CommandInvocation invocation);
void command_minimize_main_window(CommandInvocation invocation);

} // namespace tolvane
