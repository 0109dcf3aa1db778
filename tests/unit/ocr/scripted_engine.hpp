#pragma once

// An OCR engine that answers from a script: the availability and the lines
// it returns, or the error it fails with. It records what it was asked.

#include "ocr/ocr_engine.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::testing {

class ScriptedEngine final : public OcrEngine {
public:
    Result<bool> available = true;
    Result<std::vector<OcrLine>> lines = std::vector<OcrLine> {};
    bool throw_in_recognize = false;

    Result<std::unique_ptr<OcrLanguage>> open_language(const std::string& tag) override
    {
        record("available " + tag);
        if (!available)
            return fail(available.error());
        if (!*available)
            return nullptr;
        return std::make_unique<OcrLanguage>(tag);
    }

    Result<std::vector<OcrLine>> recognize(
        std::vector<std::uint8_t> image, OcrLanguage& language, OcrResultShape shape) override
    {
        const std::string& tag = language.tag;
        record("recognize " + tag + " " + std::to_string(image.size()) + " bytes "
            + (shape == OcrResultShape::Text ? "text" : "detail"));
        if (throw_in_recognize)
            throw std::runtime_error("engine fault");
        return lines;
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A line of words with boxes (x, y, w, h).
inline OcrLine scripted_line(std::u16string text, std::vector<std::pair<std::u16string, OcrBox>> words = {})
{
    OcrLine line { std::move(text), {} };
    for (auto& [word, box] : words)
        line.words.push_back({ std::move(word), box });
    return line;
}

} // namespace tolvane::testing
