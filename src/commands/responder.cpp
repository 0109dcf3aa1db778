/*
 * Delivers a command's outcome to its sink at most once. resolve and reject take the sink out of
 * m_sink before calling it, so a second answer finds it empty and does nothing. A responder that
 * still holds its sink when destroyed or assigned over rejects first.
 */
#include "commands/command_bodies.hpp"
#include "commands/invocation.hpp"

namespace tolvane {

Responder& Responder::operator=(Responder&& other) noexcept
{
    if (this != &other) {
        if (m_sink)
            reject("command was dropped without an answer");
        m_sink = std::exchange(other.m_sink, nullptr);
    }
    return *this;
}

Responder::~Responder()
{
    if (m_sink)
        reject("command ended without an answer");
}

void Responder::resolve(const Json& value)
{
    // Because the member is emptied before the call, answered() is already true while the sink
    // runs.
    if (auto sink = std::exchange(m_sink, nullptr))
        sink(true, to_json_text(value));
}

void Responder::reject(std::string_view message)
{
    if (auto sink = std::exchange(m_sink, nullptr))
        sink(false, to_json_text(Json(std::string(message))));
}

void Responder::send(Result<Json> outcome)
{
    if (outcome)
        resolve(*outcome);
    else
        reject(outcome.error().message);
}

std::string not_available_text(std::string_view command)
{
    std::string text(command);
    text.append(": not available on this platform");
    return text;
}

} // namespace tolvane
