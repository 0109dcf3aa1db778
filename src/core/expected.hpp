/*
 * Gives the code one result type that holds either a value or an error. With library support,
 * Expected is an alias of std::expected. Otherwise it is a tagged union: m_has_value says which
 * member is alive, and the constructors, assignment and destructor manage that member by hand. The
 * void form has no value to store and keeps an error beside the flag.
 */
#pragma once

// std::expected where the standard library offers it, and a small stand-in
// with the same shape where it does not: the fuzzing compiler (clang 14)
// cannot use libstdc++'s <expected>, which needs a newer concepts level than
// clang 14 reports. Only the parts the code uses are here.

#include <new>
#include <type_traits>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

namespace tolvane {

#if defined(__cpp_lib_expected)

template <typename T, typename E>
using Expected = std::expected<T, E>;
using std::unexpected;

#else

template <typename E>
class unexpected {
public:
    explicit unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <typename E>
unexpected(E) -> unexpected<E>;

template <typename T, typename E>
class Expected {
public:
    Expected()
        requires std::is_default_constructible_v<T>
        : m_has_value(true), m_value() {}
    // The constraints keep this forwarding constructor away from Expected and unexpected
    // arguments. Without them, copying a non-const Expected could pick this overload over the copy
    // constructor.
    template <typename U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Expected>)
                 && (!std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
    Expected(U&& value) : m_has_value(true), m_value(std::forward<U>(value)) {}
    // Implicit, so a function can return an unexpected directly; the error may be of another type
    // that converts to E.
    template <typename G>
    Expected(unexpected<G> error) : m_has_value(false), m_error(std::move(error).error()) {}
    Expected(const Expected& other) : m_has_value(other.m_has_value)
    {
        if (m_has_value)
            new (&m_value) T(other.m_value);
        else
            new (&m_error) E(other.m_error);
    }
    // The source keeps its flag and a moved-from member, which its own destructor still destroys.
    Expected(Expected&& other) noexcept : m_has_value(other.m_has_value)
    {
        if (m_has_value)
            new (&m_value) T(std::move(other.m_value));
        else
            new (&m_error) E(std::move(other.m_error));
    }
    // Taking the argument by value finishes any copy before destroy() runs, so a copy that throws
    // leaves this object intact, and self-assignment works from a separate object.
    Expected& operator=(Expected other) noexcept
    {
        destroy();
        new (this) Expected(std::move(other));
        return *this;
    }
    ~Expected() { destroy(); }

    [[nodiscard]] bool has_value() const noexcept { return m_has_value; }
    explicit operator bool() const noexcept { return m_has_value; }
    // The accessors do not check the flag, so test has_value() first: reading the member that is
    // not alive is undefined.
    T& value() & { return m_value; }
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    T& operator*() & { return m_value; }
    const T& operator*() const& { return m_value; }
    T&& operator*() && { return std::move(m_value); }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }
    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    void destroy() noexcept
    {
        if (m_has_value)
            m_value.~T();
        else
            m_error.~E();
    }

    bool m_has_value;
    // A union does not construct or destroy such members itself, hence the placement new and
    // destroy().
    union {
        T m_value;
        E m_error;
    };
};

template <typename E>
class Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(unexpected<G> error) : m_has_value(false), m_error(std::move(error).error()) {}

    [[nodiscard]] bool has_value() const noexcept { return m_has_value; }
    explicit operator bool() const noexcept { return m_has_value; }
    void value() const {}
    void operator*() const {}
    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    bool m_has_value = true;
    // Present even on success, so default construction needs a default-constructible E.
    E m_error {};
};

#endif

} // namespace tolvane
