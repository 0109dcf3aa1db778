/*
 * Drives a chain of requests one at a time until a body arrives, a request fails or a redirect is
 * refused.
 */
#include "update/redirect_loop.hpp"

#include "update/installer_rules.hpp"

namespace tolvane {

Result<void> follow_redirects(const std::string& url, const RequestOnce& request, const DescribeAddress& describe)
{
    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        auto next = request(address);
        if (!next)
            return fail(next.error());
        // With a limit of 10, the eleventh request may still deliver the body but not redirect
        // again.
        if (!*next)
            return {};
        // Each target's scheme is checked before it is requested.
        if (redirects == MAX_REDIRECTS || !is_https_address(**next))
            return fail(get_failure_text(url, client_failure_text(ClientFailure::Redirect, describe(**next))));
        address = std::move(**next);
    }
}

} // namespace tolvane
