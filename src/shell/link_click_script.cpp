/*
 * Builds the page script by appending an immediate call to a fixed function expression, so the
 * caller's invoke expression reaches the click handler as a parameter.
 */
#include "shell/link_click_script.hpp"

namespace tolvane {

namespace {

constexpr std::string_view SCRIPT_BODY = R"JS((function (invoke) {
  'use strict';
  function nearestAnchor(node) {
    for (var el = node; el; el = el.parentElement) {
      if (el.tagName && el.tagName.toLowerCase() === 'a') return el;
    }
    return null;
  }
  function onClick(event) {
    var anchor = nearestAnchor(event.target);
    if (!anchor) return;
    var address = anchor.href;
    if (!address || anchor.target !== '_blank') return;
    if (!(address.startsWith('http://') || address.startsWith('https://') ||
          address.startsWith('mailto:') || address.startsWith('tel:'))) return;
    event.preventDefault();
    var pending = invoke('plugin:shell|open', { path: address });
    if (pending && pending.catch) pending.catch(function () {});
  }
  function install() { document.body.addEventListener('click', onClick); }
  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    window.addEventListener('DOMContentLoaded', install);
  }
}))JS";

} // namespace

std::string link_click_script(std::string_view invoke_expression)
{
    std::string script(SCRIPT_BODY);
    // The body is a parenthesised function, so for "f" the script ends in "})(f);" and runs at
    // once. The expression is pasted in as code.
    script.push_back('(');
    script.append(invoke_expression);
    script.append(");\n");
    return script;
}

} // namespace tolvane
