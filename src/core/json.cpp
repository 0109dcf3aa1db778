#include "core/json.hpp"

namespace tolvane {

std::string to_json_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return fail(std::string(error.what()));
    }
}

} // namespace tolvane
