#include "image/data_url.hpp"
#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_result.hpp"

#include <functional>
#include <memory>

namespace tolvane {

namespace {

// The worker's own outcome, carried as the blocking task's value so that its
// errors stay apart from the pool's (an exception, no thread), which alone
// get the "spawn_blocking: " label.
struct WorkerOutcome {
    Result<Json> value;
};

using WorkerBody = std::function<Result<Json>(OcrEngine&, std::vector<std::uint8_t>, const std::string&)>;

void run_ocr_command(CommandInvocation& invocation, OcrResultShape shape, WorkerBody body)
{
    auto url = read_required_string(invocation.arguments, invocation.command, "dataUrl");
    if (!url)
        return invocation.responder.send(fail(url.error()));
    auto lang = read_optional_string(invocation.arguments, invocation.command, "lang");
    if (!lang)
        return invocation.responder.send(fail(lang.error()));
    std::string tag = lang->value_or(std::string(DEFAULT_OCR_LANGUAGE));

    std::shared_ptr<OcrEngine> engine = invocation.app->platform().ocr;
    if (!engine)
        return invocation.responder.reject(not_available_text(invocation.command));

    // Decoded here, on the command's task, before any engine work; its
    // errors reach the page unchanged.
    auto image = decode_png_data_url(*url);
    if (!image)
        return invocation.responder.send(fail(image.error()));

    std::string_view prefix = shape == OcrResultShape::Text ? "Windows OCR: " : "";
    // std::function needs copyable state; the image and the responder are
    // moved through shared holders, each used exactly once.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(*image));
    auto responder = std::make_shared<Responder>(std::move(invocation.responder));
    invocation.app->tasks().spawn_blocking<WorkerOutcome>(
        [engine, bytes, tag, body]() -> Result<WorkerOutcome> {
            return WorkerOutcome { body(*engine, std::move(*bytes), tag) };
        },
        [responder, prefix](Result<WorkerOutcome> outcome) {
            if (!outcome)
                return responder->send(fail(outcome.error().with_context("spawn_blocking: ").with_context(prefix)));
            if (!outcome->value)
                return responder->send(fail(outcome->value.error().with_context(prefix)));
            responder->send(std::move(outcome->value));
        });
}

} // namespace

void command_ocr_image(CommandInvocation invocation)
{
    run_ocr_command(invocation, OcrResultShape::Text,
        [](OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag) -> Result<Json> {
            auto text = TRY(recognize_text(engine, std::move(image), tag));
            return Json(std::move(text));
        });
}

void command_ocr_image_detail(CommandInvocation invocation)
{
    run_ocr_command(invocation, OcrResultShape::Detail,
        [](OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag) -> Result<Json> {
            auto detail = TRY(recognize_detail(engine, std::move(image), tag));
            return ocr_detail_to_json(detail);
        });
}

} // namespace tolvane
