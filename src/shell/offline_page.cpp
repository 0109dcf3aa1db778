/*
 * Builds a self-contained page from fixed markup, a message chosen by the kind of failure, in
 * English and Japanese, and the address to retry. The messages and the address are escaped before
 * they are joined to the markup. The address travels in the button's data attribute, where the
 * inline script reads it on a click. The page's policy allows inline style and script and no other
 * sources.
 */
#include "shell/offline_page.hpp"

namespace tolvane {

namespace {

// Text and attribute values in HTML: the address comes from the program's
// configuration, but nothing goes into markup unescaped.
std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of a replacement is not escaped again: "a&b" gives
    // "a&amp;b". UTF-8 text passes unchanged, as bytes of multibyte characters never equal these
    // ASCII ones.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The views point at string literals, so a Wording can be returned by value without owning its
// text.
struct Wording {
    std::string_view english;
    std::string_view japanese;
};

Wording wording(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::Unreachable:
        return { "tolvane cannot reach its service. Check your internet connection; the page loads again by itself "
                 "once the network is back.",
            "tolvane のサービスに接続できません。インターネット接続を確認してください。"
            "ネットワークが戻ると自動的に再読み込みします。" };
    case LoadFailure::Insecure:
        return { "tolvane could not verify the secure connection to its service, so it did not load the page.",
            "tolvane のサービスとの安全な接続を確認できなかったため、ページを読み込みませんでした。" };
    // Leaves the switch for the general message below, which also serves a value outside the
    // enumerators.
    case LoadFailure::Other:
        break;
    }
    return { "tolvane could not load its page.", "tolvane のページを読み込めませんでした。" };
}

} // namespace

std::string offline_page_html(LoadFailure failure, std::string_view address)
{
    const Wording words = wording(failure);
    std::string html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>tolvane</title>
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<style>
html,body{height:100%;margin:0;font:15px sans-serif;color:#1d3b3a;background:#f3f7f7}
main{display:flex;flex-direction:column;align-items:center;justify-content:center;height:100%;gap:12px;padding:16px;box-sizing:border-box;text-align:center}
p{max-width:36em;margin:0}
button{font:inherit;padding:8px 24px;border-radius:6px;border:1px solid #0f6b66;background:#13857e;color:#fff}
</style></head>
<body><main>
<p id="reason">)";
    html += escape_html(words.english);
    html += "</p>\n<p lang=\"ja\">";
    html += escape_html(words.japanese);
    // The parser decodes entities in an attribute, so dataset.address yields the original address;
    // inside a script element they would stay encoded.
    html += "</p>\n<button id=\"retry\" autofocus data-address=\"";
    html += escape_html(address);
    // location.replace takes over this page's history entry, so Back does not return here.
    html += R"(">Retry / 再試行</button>
</main>
<script>
document.getElementById('retry').addEventListener('click', function () {
  location.replace(this.dataset.address);
});
</script>
</body></html>
)";
    return html;
}

} // namespace tolvane
