#pragma once

// The one owner of an OS or library object: move-only, released once on every
// path. Each object gets a one-line alias naming its type, its release call
// and, where it is not the type's zero, the value that means "none":
//     using UniqueFd = UniqueHandle<int, close_fd, -1>;
// Release is a function (or function pointer) taking the handle by value;
// its return value is ignored. No OS header here.

#include <type_traits>
#include <utility>

namespace tolvane {

template <typename T, auto Release, T Empty = T {}> class UniqueHandle {
public:
    using Type = T;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T value) noexcept
        : m_value(value)
    {
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_value(other.release())
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    [[nodiscard]] T get() const noexcept { return m_value; }
    // Member access for owners of pointers to structures (X replies).
    T operator->() const noexcept requires std::is_pointer_v<T> { return m_value; }
    explicit operator bool() const noexcept { return m_value != Empty; }
    // Hands the object over; the owner becomes empty.
    [[nodiscard]] T release() noexcept { return std::exchange(m_value, Empty); }
    void reset(T value = Empty) noexcept
    {
        const T old = std::exchange(m_value, value);
        if (old != Empty)
            Release(old);
    }
    // For calls that return the object through an out-parameter: releases
    // what is held and lends the slot.
    [[nodiscard]] T* put() noexcept
    {
        reset();
        return &m_value;
    }

private:
    T m_value = Empty;
};

} // namespace tolvane
