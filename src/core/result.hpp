#pragma once

// The result type every fallible step returns, shaped like std::expected, and
// TRY, which hands a failure up to the caller unchanged.

#include "core/expected.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace tolvane {

// A failure: one UTF-8 message fit to show a page.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    // "label: message", the form every context label takes.
    [[nodiscard]] Error with_context(std::string_view label) const
    {
        std::string text;
        text.reserve(label.size() + message.size());
        text.append(label);
        text.append(message);
        return Error(std::move(text));
    }

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T = void>
using Result = Expected<T, Error>;

// The one way to produce a failed Result, so call sites read the same with
// std::expected and with the fallback.
inline unexpected<Error> fail(std::string message) { return unexpected<Error>(Error(std::move(message))); }
inline unexpected<Error> fail(Error error) { return unexpected<Error>(std::move(error)); }

} // namespace tolvane

// The value of a successful Result, or an early return of its error from the
// enclosing function (which returns any Result). Both
//     auto frame = TRY(capture_frame(window));
//     TRY(write_file(path, bytes));
// read as statements; a Result<void> gives nothing. Where a failure needs a
// context label or cleanup, write the branch out instead. A GNU statement
// expression (g++ and clang); __extension__ keeps -Wpedantic quiet.
#define TRY(...)                                                                                                       \
    __extension__({                                                                                                    \
        auto&& tolvane_try_ = (__VA_ARGS__);                                                                           \
        if (!tolvane_try_)                                                                                             \
            return ::tolvane::unexpected(std::forward<decltype(tolvane_try_)>(tolvane_try_).error());                  \
        std::forward<decltype(tolvane_try_)>(tolvane_try_).value();                                                    \
    })
