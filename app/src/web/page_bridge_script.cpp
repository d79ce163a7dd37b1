#include "web/page_bridge_script.h"

namespace corvanel::web {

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
})();
)JS";

}  // namespace corvanel::web
