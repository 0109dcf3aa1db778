#pragma once

// The Windows steps around a downloaded installer that need no network: where
// it is stored, and how it is started. Windows builds only.

#include "core/result.hpp"

#include <string>

namespace tolvane::win32 {

// The user's temporary directory, ending with a backslash:
// GetTempPath2W where the system has it (looked up at run time, so the
// program still starts on systems before it), else GetTempPathW.
Result<std::wstring> temporary_directory();

// Starts the program as a new process: the path as the program, no
// arguments, this process's environment, directory and standard handles.
// Created directly rather than through the shell, so nothing is ever
// elevated; the process and thread handles are closed at once. The error is
// the OS's message and code.
Result<void> launch_installer_process(const std::wstring& path);

} // namespace tolvane::win32
