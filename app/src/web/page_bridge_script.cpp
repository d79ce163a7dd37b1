/*
 * Holds the JavaScript that runs in each document, as one raw string. It lays a webkit-style
 * posting interface over the WebView2 message channel and posts two messages of its own to the
 * handler "host": contextMenu and linkActivated.
 */
#include "web/page_bridge_script.h"

namespace corvanel::web {

// The __cvShim flag keeps a second run in the same window from adding the listeners twice. The
// Proxy answers any handler name, so a new one needs no change here. post swallows exceptions, so
// a page still runs where window.chrome.webview does not exist. In editable fields the context
// menu handler returns before preventDefault and posts nothing.
const std::string_view BRIDGE_SCRIPT = R"JS((function () {
  if (window.__cvShim) return;
  window.__cvShim = true;
  function post(handler, body) {
    try {
      window.chrome.webview.postMessage({ handler: String(handler), body: body });
    } catch (e) {}
  }
  window.webkit = {
    messageHandlers: new Proxy({}, {
      get: function (_, name) {
        return { postMessage: function (m) { post(name, m); } };
      }
    })
  };
  window.__host = { post: function (m) { post("host", m); } };
  document.addEventListener("contextmenu", function (e) {
    var t = e.target;
    if (t && typeof t.closest === "function" && t.closest("input, textarea, [contenteditable]")) return;
    e.preventDefault();
    var sel = window.getSelection();
    var hasSelection = !!sel && !sel.isCollapsed && sel.toString().trim() !== "";
    var link = t && typeof t.closest === "function" ? t.closest("a[href]") : null;
    var verse = t && typeof t.closest === "function" ? t.closest("span.v") : null;
    post("host", {
      type: "contextMenu",
      hasSelection: hasSelection,
      href: link ? link.href : null,
      img: t && t.tagName === "IMG" ? t.src : null,
      verse: verse ? verse.getAttribute("data-ref") : null
    });
  }, true);
  // The host hands an address to the browser only for a link the user activated (a click, a
  // middle click, Enter on it): the runtime calls anything a page starts by itself soon after a
  // click the user's. Seen in the capture phase, before a page's own handlers.
  function linkActivated(e) {
    if (!e.isTrusted || (e.type === "auxclick" && e.button !== 1)) return;
    var t = e.target;
    var link = t && typeof t.closest === "function" ? t.closest("a[*|href], area[href]") : null;
    if (!link) return;
    var href = link.href;
    try {
      // An SVG link's address is its href or xlink:href, not yet resolved.
      if (typeof href !== "string") href = new URL(href.baseVal, document.baseURI).href;
    } catch (err) {
      return;
    }
    post("host", { type: "linkActivated", href: href });
  }
  document.addEventListener("click", linkActivated, true);
  document.addEventListener("auxclick", linkActivated, true);
})();
)JS";

}  // namespace corvanel::web
