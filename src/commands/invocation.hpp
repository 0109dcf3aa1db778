#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/bridge.hpp"
#include "shell/shell.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tolvane {

// A one-shot channel back to the calling page, usable from any thread. It
// sends exactly one outcome: a responder destroyed without answering rejects
// the call, so a page never waits forever.
class Responder {
public:
    // Receives the outcome: resolved or rejected, and the JSON text of the
    // value (for a rejection, the error message as a JSON string).
    using Sink = std::function<void(bool resolved, std::string json_text)>;

    explicit Responder(Sink sink) : m_sink(std::move(sink)) {}
    Responder(Responder&& other) noexcept : m_sink(std::exchange(other.m_sink, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(const Json& value);
    void reject(std::string_view message);
    void send(Result<Json> outcome);
    [[nodiscard]] bool answered() const { return !m_sink; }

private:
    Sink m_sink;
};

// One call from a page, as the shell hands it over.
struct CommandInvocation {
    std::string command;
    CommandArguments arguments;
    AppHandle app;             // the shell the calling window belongs to
    std::string window_label;  // the calling window
    Responder responder;
};

} // namespace tolvane
