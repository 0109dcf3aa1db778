/*
 * Starts helper programs that lie beside the running test program and talks to them through pipes.
 * The constructor builds the command line, the pipes and the process, and keeps only the parent's
 * pipe ends; read_line() hands out the output line by line, and finish() closes the input, waits
 * and gives the exit code. A start that fails leaves m_process empty, which the other methods
 * check before they use it.
 */
#include "child_process.hpp"

namespace tolvane::testing {

std::wstring program_folder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // Keeps the separator, so a file name can be appended directly. Without a separator npos + 1
    // wraps to 0 and the folder is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

HWND window_of_process(DWORD process, const std::function<bool(HWND)>& match)
{
    struct Search {
        DWORD process;
        const std::function<bool(HWND)>& match;
        HWND found;
    } search { process, match, nullptr };
    // The callback must be a plain function pointer, so it captures nothing and gets the search
    // through its LPARAM. FALSE stops at the first match.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == search->process && search->match(window)) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

std::wstring quoted(const std::wstring& argument)
{
    // Enough for the tests' arguments: no embedded quotes or trailing backslashes.
    if (!argument.empty() && argument.find_first_of(L" \t\"|") == std::wstring::npos)
        return argument;
    // An empty argument comes here too: unquoted it would vanish from the command line.
    return L"\"" + argument + L"\"";
}

} // namespace

ChildProcess::ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, bool with_pipes)
{
    const std::wstring path = program_folder() + program;
    std::wstring command_line = quoted(path);
    for (const auto& argument : arguments)
        command_line += L" " + quoted(argument);

    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    if (with_pipes) {
        HANDLE input_write = nullptr;
        HANDLE output_read = nullptr;
        if (!CreatePipe(&child_input, &input_write, &inheritable, 0)
            || !CreatePipe(&output_read, &child_output, &inheritable, 0))
            return;
        // A child that inherited the write end of its own input would never see that input end,
        // even after m_input is closed.
        SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
        m_input.reset(input_write);
        m_output.reset(output_read);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = child_output; // its messages are part of what it says
    }
    // The child has its own copies. Ours must close on return: a write end left open here would
    // keep read_line() from ever reaching the end of output.
    win32::UniqueKernelHandle input_owner(child_input);
    win32::UniqueKernelHandle output_owner(child_output);
    PROCESS_INFORMATION information {};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, with_pipes, 0, nullptr, nullptr, &startup,
            &information))
        return;
    CloseHandle(information.hThread);
    m_process.reset(information.hProcess);
    m_process_id = information.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    if (m_process)
        finish();
}

std::string ChildProcess::read_line()
{
    for (;;) {
        const auto end = m_buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        char chunk[256];
        DWORD read = 0;
        // At the end of output an unfinished last line is handed out once; later calls give "".
        if (!m_output || !ReadFile(m_output.get(), chunk, sizeof chunk, &read, nullptr) || read == 0)
            return std::exchange(m_buffered, std::string());
        m_buffered.append(chunk, read);
    }
}

void ChildProcess::terminate()
{
    if (m_process)
        TerminateProcess(m_process.get(), 99);
}

DWORD ChildProcess::finish()
{
    // Must come before the unlimited wait, since a child that reads its input to the end would
    // otherwise never exit.
    m_input.reset();
    DWORD code = 0;
    if (m_process) {
        WaitForSingleObject(m_process.get(), INFINITE);
        GetExitCodeProcess(m_process.get(), &code);
        m_process.reset();
    }
    return code;
}

} // namespace tolvane::testing
