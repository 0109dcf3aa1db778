#pragma once

// Ends a test program when its standard input closes: the tests hold the
// program's input open for as long as it should live.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

// A thread reads standard input to its end, then calls on_end (which posts
// the program's quit). When that thread ended the program, the destructor
// waits for it to be gone: a thread still ending while the process exits has
// been seen to take the whole process down under Wine. A thread still
// blocked in its read is left to the exit.
class EndOfInputWatch {
public:
    explicit EndOfInputWatch(std::function<void()> on_end)
        : m_on_end(std::move(on_end))
        , m_thread(CreateThread(nullptr, 0, &EndOfInputWatch::run, this, 0, nullptr))
    {
    }
    ~EndOfInputWatch()
    {
        if (!m_thread)
            return;
        if (m_ended.load())
            WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    EndOfInputWatch(const EndOfInputWatch&) = delete;
    EndOfInputWatch& operator=(const EndOfInputWatch&) = delete;

private:
    static DWORD WINAPI run(void* context)
    {
        auto* self = static_cast<EndOfInputWatch*>(context);
        char buffer[64];
        DWORD read = 0;
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read != 0) { }
        self->m_ended.store(true);
        self->m_on_end();
        return 0;
    }

    std::function<void()> m_on_end;
    std::atomic<bool> m_ended { false };
    HANDLE m_thread;
};
