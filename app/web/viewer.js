// The Markdown viewer page: notes, studies, answers, release notes and licence texts, with
// scripture links, highlighted code, diagrams, maps and SVG drawings, and the Ask transcript.
// Everything shown goes through DOMPurify; diagram, map and SVG sources are kept out of the
// HTML until after sanitising, so sanitising cannot alter them.
(function () {
  "use strict";

  var DARK_THEMES = { dark: true, midnight: true, contrast: true };
  var SPECIAL_BLOCKS = { mermaid: true, svg: true, map: true };
  var REF_TOKEN = /\[\[ref:([0-9A-Z]{3}\.[0-9.\-]+)\]\]/g;
  var REF_PARTS = /^([0-9A-Z]{3})\.(\d+)(?:\.(\d+))?(?:-(?:(\d+)\.)?(\d+))?$/;
  var TILE_URL = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

  var bookNames = {};
  var mermaidReady = false;
  var diagramCounter = 0;
  var blocks = [];

  function post(body) {
    try { window.webkit.messageHandlers.viewer.postMessage(body); } catch (e) { /* no host */ }
  }

  window.addEventListener("error", function (e) {
    post({ type: "jsError", message: String(e.message), line: e.lineno || 0 });
  });
  window.addEventListener("unhandledrejection", function (e) {
    var reason = e.reason;
    post({ type: "jsError", message: reason instanceof Error ? reason.message : String(reason), line: 0 });
  });

  function escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
  }

  function refLabel(ref) {
    var text = String(ref);
    var m = REF_PARTS.exec(text);
    if (!m) return text;
    var name = Object.prototype.hasOwnProperty.call(bookNames, m[1]) ? bookNames[m[1]] : m[1];
    var label = name + " " + m[2];
    if (m[3] !== undefined) label += ":" + m[3];
    if (m[5] !== undefined) label += "\u2013" + (m[4] !== undefined ? m[4] + ":" + m[5] : m[5]);
    return label;
  }

  // ---- Markdown to HTML ------------------------------------------------------------------

  function slugOf(text) {
    var slug = String(text).toLowerCase().replace(/[^a-z0-9_\s-]/g, "").trim().replace(/\s+/g, "-");
    return slug || "section";
  }

  function headingIds(state) {
    var used = {};
    var tokens = state.tokens;
    for (var i = 0; i < tokens.length; i++) {
      if (tokens[i].type !== "heading_open") continue;
      var inline = tokens[i + 1];
      var text = "";
      if (inline && inline.children) {
        inline.children.forEach(function (child) {
          if (child.type === "text" || child.type === "code_inline") text += child.content;
        });
      }
      var slug = slugOf(text);
      used[slug] = (used[slug] || 0) + 1;
      tokens[i].attrSet("id", used[slug] === 1 ? slug : slug + "-" + used[slug]);
    }
  }

  var md = null;
  function markdownEngine() {
    if (md || !window.markdownit) return md;
    md = window.markdownit({
      html: true, linkify: true, typographer: true, breaks: false,
      highlight: function (code, lang) {
        if (lang && window.hljs && window.hljs.getLanguage(lang)) {
          try {
            return '<pre class="hljs"><code>' +
              window.hljs.highlight(code, { language: lang, ignoreIllegals: true }).value + "</code></pre>";
          } catch (e) { /* markdown-it's own block */ }
        }
        return "";
      }
    });
    if (window.markdownitFootnote) md.use(window.markdownitFootnote);
    if (window.markdownitTaskLists) md.use(window.markdownitTaskLists, { enabled: false });
    var fence = md.renderer.rules.fence;
    md.renderer.rules.fence = function (tokens, idx, options, env, self) {
      var kind = (tokens[idx].info || "").trim().split(/\s+/)[0].toLowerCase();
      if (SPECIAL_BLOCKS[kind]) {
        blocks.push(tokens[idx].content);
        return '<div class="block-' + kind + '" data-block="' + (blocks.length - 1) + '"></div>\n';
      }
      return fence(tokens, idx, options, env, self);
    };
    md.core.ruler.push("heading_ids", headingIds);
    return md;
  }

  var SANITIZE = {
    ADD_ATTR: ["data-ref", "data-block", "data-id", "data-action", "target", "class", "id", "checked", "disabled"],
    ADD_TAGS: ["input"],
    FORBID_TAGS: ["style", "script", "iframe", "object", "embed", "form"]
  };

  // As sanitised HTML text, or (asFragment) as the sanitised nodes themselves, which spares a
  // large document being written out and parsed again.
  function markdownToHtml(markdown, asFragment) {
    var text = markdown == null ? "" : String(markdown);
    var engine = markdownEngine();
    if (!window.DOMPurify || !engine) return escapeHtml(text);
    text = text.replace(REF_TOKEN, function (_, ref) {
      return '<a class="ref" href="#" data-ref="' + ref + '">' + escapeHtml(refLabel(ref)) + "</a>";
    });
    var html = engine.render(text);
    if (!asFragment) return window.DOMPurify.sanitize(html, SANITIZE);
    return window.DOMPurify.sanitize(html, Object.assign({ RETURN_DOM_FRAGMENT: true }, SANITIZE));
  }

  // ---- Blocks ------------------------------------------------------------------------------

  function takeSource(div) {
    var index = div.getAttribute("data-block");
    div.removeAttribute("data-block");
    var source = blocks[Number(index)];
    return typeof source === "string" ? source : "";
  }

  function guardImages(root) {
    var base = document.querySelector("base");
    var baseHref = base ? base.href : null;
    root.querySelectorAll("img").forEach(function (img) {
      var src = img.src || "";
      if (src.indexOf("file:") !== 0 || (baseHref && src.indexOf(baseHref) === 0)) return;
      var note = document.createElement("span");
      note.className = "mermaid-error";
      note.textContent = "[image outside the session folder was not shown]";
      img.replaceWith(note);
    });
  }

  function drawSvgBlocks(root) {
    root.querySelectorAll("div.block-svg").forEach(function (div) {
      var source = takeSource(div);
      div.className = "svg-block";
      if (window.DOMPurify) {
        div.innerHTML = window.DOMPurify.sanitize(source, { USE_PROFILES: { svg: true, svgFilters: true } });
      }
    });
  }

  // Map data comes from the Markdown, so nothing of it reaches markup: the text goes in through
  // textContent and the coordinates are numbers or the marker is left out.
  function finiteNumber(value) {
    if (value === null || value === undefined || typeof value === "boolean" || value === "") return null;
    var n = Number(value);
    return isFinite(n) ? n : null;
  }

  function markersOf(spec) {
    var out = [];
    (Array.isArray(spec.markers) ? spec.markers : []).forEach(function (m) {
      if (!m || typeof m !== "object") return;
      var lat = finiteNumber(m.lat);
      var lng = finiteNumber(m.lng);
      if (lat === null || lng === null) return;
      out.push({ lat: lat, lng: lng, label: m.label == null ? "" : String(m.label),
                 note: m.note == null || m.note === "" ? null : String(m.note) });
    });
    return out;
  }

  function listOf(value) {
    return (Array.isArray(value) ? value : []).filter(function (v) { return v && typeof v === "object"; });
  }

  function textLabel(value, fallback) {
    return value == null || value === "" ? fallback : String(value);
  }

  function mapFallback(spec, markers) {
    var fallback = document.createElement("div");
    fallback.className = "map-fallback";
    var title = document.createElement("b");
    title.textContent = "Map";
    fallback.appendChild(title);
    var lines = [];
    markers.forEach(function (m) {
      lines.push("\uD83D\uDCCD " + m.label + (m.note !== null ? " \u2014 " + m.note : "") +
                 " (" + m.lat + ", " + m.lng + ")");
    });
    listOf(spec.paths).forEach(function (p) { lines.push("\u3030 " + textLabel(p.label, "Route")); });
    listOf(spec.regions).forEach(function (r) { lines.push("\u25AD " + textLabel(r.label, "Region")); });
    lines.forEach(function (line) {
      fallback.appendChild(document.createElement("br"));
      fallback.appendChild(document.createTextNode(line));
    });
    return fallback;
  }

  function textElement(text) {
    var span = document.createElement("span");
    span.textContent = text;
    return span;
  }

  function drawMap(div) {
    var source = takeSource(div);
    var spec;
    try {
      spec = JSON.parse(source);
    } catch (e) {
      div.className = "map-error";
      div.textContent = "Map data is not valid JSON.";
      return;
    }
    if (!spec || typeof spec !== "object") spec = {};
    var markers = markersOf(spec);
    var fallback = mapFallback(spec, markers);
    if (!window.L) {
      div.replaceWith(fallback);
      return;
    }
    var container = document.createElement("div");
    container.className = "map";
    div.replaceWith(container);
    container.after(fallback);
    if (spec.caption != null && spec.caption !== "") {
      var caption = document.createElement("div");
      caption.className = "map-caption";
      caption.textContent = String(spec.caption);
      fallback.after(caption);
    }
    var tileErrors = 0;
    function showFallback(shown) { fallback.hidden = !shown; }
    showFallback(!navigator.onLine);
    window.addEventListener("online", function () { if (tileErrors <= 3) showFallback(false); });
    window.addEventListener("offline", function () { showFallback(true); });
    try {
      var L = window.L;
      var map = L.map(container, { scrollWheelZoom: false, attributionControl: true });
      container._viewerMap = map;
      var tiles = L.tileLayer(TILE_URL, { maxZoom: 18, attribution: "\u00A9 OpenStreetMap contributors" });
      tiles.on("tileerror", function () {
        tileErrors += 1;
        if (tileErrors > 3) showFallback(true);
      });
      tiles.addTo(map);
      var layers = [];
      markers.forEach(function (m) {
        var marker = L.circleMarker([m.lat, m.lng], { radius: 7, weight: 2 });
        marker.bindTooltip(textElement(m.label), { permanent: true, direction: "top", offset: [0, -6] });
        if (m.note !== null) {
          var popup = document.createElement("div");
          var bold = document.createElement("b");
          bold.textContent = m.label;
          popup.appendChild(bold);
          popup.appendChild(document.createElement("br"));
          popup.appendChild(document.createTextNode(m.note));
          marker.bindPopup(popup);
        }
        layers.push(marker.addTo(map));
      });
      listOf(spec.paths).forEach(function (p) {
        var line = L.polyline(Array.isArray(p.points) ? p.points : [], { weight: 3, dashArray: "6 6" });
        if (p.label != null && p.label !== "") line.bindTooltip(textElement(String(p.label)), { sticky: true });
        layers.push(line.addTo(map));
      });
      listOf(spec.regions).forEach(function (r) {
        try {
          var region = L.geoJSON(r.geojson, { style: { weight: 1, fillOpacity: 0.15 } });
          if (r.label != null && r.label !== "") region.bindTooltip(textElement(String(r.label)), { sticky: true });
          layers.push(region.addTo(map));
        } catch (e) { /* a region that does not load is left out */ }
      });
      var center = Array.isArray(spec.center) ? spec.center : null;
      if (center) {
        map.setView(center, finiteNumber(spec.zoom) === null ? 7 : Number(spec.zoom));
      } else if (layers.length) {
        map.fitBounds(L.featureGroup(layers).getBounds().pad(0.3));
      } else {
        map.setView([31.7, 35.2], 7);
      }
      setTimeout(function () { map.invalidateSize(); }, 50);
    } catch (e) {
      container.remove();
      showFallback(true);
    }
  }

  function mermaidMessage(error) {
    if (error && typeof error.message === "string") return error.message;
    if (error && typeof error.str === "string") return error.str;
    return String(error);
  }

  async function drawDiagrams(root) {
    var divs = Array.prototype.slice.call(root.querySelectorAll("div.block-mermaid"));
    if (!divs.length || !window.mermaid) return;
    var theme = document.documentElement.getAttribute("data-theme") || "light";
    if (!mermaidReady) {
      window.mermaid.initialize({
        startOnLoad: false, securityLevel: "strict", theme: DARK_THEMES[theme] ? "dark" : "default",
        fontFamily: "-apple-system, system-ui, sans-serif"
      });
      mermaidReady = true;
    }
    for (var i = 0; i < divs.length; i++) {
      var div = divs[i];
      var source = takeSource(div);
      var id = "mmd-" + diagramCounter++;
      try {
        var result = await window.mermaid.render(id, source);
        div.className = "mermaid";
        div.innerHTML = result.svg;
      } catch (error) {
        div.className = "mermaid-error";
        div.textContent = "Diagram could not be drawn: " + mermaidMessage(error) + "\n\n" + source;
      }
      // A refused diagram can leave its scratch element behind.
      var scratch = document.getElementById("d" + id);
      if (scratch) scratch.remove();
    }
  }

  async function completeBlocks(root) {
    guardImages(root);
    drawSvgBlocks(root);
    root.querySelectorAll("div.block-map").forEach(function (div) {
      try { drawMap(div); } catch (e) { /* the rest of the page still renders */ }
    });
    await drawDiagrams(root);
  }

  // ---- Rendering -------------------------------------------------------------------------

  function doc() { return document.getElementById("doc"); }

  function setBase(options) {
    var url = options && typeof options.baseURL === "string" ? options.baseURL : null;
    var base = document.querySelector("base");
    if (url === null) {
      if (base) base.remove();
      return;
    }
    if (!base) {
      base = document.createElement("base");
      document.head.insertBefore(base, document.head.firstChild);
    }
    base.setAttribute("href", url);
  }

  function emptyState(text) {
    return '<div class="empty">' + escapeHtml(text) + "</div>";
  }

  function placeholderOf(options, fallback) {
    return options && typeof options.placeholder === "string" ? options.placeholder : fallback;
  }

  async function renderMarkdown(markdown, options) {
    blocks = [];
    setBase(options);
    var text = markdown == null ? "" : String(markdown);
    if (!text.trim()) {
      doc().innerHTML = emptyState(placeholderOf(options, "Nothing to preview"));
      return true;
    }
    var content = markdownToHtml(text, true);
    if (typeof content === "string") doc().innerHTML = content; else doc().replaceChildren(content);
    await completeBlocks(doc());
    post({ type: "rendered", height: document.body.scrollHeight });
    return true;
  }

  var ACTIONS = [["copy", "Copy"], ["copyRich", "Copy as Rich Text"], ["save", "Save as Study"],
                 ["retry", "Retry"], ["delete", "Delete"]];

  function exchangeHtml(ex) {
    ex = ex || {};
    var id = escapeHtml(ex.id == null ? "" : ex.id);
    var has = function (v) { return v !== undefined && v !== null && v !== ""; };
    var html = '<section class="exchange" id="ex-' + id + '">';
    html += '<div class="question">' + escapeHtml(ex.question == null ? "" : ex.question);
    if (has(ex.context)) html += '<span class="ctx">' + escapeHtml(ex.context) + "</span>";
    html += "</div>";
    html += '<div class="answer' + (ex.streaming ? " cursor" : "") + '">' +
            (has(ex.answer) ? markdownToHtml(ex.answer) : "") + "</div>";
    if (has(ex.statusText)) html += '<div class="status">' + escapeHtml(ex.statusText) + "</div>";
    if (has(ex.error)) html += '<div class="error">' + escapeHtml(ex.error) + "</div>";
    if (has(ex.meta)) html += '<div class="meta">' + escapeHtml(ex.meta) + "</div>";
    if (!ex.streaming) {
      html += '<div class="actions">';
      ACTIONS.forEach(function (a) {
        var extra = "";
        if (a[0] === "save" && ex.saveDisabled !== undefined && ex.saveDisabled !== null) {
          extra = ' class="disabled" aria-disabled="true" title="' + escapeHtml(ex.saveDisabled) + '"';
        }
        html += '<button type="button" data-action="' + a[0] + '" data-id="' + id + '"' + extra + ">" +
                a[1] + "</button>";
      });
      html += "</div>";
    }
    return html + "</section>";
  }

  function scrollToEnd() {
    window.scrollTo(0, document.body.scrollHeight);
  }

  async function renderTranscript(exchanges, options) {
    blocks = [];
    setBase(options);
    var list = Array.isArray(exchanges) ? exchanges : [];
    if (!list.length) {
      doc().innerHTML = emptyState(placeholderOf(options, "Ask a question about what you're reading."));
      return true;
    }
    doc().innerHTML = list.map(exchangeHtml).join("");
    await completeBlocks(doc());
    if (options && options.scrollToEnd) scrollToEnd();
    return true;
  }

  async function updateExchange(exchange, options) {
    var atBottom = window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
    var ex = exchange || {};
    var holder = document.createElement("div");
    holder.innerHTML = exchangeHtml(ex);
    var section = holder.firstChild;
    var empty = doc().querySelector(":scope > .empty");
    if (empty) empty.remove();
    var old = document.getElementById("ex-" + (ex.id == null ? "" : String(ex.id)));
    if (old) old.replaceWith(section); else doc().appendChild(section);
    if (!ex.streaming) await completeBlocks(section);
    if (atBottom || (options && options.scrollToEnd)) scrollToEnd();
    return true;
  }

  function setup(options) {
    options = options || {};
    if (options.bookNames && typeof options.bookNames === "object") bookNames = options.bookNames;
    if (typeof options.theme === "string") {
      var dark = !!DARK_THEMES[options.theme];
      document.documentElement.setAttribute("data-theme", options.theme);
      var light = document.getElementById("hljs-light");
      var darkSheet = document.getElementById("hljs-dark");
      if (light) light.disabled = dark;
      if (darkSheet) darkSheet.disabled = !dark;
      mermaidReady = false;
    }
    document.documentElement.classList.toggle("transparent", options.transparent === true);
  }

  document.addEventListener("click", function (e) {
    var target = e.target && e.target.closest ? e.target : e.target && e.target.parentElement;
    if (!target) return;
    var ref = target.closest("a.ref");
    if (ref) {
      e.preventDefault();
      post({ type: "navigate", ref: ref.getAttribute("data-ref") });
      return;
    }
    var button = target.closest("button[data-action]");
    if (button) {
      if (button.getAttribute("aria-disabled") === "true") return;
      post({ type: "exchangeAction", action: button.getAttribute("data-action"), id: button.getAttribute("data-id") });
      return;
    }
    var link = target.closest("a[href]");
    if (link) {
      if (link.getAttribute("href").charAt(0) === "#") return;
      e.preventDefault();
      post({ type: "openURL", url: link.href });
    }
  });

  window.viewer = {
    setup: setup,
    renderMarkdown: renderMarkdown,
    renderTranscript: renderTranscript,
    updateExchange: updateExchange,
    // Synchronous: the native side reads the value of the script itself.
    htmlFor: function (markdown) { return markdownToHtml(markdown); },
    refLabel: refLabel
  };
  post({ type: "ready" });
})();
