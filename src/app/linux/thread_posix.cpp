/*
 * Runs one piece of work on a new POSIX thread with a chosen stack size and blocks until it ends.
 */
#include "app/application.hpp"

#include "platform/posix/os_error.hpp"

#include <pthread.h>

#include <memory>

namespace tolvane {

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work)
{
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return fail(posix::system_message(error));
    struct AttributesGuard {
        pthread_attr_t* attributes;
        ~AttributesGuard() { pthread_attr_destroy(attributes); }
    } guard { &attributes };
    if (int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0)
        return fail(posix::system_message(error));

    auto job = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread {};
    // An exception must not leave the work: nothing here catches it, and it would end the process.
    auto entry = [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
    };
    if (int error = pthread_create(&thread, &attributes, entry, job.get()); error != 0)
        return fail(posix::system_message(error));
    // The thread uses the job through a raw pointer, so this frame must not release it before the
    // work is done.
    pthread_join(thread, nullptr);
    return {};
}

} // namespace tolvane
