// The reader page (placeholder until the full page lands): installs window.reader, reports
// uncaught errors and announces that it is ready.
(function () {
  "use strict";
  function post(body) {
    try { window.webkit.messageHandlers.reader.postMessage(body); } catch (e) {}
  }
  window.addEventListener("error", function (e) {
    post({ type: "jsError", message: String(e.message), line: e.lineno || 0 });
  });
  var copyHint = "Copy with reference (⇧⌘C)";
  window.reader = {
    renderChapter: function (payload) {
      var main = document.getElementById("chapter");
      main.textContent = "";
      var article = document.createElement("article");
      article.innerHTML = payload && typeof payload.html === "string" ? payload.html : "";
      main.appendChild(article);
      return true;
    },
    copyHint: function () { return copyHint; }
  };
  post({ type: "ready" });
})();
