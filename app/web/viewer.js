// The Markdown viewer page (placeholder until the full page lands): shows text, reports
// uncaught errors and announces that it is ready.
(function () {
  "use strict";
  function post(body) {
    try { window.webkit.messageHandlers.viewer.postMessage(body); } catch (e) {}
  }
  window.addEventListener("error", function (e) {
    post({ type: "jsError", message: String(e.message), line: e.lineno || 0 });
  });
  window.viewer = {
    renderMarkdown: function (markdown) {
      document.getElementById("content").textContent = String(markdown);
      return true;
    }
  };
  post({ type: "ready" });
})();
