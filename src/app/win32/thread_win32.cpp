#include "app/application.hpp"

#include <windows.h>

#include <memory>
#include <string>

namespace tolvane {

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work)
{
    auto job = std::make_unique<std::function<void()>>(std::move(work));
    auto entry = [](LPVOID data) -> DWORD {
        (*static_cast<std::function<void()>*>(data))();
        return 0;
    };
    // STACK_SIZE_PARAM_IS_A_RESERVATION: the size is the reservation, as the
    // executable's own default is, not the initial commit.
    HANDLE thread = CreateThread(nullptr, stack_size, entry, job.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return fail("CreateThread failed (os error " + std::to_string(GetLastError()) + ")");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

} // namespace tolvane
