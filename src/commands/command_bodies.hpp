#pragma once

// The bodies of the thirteen commands, each defined in its module. A body
// reads its arguments first and answers through invocation.responder once.

#include "commands/invocation.hpp"

namespace tolvane {

// src/commands/window_commands.cpp
void command_ping(CommandInvocation invocation);
void command_show_overlay(CommandInvocation invocation);
void command_hide_overlay(CommandInvocation invocation);
void command_is_overlay_visible(CommandInvocation invocation);
void command_set_overlay_size(CommandInvocation invocation);
void command_show_main_window(CommandInvocation invocation);
void command_minimize_main_window(CommandInvocation invocation);

// src/capture/capture_commands.cpp
void command_list_windows(CommandInvocation invocation);
void command_capture_window(CommandInvocation invocation);
void command_capture_screen(CommandInvocation invocation);

// src/ocr/ocr_commands.cpp
void command_ocr_image(CommandInvocation invocation);
void command_ocr_image_detail(CommandInvocation invocation);

// src/update/installer_command.cpp
void command_download_and_run_installer(CommandInvocation invocation);

// The answer of a command whose OS facility this build does not have.
std::string not_available_text(std::string_view command);

} // namespace tolvane
