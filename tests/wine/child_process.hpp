#pragma once

// A test program started as a real child process, with its standard input
// and output as pipes: the tests read what it prints and end it by closing
// its input.

#include "platform/win32/win32_support.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvane::testing {

// The folder of the running test program, where its helper programs lie.
std::wstring program_folder();

// A top-level window of that process (hidden ones too) that match accepts;
// null when there is none.
HWND window_of_process(DWORD process, const std::function<bool(HWND)>& match);

class ChildProcess {
public:
    // program: a file name in program_folder(); arguments are quoted as needed.
    ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, bool with_pipes = true);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] bool started() const { return static_cast<bool>(m_process); }
    [[nodiscard]] DWORD process_id() const { return m_process_id; }
    // One line of its output (standard output and error), without the line end; "" at end of output.
    std::string read_line();
    // Ends a child that will not end by itself (one made to hang).
    void terminate();
    // Closes its input and waits for it to end; its exit code.
    DWORD finish();

private:
    win32::UniqueKernelHandle m_process;
    win32::UniqueKernelHandle m_input;
    win32::UniqueKernelHandle m_output;
    DWORD m_process_id = 0;
    std::string m_buffered;
};

} // namespace tolvane::testing
