#include "update/installer_rules.hpp"

#include "update/http_status.hpp"

namespace tolvane {

bool is_https_address(std::string_view url)
{
    constexpr std::string_view PREFIX = "https://";
    if (url.size() < PREFIX.size())
        return false;
    for (std::size_t i = 0; i < PREFIX.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != PREFIX[i])
            return false;
    }
    return true;
}

std::string https_required_text(std::string_view url)
{
    return "the installer address must use https: " + std::string(url);
}

std::string signature_address(std::string_view url)
{
    std::size_t end = url.find_first_of("?#");
    if (end == std::string_view::npos)
        end = url.size();
    std::string address(url.substr(0, end));
    address.append(".sig");
    address.append(url.substr(end));
    return address;
}

std::string client_failure_text(ClientFailure failure, const std::optional<std::string>& parsed_url)
{
    std::string text;
    switch (failure) {
    case ClientFailure::Builder:
        text = "builder error";
        break;
    case ClientFailure::Request:
        text = "error sending request";
        break;
    case ClientFailure::Redirect:
        text = "error following redirect";
        break;
    case ClientFailure::Body:
        text = "request or response body error";
        break;
    }
    if (parsed_url)
        text += " for url (" + *parsed_url + ")";
    return text;
}

std::string get_failure_text(std::string_view url, std::string_view description)
{
    return "GET " + std::string(url) + ": " + std::string(description);
}

std::string status_failure_text(std::string_view url, int status)
{
    return "HTTP " + http_status_text(status) + " for " + std::string(url);
}

std::string spawn_failure_text(std::string_view path, std::string_view os_text)
{
    return "spawn installer (" + std::string(path) + "): " + std::string(os_text);
}

} // namespace tolvane
