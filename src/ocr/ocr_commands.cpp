#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"

namespace tolvane {

namespace {

// FIXME: text recognition arrives with the OCR engine.
void ocr_not_yet(CommandInvocation& invocation)
{
    if (auto url = read_required_string(invocation.arguments, invocation.command, "dataUrl"); !url)
        return invocation.responder.send(fail(url.error()));
    if (auto lang = read_optional_string(invocation.arguments, invocation.command, "lang"); !lang)
        return invocation.responder.send(fail(lang.error()));
    invocation.responder.reject(not_available_text(invocation.command));
}

} // namespace

void command_ocr_image(CommandInvocation invocation) { ocr_not_yet(invocation); }
void command_ocr_image_detail(CommandInvocation invocation) { ocr_not_yet(invocation); }

} // namespace tolvane
