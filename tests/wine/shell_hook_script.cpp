// Prints the script the Windows shell places in every document, with the
// link-click script start-up gives it and a fixed token, for the hook's
// script tests (shell_hook_script.test.mjs).

#include "shell/webview2/bridge_webview2.hpp"
#include "shell/link_click_script.hpp"

#include <cstdio>

int main()
{
    // The same expression start-up passes to the URL-opening facility.
    const std::string script = tolvane::webview2_document_script("0123456789abcdef0123456789abcdef",
        tolvane::link_click_script("window.__TOLVANE__ ? window.__TOLVANE__.invoke : function () {}"));
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
