// The Markdown viewer page: notes, studies, answers, release notes and licence texts, with
// scripture links, highlighted code, diagrams, maps and SVG drawings, and the Ask transcript.
// Everything shown is sanitised (DOMPurify for whatever goes beyond Markdown's own markup);
// diagram, map and SVG sources are kept out of the HTML until after sanitising, so sanitising
// cannot alter them.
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

  // A transcript answer drawn in parts passes the slugs of the parts it keeps (env.usedSlugs) and
  // collects the slugs of the ones it draws (env.headingSlugs), so that ids stay unique throughout.
  function headingIds(state) {
    var used = Object.create(null);
    var seed = state.env.usedSlugs;
    if (seed) Object.keys(seed).forEach(function (slug) { used[slug] = seed[slug]; });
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
      if (state.env.headingSlugs) state.env.headingSlugs.push(slug);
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
    md.core.ruler.push("align_classes", alignClasses);
    return md;
  }

  // Table alignment arrives as a style attribute, which model text may not use; a class does.
  function alignClasses(state) {
    state.tokens.forEach(function (token) {
      if (token.type !== "th_open" && token.type !== "td_open") return;
      var style = token.attrGet("style");
      if (style === null) return;
      token.attrs = token.attrs.filter(function (a) { return a[0] !== "style"; });
      var m = /^text-align:(left|right|center)$/.exec(style);
      if (m) token.attrJoin("class", "align-" + m[1]);
    });
  }

  // Model text may bring its own HTML. Style is forbidden (an attribute can lay a link over the
  // page's own buttons), so are popovers and the buttons that command a dialog (both open above the
  // whole page), and so is everything that fetches an image without an img element.
  var HTML_RULE = {
    ADD_ATTR: ["data-ref", "data-block", "data-id", "data-action", "target", "class", "id", "checked", "disabled"],
    ADD_TAGS: ["input"],
    FORBID_TAGS: ["style", "script", "iframe", "object", "embed", "form"],
    FORBID_ATTR: ["style", "popover", "popovertarget", "popovertargetaction", "command", "commandfor",
                  "srcset", "background", "poster"]
  };
  var SANITIZE = withRule({ RETURN_DOM_FRAGMENT: true });
  var SANITIZE_SVG = {
    USE_PROFILES: { svg: true, svgFilters: true },
    FORBID_TAGS: ["style"],
    FORBID_ATTR: ["style"],
    RETURN_DOM_FRAGMENT: true
  };

  // Ids the content makes, and the in-page links to them, carry this prefix, so that a heading
  // called "title" or "location" neither clashes with the page nor falls to the sanitiser's
  // clobbering guard.
  var ID_PREFIX = "md-";

  function nullTable(entries) {
    var table = Object.create(null);
    Object.keys(entries).forEach(function (key) { table[key] = entries[key]; });
    return table;
  }

  function withRule(config) {
    Object.keys(HTML_RULE).forEach(function (key) { config[key] = HTML_RULE[key].slice(); });
    return config;
  }

  var NO_BLANKS = /^[^\x00-\x20\x7f]*$/;
  var WEB_OR_MAIL = /^(?:https?:|mailto:)/i;
  var WEB = /^https?:/i;
  var NO_SCHEME = /^[^:\/?#]*(?:[\/?#]|$)/;
  var IMAGE_DATA = /^data:image\/(?:png|gif|jpeg|webp);/i;
  function anyText() { return true; }
  function linkValue(v) { return NO_BLANKS.test(v) && (WEB_OR_MAIL.test(v) || NO_SCHEME.test(v)); }
  function imageValue(v) { return NO_BLANKS.test(v) && (WEB.test(v) || IMAGE_DATA.test(v) || NO_SCHEME.test(v)); }
  function idValue(v) { return v.indexOf(ID_PREFIX) === 0 && /^[\w:.-]+$/.test(v); }
  function digits(v) { return /^\d{1,9}$/.test(v); }
  function checkbox(v) { return v === "checkbox"; }

  // What markdown-it makes from Markdown syntax (with the footnote and task-list plug-ins and
  // this page's code, heading and block rules): element, then its attributes and their checks.
  var PLAIN = (function () {
    var bare = nullTable({});
    var classed = nullTable({ "class": anyText });
    var table = nullTable({
      p: bare, em: bare, strong: bare, s: bare, br: bare, blockquote: bare,
      table: bare, thead: bare, tbody: bare, tr: bare,
      code: classed, pre: classed, span: classed, hr: classed, ul: classed, sup: classed,
      section: classed, th: classed, td: classed,
      ol: nullTable({ "class": anyText, start: digits }),
      li: nullTable({ "class": anyText, id: idValue }),
      a: nullTable({ href: linkValue, title: anyText, "class": anyText, id: idValue, "data-ref": anyText }),
      img: nullTable({ src: imageValue, alt: anyText, title: anyText }),
      input: nullTable({ "class": anyText, type: checkbox, checked: anyText, disabled: anyText }),
      div: nullTable({ "class": anyText, "data-block": digits })
    });
    ["h1", "h2", "h3", "h4", "h5", "h6"].forEach(function (h) { table[h] = nullTable({ id: idValue }); });
    return table;
  })();
  var XHTML = "http://www.w3.org/1999/xhtml";

  // Whether a node holds only that markup, so that sanitising could not change it.
  function isPlain(node) {
    if (node.nodeType === 3) return true;
    if (node.nodeType !== 1 || node.namespaceURI !== XHTML) return false;
    var allowed = PLAIN[node.localName];
    if (!allowed) return false;
    if (node.hasAttributes()) {
      var attrs = node.attributes;
      for (var i = 0; i < attrs.length; i++) {
        var check = allowed[attrs[i].name];
        if (!check || !check(attrs[i].value)) return false;
      }
    }
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (!isPlain(child)) return false;
    }
    return true;
  }

  function prefixIds(root) {
    root.querySelectorAll("[id]").forEach(function (el) { el.id = ID_PREFIX + el.id; });
    root.querySelectorAll('a[href^="#"]').forEach(function (a) {
      var href = a.getAttribute("href");
      if (href.length > 1) a.setAttribute("href", "#" + ID_PREFIX + href.slice(1));
    });
  }

  // Remote images wait for a click on a placeholder naming their host: an answer steered by a
  // document it read could otherwise send what it read to any address in an image's URL.
  var heldImages = new WeakMap();

  function holdRemoteImages(root) {
    root.querySelectorAll("img").forEach(function (img) {
      var url;
      try { url = new URL(img.getAttribute("src") || "", document.baseURI); } catch (e) { return; }
      if ((url.protocol !== "https:" && url.protocol !== "http:") || url.origin === location.origin) return;
      img.removeAttribute("src");
      var button = img.ownerDocument.createElement("button");
      button.type = "button";
      button.className = "remote-image";
      button.textContent = "Show image from " + url.host;
      button.title = url.href;
      img.replaceWith(button);
      heldImages.set(button, { img: img, src: url.href });
    });
  }

  function showHeldImage(button) {
    var held = heldImages.get(button);
    heldImages.delete(button);
    button.replaceWith(held.img);
    held.img.setAttribute("src", held.src);
  }

  var SVG_NS = "http://www.w3.org/2000/svg";
  var XLINK_NS = "http://www.w3.org/1999/xlink";
  var CSS_FUNCTION = /([\w-]*)\(\s*['"]?(.?)/g;

  // Whether CSS text, such as an SVG attribute like fill, mask or marker-end, could load
  // something: a url() or src() that is not a part of the same drawing, an image set or image(),
  // or escapes, which could spell any of them.
  function cssFetches(text) {
    if (text.indexOf("(") === -1) return false;
    if (text.indexOf("\\") !== -1) return true;
    CSS_FUNCTION.lastIndex = 0;
    for (var m = CSS_FUNCTION.exec(text); m; m = CSS_FUNCTION.exec(text)) {
      var name = m[1].toLowerCase();
      if ((name === "url" || name === "src") && m[2] !== "#") return true;
      if (/(?:^|-)image(?:-set)?$/.test(name)) return true;
    }
    return false;
  }

  // A drawing loads nothing by itself, as an image waits for a click: an image, a filter's image
  // or any other element pointing at another address loses the address, and so does an attribute
  // whose CSS points elsewhere. Its links stay: the page's click handler takes them.
  function dropRemoteReferences(root) {
    root.querySelectorAll("svg, svg *").forEach(function (el) {
      if (el.namespaceURI !== SVG_NS) return;
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        var value = attr.value;
        if (attr.localName === "href" && (attr.namespaceURI === null || attr.namespaceURI === XLINK_NS)) {
          if (el.localName === "a" || value.charAt(0) === "#" || IMAGE_DATA.test(value)) return;
        } else if (!cssFetches(value)) {
          return;
        }
        el.removeAttributeNode(attr);
      });
    });
  }

  // A video, a sound or their sources and captions from another address would load unasked, and
  // a rich copy takes them to programs that no page policy guards: they keep only addresses of
  // this page's origin and data.
  function dropRemoteMedia(root) {
    root.querySelectorAll("video, audio, source, track").forEach(function (el) {
      ["src", "poster"].forEach(function (name) {
        var value = el.getAttribute(name);
        if (value !== null && !localAddress(value)) el.removeAttribute(name);
      });
    });
  }

  function localAddress(value) {
    var url;
    try { url = new URL(value, document.baseURI); } catch (e) { return false; }
    return url.protocol === "data:" || url.origin === location.origin;
  }

  function withRefLinks(text) {
    return text.replace(REF_TOKEN, function (_, ref) {
      return '<a class="ref" href="#" data-ref="' + ref + '">' + escapeHtml(refLabel(ref)) + "</a>";
    });
  }

  // Markdown syntax alone gives markup that DOMPurify would leave as it is, so only the top-level
  // blocks that go beyond it are sanitised: on long answers that is most of the time saved.
  // Top-level comments whose text is `keep` are the caller's own and stay as they are.
  function sanitizeBody(body, forPage, keep) {
    prefixIds(body);
    Array.prototype.slice.call(body.childNodes).forEach(function (node) {
      if (node.nodeType === 8 && node.data === keep) return;
      if (!isPlain(node)) node.replaceWith(window.DOMPurify.sanitize(node, SANITIZE));
    });
    afterSanitizing(body, forPage);
  }

  // What sanitised HTML still may not hold: inputs but check boxes, and remote addresses that
  // drawings and media would load by themselves; for the page, remote images wait for a click.
  function afterSanitizing(root, forPage) {
    root.querySelectorAll("input").forEach(function (input) {
      if (input.getAttribute("type") !== "checkbox") input.remove();
    });
    dropRemoteReferences(root);
    dropRemoteMedia(root);
    if (forPage) holdRemoteImages(root);
  }

  // One inert document serves them all: a new one for each answer of a long conversation is
  // hundreds of documents of garbage for the collector.
  var scratchDocument = null;
  function scratchBody() {
    if (!scratchDocument) scratchDocument = document.implementation.createHTMLDocument("");
    return scratchDocument.createElement("body");
  }

  // The Markdown as sanitised nodes, the children of a body in a document of its own where
  // nothing loads or runs (forPage: remote images held back), or null without the libraries.
  function markdownNodes(markdown, forPage) {
    var text = markdown == null ? "" : String(markdown);
    var engine = markdownEngine();
    if (!window.DOMPurify || !engine) return null;
    var body = scratchBody();
    body.innerHTML = engine.render(withRefLinks(text));
    sanitizeBody(body, forPage, null);
    return body;
  }

  // A parsed body's nodes into the page in one insertion (moving them into a fragment first
  // costs as much again), unless there are more than a call's arguments can carry.
  function insertNodes(target, body) {
    var nodes = body.childNodes;
    if (nodes.length > 10000) {
      var range = body.ownerDocument.createRange();
      range.selectNodeContents(body);
      nodes = [range.extractContents()];
    }
    target.append.apply(target, nodes);
  }

  function markdownToHtml(markdown) {
    var body = markdownNodes(markdown, false);
    return body ? body.innerHTML : escapeHtml(markdown == null ? "" : String(markdown));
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
      if (!window.DOMPurify) return;
      var drawing = window.DOMPurify.sanitize(source, SANITIZE_SVG);
      dropRemoteReferences(drawing);
      div.replaceChildren(drawing);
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

  // Drawn diagrams by theme and source: previews and transcripts render the same text again and
  // again, and drawing measures text, which lays the whole new document out at once.
  var drawnDiagrams = new Map();
  var DRAWN_DIAGRAMS_KEPT = 64;

  function drawnDiagram(key, id) {
    var drawn = drawnDiagrams.get(key);
    if (!drawn) return null;
    return drawn.svg.replace(new RegExp(drawn.id + "(?![0-9])", "g"), id);
  }

  function keepDiagram(key, id, svg) {
    drawnDiagrams.delete(key);
    drawnDiagrams.set(key, { id: id, svg: svg });
    if (drawnDiagrams.size > DRAWN_DIAGRAMS_KEPT) drawnDiagrams.delete(drawnDiagrams.keys().next().value);
  }

  async function drawDiagrams(root) {
    var divs = Array.prototype.slice.call(root.querySelectorAll("div.block-mermaid"));
    if (!divs.length || !window.mermaid) return;
    var theme = document.documentElement.getAttribute("data-theme") || "light";
    var dark = !!DARK_THEMES[theme];
    for (var i = 0; i < divs.length; i++) {
      var div = divs[i];
      var source = takeSource(div);
      var id = "mmd-" + diagramCounter++;
      var key = (dark ? "dark\n" : "default\n") + source;
      var svg = drawnDiagram(key, id);
      if (svg === null) {
        try {
          svg = (await drawDiagram(id, source, dark)).svg;
          keepDiagram(key, id, svg);
        } catch (error) {
          div.className = "mermaid-error";
          div.textContent = "Diagram could not be drawn: " + mermaidMessage(error) + "\n\n" + source;
        }
      }
      if (svg !== null) {
        div.className = "mermaid";
        div.replaceChildren.apply(div, diagramNodes(svg));
      }
    }
  }

  // A drawing's own styles load nothing either: a rule or a style attribute that could is dropped.
  function dropRemoteStyles(root) {
    root.querySelectorAll("style, [style]").forEach(function (el) {
      if (el.localName === "style") {
        if (cssFetches(el.textContent)) el.remove();
      } else if (cssFetches(el.getAttribute("style"))) {
        el.removeAttribute("style");
      }
    });
  }

  // The drawn diagram as nodes to place, with every remote reference in it dropped or held back
  // before it joins the page: built in a document of its own, where nothing loads.
  function diagramNodes(svg) {
    var body = scratchBody();
    body.innerHTML = svg;
    sanitizeLabels(body);
    afterSanitizing(body, true);
    dropRemoteStyles(body);
    return Array.prototype.slice.call(body.childNodes);
  }

  // The HTML of a drawing's labels, in its foreignObject elements, as an answer's own HTML.
  function sanitizeLabels(root) {
    if (!window.DOMPurify) return;
    root.querySelectorAll("foreignObject").forEach(function (label) {
      if (label.namespaceURI !== SVG_NS) return;
      prefixIds(label);
      Array.prototype.slice.call(label.childNodes).forEach(function (node) {
        node.replaceWith(window.DOMPurify.sanitize(node, SANITIZE_LABELS));
      });
    });
  }

  // Directives keep off the style and the label sanitiser.
  var MERMAID_SECURE = ["secure", "securityLevel", "startOnLoad", "maxTextSize", "suppressErrorRendering",
                        "maxEdges", "themeCSS", "fontFamily", "altFontFamily", "dompurifyConfig"];
  // A diagram's labels are HTML, under an answer's rule. Mermaid's own sanitiser holds the label
  // text to it, so that only the styles Mermaid sets on its own markup remain; the drawing then
  // passes the page's sanitiser with the rule again, those styles aside (they stay only when they
  // load nothing, and a drawing's box holds them).
  var MERMAID_LABELS = withRule({});
  var SANITIZE_LABELS = withRule({ RETURN_DOM_FRAGMENT: true });
  SANITIZE_LABELS.FORBID_ATTR = HTML_RULE.FORBID_ATTR.filter(function (name) { return name !== "style"; });

  // Mermaid loads a diagram's pictures, icons and styles while it draws, before the page sees
  // the result, and its syntax has many ways to name them. So it draws in a hidden frame of its
  // own whose policy lets nothing load from any address (the frame shares the page's origin, so
  // the library comes from the asset table as the page's own does).
  var DIAGRAM_FRAME_POLICY = "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; " +
                             "img-src data:; font-src 'self' data:";
  var diagramFrame = null;

  function diagramWindow() {
    if (diagramFrame) return diagramFrame;
    diagramFrame = new Promise(function (resolve, reject) {
      var frame = document.createElement("iframe");
      frame.className = "diagram-frame";
      frame.setAttribute("aria-hidden", "true");
      frame.tabIndex = -1;
      frame.addEventListener("load", function () {
        var win = frame.contentWindow;
        if (win && win.mermaid) resolve(win);
        else reject(new Error("the diagram library did not load"));
      }, { once: true });
      frame.srcdoc = '<!doctype html><meta charset="utf-8">' +
        '<meta http-equiv="Content-Security-Policy" content="' + DIAGRAM_FRAME_POLICY + '">' +
        '<body><script src="' + escapeHtml(new URL("vendor/mermaid.min.js", location.href).href) +
        '"></scr' + "ipt></body>";
      document.body.appendChild(frame);
    });
    // A frame that failed is made again for the next diagram.
    diagramFrame.catch(function () { diagramFrame = null; mermaidReady = false; });
    return diagramFrame;
  }

  async function drawDiagram(id, source, dark) {
    var win = await diagramWindow();
    if (!mermaidReady) {
      win.mermaid.initialize({
        startOnLoad: false, securityLevel: "strict", theme: dark ? "dark" : "default",
        fontFamily: "-apple-system, system-ui, sans-serif",
        secure: MERMAID_SECURE, dompurifyConfig: MERMAID_LABELS
      });
      mermaidReady = true;
    }
    try {
      return await win.mermaid.render(id, source);
    } finally {
      // A refused diagram can leave its scratch element behind.
      var scratch = win.document.getElementById("d" + id);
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

  // Taking a long document off the page at once stalls it for a good part of a second (a
  // conversation of hundreds of exchanges). So its element is hidden and an empty copy takes its
  // place in one step, and what it held is removed a little at a time in tasks of their own, where
  // none of it shows. Returns the empty element.
  var LEAVE_AT_ONCE = 12;
  var REMOVAL_TASK_MS = 8;
  var leaving = [];
  var removing = false;

  function emptyDoc() {
    var old = doc();
    if (old.children.length <= LEAVE_AT_ONCE) {
      old.replaceChildren();
      return old;
    }
    var fresh = old.cloneNode(false);
    old.removeAttribute("id");
    old.className = "leaving";
    old.setAttribute("aria-hidden", "true");
    old.before(fresh);
    leaving.push(old);
    removeLeaving();
    return fresh;
  }

  async function removeLeaving() {
    if (removing) return;
    removing = true;
    while (leaving.length) {
      await nextTask();
      var old = leaving[0];
      var deadline = performance.now() + REMOVAL_TASK_MS;
      while (old.lastChild && performance.now() < deadline) old.lastChild.remove();
      if (!old.lastChild) {
        old.remove();
        leaving.shift();
      }
    }
    removing = false;
  }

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
    transcriptDrawing++;
    undrawn = [];
    drawingPending = false;
    blocks = [];
    setBase(options);
    var text = markdown == null ? "" : String(markdown);
    if (!text.trim()) {
      emptyDoc().innerHTML = emptyState(placeholderOf(options, "Nothing to preview"));
      return true;
    }
    var content = markdownNodes(text, true);
    var root = emptyDoc();
    if (content) insertNodes(root, content); else root.innerHTML = escapeHtml(text);
    await completeBlocks(root);
    afterLayout(function () { post({ type: "rendered", height: document.body.scrollHeight }); });
    return true;
  }

  // The height is read once the browser has laid the new document out for its next frame, rather
  // than forcing that layout at once; a page that draws no frames (hidden) still answers.
  function afterLayout(callback) {
    var done = false;
    function once() {
      if (done) return;
      done = true;
      callback();
    }
    requestAnimationFrame(function () { setTimeout(once, 0); });
    setTimeout(once, 250);
  }

  var ACTIONS = [["copy", "Copy"], ["copyRich", "Copy as Rich Text"], ["save", "Save as Study"],
                 ["retry", "Retry"], ["delete", "Delete"]];

  // The transcript's own buttons: only these post actions, never a look-alike in an answer.
  var ownButtons = new WeakSet();

  function element(tag, className, text) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function hasValue(v) { return v !== undefined && v !== null && v !== ""; }

  function questionElement(ex) {
    var question = element("div", "question", ex.question == null ? "" : String(ex.question));
    if (hasValue(ex.context)) question.appendChild(element("span", "ctx", String(ex.context)));
    return question;
  }

  // What follows the answer: status, error, meta and, once the answer is complete, the buttons.
  function trailerElements(ex) {
    var id = ex.id == null ? "" : String(ex.id);
    var out = [];
    if (hasValue(ex.statusText)) out.push(element("div", "status", String(ex.statusText)));
    if (hasValue(ex.error)) out.push(element("div", "error", String(ex.error)));
    if (hasValue(ex.meta)) out.push(element("div", "meta", String(ex.meta)));
    if (!ex.streaming) {
      var actions = element("div", "actions");
      ACTIONS.forEach(function (a) {
        var button = element("button", "", a[1]);
        button.type = "button";
        button.setAttribute("data-action", a[0]);
        button.setAttribute("data-id", id);
        if (a[0] === "save" && ex.saveDisabled !== undefined && ex.saveDisabled !== null) {
          button.className = "disabled";
          button.setAttribute("aria-disabled", "true");
          button.title = String(ex.saveDisabled);
        }
        ownButtons.add(button);
        actions.appendChild(button);
      });
      out.push(actions);
    }
    return out;
  }

  // The transcript's own sections: in-page links in an answer jump only within the one holding it.
  var ownSections = new WeakSet();

  function exchangeElement(ex) {
    var section = element("section", "exchange");
    ownSections.add(section);
    section.id = "ex-" + (ex.id == null ? "" : String(ex.id));
    section.appendChild(questionElement(ex));
    showAnswer(section.appendChild(element("div", "answer")), ex, false);
    section.append.apply(section, trailerElements(ex));
    return section;
  }

  // ---- Answers drawn in parts --------------------------------------------------------------
  // An answer streams in a few words every 80 ms; drawing all of it again each time would cost
  // more than a frame once it is long. So each answer keeps the nodes of every top-level Markdown
  // block, and an update whose text extends the one shown draws again only from the last block
  // that the new text can change.

  // Per answer element: { text, streaming, names, parts: [{ start, nodes, slugs }] }, where start
  // is where the part's first line begins in text (null where no cut may be made).
  var shownAnswers = new WeakMap();
  // The seam between two parts in the HTML; its random name keeps an answer from forging one.
  var SEAM = "seam-" + Math.random().toString(36).slice(2);
  // Footnotes and link reference definitions change blocks above them.
  var REACHES_BACK = /\]:|\[\^|\^\[/;

  // Line ends as markdown-it makes them, so that offsets here are its offsets.
  function normalizedText(value) {
    return String(value).replace(/\r\n?/g, "\n").replace(/\0/g, "\uFFFD");
  }

  // The text from offset `from` (the start of a line) drawn as sanitised parts, one for each
  // top-level block, in a body of a document of its own; null without the libraries.
  function drawParts(text, from, usedSlugs) {
    var engine = markdownEngine();
    if (!window.DOMPurify || !engine) return null;
    var source = text.slice(from);
    var env = { usedSlugs: usedSlugs, headingSlugs: [] };
    var tokens = engine.parse(withRefLinks(source), env);
    var lineStarts = [0];
    for (var at = source.indexOf("\n"); at !== -1; at = source.indexOf("\n", at + 1)) lineStarts.push(at + 1);
    var parts = [];
    var html = [];
    var slugIndex = 0;
    for (var i = 0; i < tokens.length;) {
      var end = i + 1;
      // A block without source lines (the footnote list) belongs to the part before it.
      while (end < tokens.length && !(tokens[end].level === 0 && tokens[end].nesting !== -1 && tokens[end].map)) end++;
      var range = tokens.slice(i, end);
      var headings = range.filter(function (t) { return t.type === "heading_open"; }).length;
      parts.push({ start: tokens[i].map ? from + lineStarts[tokens[i].map[0]] : null, nodes: [],
                   slugs: env.headingSlugs.slice(slugIndex, slugIndex + headings) });
      slugIndex += headings;
      html.push(engine.renderer.render(range, engine.options, env));
      i = end;
    }
    // One parse of all parts with a comment between each two: where every seam stays a comment
    // between top-level nodes, the nodes are those the same HTML without seams would give.
    var body = scratchBody();
    body.innerHTML = html.join("<!--" + SEAM + "-->");
    sanitizeBody(body, true, SEAM);
    var part = 0;
    var seams = [];
    for (var node = body.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 8 && node.data === SEAM) {
        seams.push(node);
        part++;
      } else if (part < parts.length) {
        parts[part].nodes.push(node);
      }
    }
    if (seams.length === Math.max(parts.length - 1, 0)) {
      seams.forEach(function (seam) { seam.remove(); });
    } else {
      // Some seam did not stay a comment between blocks (raw HTML left open around it): the
      // blocks cannot be told apart, so they are drawn as one part.
      body = scratchBody();
      body.innerHTML = html.join("");
      sanitizeBody(body, true, null);
      parts = [{ start: parts[0].start, nodes: Array.prototype.slice.call(body.childNodes), slugs: env.headingSlugs }];
    }
    return { body: body, parts: parts };
  }

  // Whether a cut before the block at `start` keeps every block above it as a full render of any
  // longer text would draw it: the line there is complete and follows a blank line. Past a blank
  // line, whether a block goes on is settled by the next line that is not blank, and a block
  // that follows a blank line parses as at the start of a document.
  function seamHolds(text, start) {
    if (start === null || start <= 0 || text.charAt(start - 1) !== "\n") return false;
    if (text.indexOf("\n", start) === -1) return false;
    var lineStart = text.lastIndexOf("\n", start - 2) + 1;
    return /^[ \t]*$/.test(text.slice(lineStart, start - 1));
  }

  // Whether the element still holds exactly the nodes of the parts (a shown remote image, for
  // one, replaces its placeholder).
  function holdsParts(div, parts) {
    var node = div.firstChild;
    for (var p = 0; p < parts.length; p++) {
      for (var n = 0; n < parts[p].nodes.length; n++, node = node.nextSibling) {
        if (node !== parts[p].nodes[n]) return false;
      }
    }
    return node === null;
  }

  // How many of the shown parts the new text keeps as they are.
  function partsToKeep(shown, text, div) {
    if (!shown.streaming || shown.names !== bookNames || REACHES_BACK.test(text)) return 0;
    if (text.length < shown.text.length || text.slice(0, shown.text.length) !== shown.text) return 0;
    if (!holdsParts(div, shown.parts)) return 0;
    if (text === shown.text) return shown.parts.length;
    for (var k = shown.parts.length - 1; k > 0; k--) {
      if (seamHolds(shown.text, shown.parts[k].start)) return k;
    }
    return 0;
  }

  // Fills an answer element, reusing what it shows when `reuse` is set and the text allows it.
  function showAnswer(div, ex, reuse) {
    div.className = ex.streaming ? "answer cursor" : "answer";
    var text = hasValue(ex.answer) ? normalizedText(ex.answer) : "";
    var shown = reuse ? shownAnswers.get(div) : undefined;
    var keep = shown ? partsToKeep(shown, text, div) : 0;
    var kept = keep ? shown.parts.slice(0, keep) : [];
    if (shown && keep === shown.parts.length && text === shown.text && (keep > 0 || !div.firstChild)) {
      shown.streaming = !!ex.streaming;
      return;
    }
    var keptNodes = 0;
    var used = Object.create(null);
    kept.forEach(function (part) {
      keptNodes += part.nodes.length;
      part.slugs.forEach(function (slug) { used[slug] = (used[slug] || 0) + 1; });
    });
    var drawn = text ? drawParts(text, keep ? shown.parts[keep].start : 0, used) : { body: null, parts: [] };
    if (!drawn) {
      shownAnswers.delete(div);
      div.textContent = hasValue(ex.answer) ? String(ex.answer) : "";
      return;
    }
    if (keep) {
      while (div.childNodes.length > keptNodes) div.lastChild.remove();
    } else {
      div.replaceChildren();
    }
    if (drawn.body) insertNodes(div, drawn.body);
    shownAnswers.set(div, { text: text, streaming: !!ex.streaming, names: bookNames, parts: kept.concat(drawn.parts) });
  }

  // Brings a shown section up to date in place, so that the browser lays out again only what
  // changed; false when the section is not one this page drew with its parts.
  function updateSection(section, ex) {
    var question = section.firstElementChild;
    var answer = question && question.nextElementSibling;
    if (!answer || question.className !== "question" || !shownAnswers.has(answer)) return false;
    var fresh = questionElement(ex);
    if (!fresh.isEqualNode(question)) question.replaceWith(fresh);
    showAnswer(answer, ex, true);
    var old = [];
    for (var node = answer.nextSibling; node; node = node.nextSibling) old.push(node);
    var trailers = trailerElements(ex);
    var same = old.length === trailers.length && old.every(function (n, i) { return n.isEqualNode(trailers[i]); });
    if (!same) {
      old.forEach(function (n) { n.remove(); });
      section.append.apply(section, trailers);
    }
    return true;
  }

  function scrollToEnd() {
    window.scrollTo(0, document.body.scrollHeight);
  }

  // A long conversation is drawn over many short tasks, so that its latest exchange shows at once
  // and the page never stalls: the first task draws the latest exchanges, the later ones the rest
  // from the top, each putting its exchanges just above the latest ones, where nothing already
  // drawn above them moves. The finished page is the one a single pass would draw. A task spends
  // about TRANSCRIPT_TASK_MS drawing and laying out what it drew; the layout costs more than the
  // drawing and varies with the answers, the document's size and the machine, so each task forces
  // its layout at once (keeping the view in place needs the new height anyway), times it, and sets
  // the next one's drawing time by it. The first task draws little: its layout is the page's
  // first, and its exchange is the one to show soon.
  var TRANSCRIPT_TASK_MS = 20;
  var FIRST_DRAW_MS = 3;
  var MIN_DRAW_MS = 1;
  var WARM_UP_TEXT = "## A\n\n*b* [c](https://example.org/) `d`\n\n- e\n\n```js\nf();\n```\n";
  // The drawing in progress: a newer one, or a document of another kind, stops it.
  var transcriptDrawing = 0;
  // The exchanges still to be drawn, the first last; updateExchange changes them in place.
  var undrawn = [];
  // Whether the page still shows what it showed before the drawing in progress began.
  var drawingPending = false;

  // A task boundary that timers of a hidden page would not hold back.
  function nextTask() {
    return new Promise(function (resolve) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () { channel.port1.close(); resolve(); };
      channel.port2.postMessage(null);
    });
  }

  // The pause after a task of the long drawing, as long as the task took. Each task adds to a
  // document the garbage collector marks whole; drawing on without a pause outruns its marking,
  // which then finishes in one stop of up to 100 ms (500 exchanges). A hidden page shows nothing
  // and its timers wait a second, so it goes on at once.
  function restAfter(ms) {
    if (document.visibilityState !== "visible") return nextTask();
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function sectionId(ex) { return "ex-" + (ex.id == null ? "" : String(ex.id)); }

  // Only the transcript's own sections: an id inside an answer's drawing may look the same.
  function shownSection(id) {
    return Array.prototype.find.call(doc().children, function (child) {
      return child.localName === "section" && child.id === id;
    }) || null;
  }

  // Draws exchanges taken from `take` for about `budget` ms, at least one, in the order given by
  // `place`, and puts them before `next` (at the end when null) with their blocks completed; the
  // first is the one drawn `ahead` when that is still as it was. Stops before an exchange that
  // would likely run past the budget; gives the ms it drew.
  async function drawSections(take, place, next, budget, ahead) {
    var sections = [];
    var start = performance.now();
    var now = start;
    do {
      var ex = take() || {};
      var kept = ahead && ahead.ex === ex && ahead.names === bookNames;
      place(sections, kept ? ahead.section : exchangeElement(ex));
      ahead = null;
      now = performance.now();
    } while (undrawn.length && now + (now - start) / sections.length < start + budget);
    var fragment = document.createDocumentFragment();
    sections.forEach(function (section) { fragment.appendChild(section); });
    doc().insertBefore(fragment, next);
    var drew = performance.now() - start;
    for (var i = 0; i < sections.length; i++) await completeBlocks(sections[i]);
    return drew;
  }

  // How long the next task may draw: what the last one drew, scaled to the time its drawing and
  // layout together should have taken (part of the layout goes with the document's size, not with
  // what was drawn, so the figure is found again each task). It follows a shorter figure at once
  // and a longer one by halves, as one task's timing may be a fluke.
  function drawPace() {
    var pace = { budget: FIRST_DRAW_MS };
    pace.learn = function (drew, laidOut) {
      var fits = drew * TRANSCRIPT_TASK_MS / Math.max(drew + laidOut, 0.1);
      var next = fits < pace.budget ? fits : (pace.budget + fits) / 2;
      pace.budget = Math.min(TRANSCRIPT_TASK_MS, Math.max(MIN_DRAW_MS, next));
    };
    return pace;
  }

  function drawAhead(ex) {
    return { ex: ex, names: bookNames, section: exchangeElement(ex || {}) };
  }

  // The document's height, laid out now, and how long that took.
  function laidOutHeight() {
    var start = performance.now();
    var height = document.body.scrollHeight;
    return { height: height, ms: performance.now() - start };
  }

  async function renderTranscript(exchanges, options) {
    var drawing = ++transcriptDrawing;
    blocks = [];
    undrawn = [];
    drawingPending = false;
    setBase(options);
    var list = Array.isArray(exchanges) ? exchanges : [];
    if (!list.length) {
      emptyDoc().innerHTML = emptyState(placeholderOf(options, "Ask a question about what you're reading."));
      return true;
    }
    var toEnd = !!(options && options.scrollToEnd);
    var top = window.scrollY;
    undrawn = list.slice();
    // The task that read the conversation's script draws nothing: reading it is long enough.
    drawingPending = true;
    await nextTask();
    if (drawing !== transcriptDrawing) return true;
    // The next starts the Markdown engine, whose first use on a fresh page is slow. The one after
    // draws the latest exchange ahead of its turn: what its answer first uses (a code language's
    // rules, say) is slow once, and the task that shows it lays the page out for the first time or
    // takes the page's old document away (kept only if nothing changed it meanwhile).
    markdownNodes(WARM_UP_TEXT, true);
    await nextTask();
    if (drawing !== transcriptDrawing) return true;
    var ahead = drawAhead(undrawn[undrawn.length - 1]);
    await nextTask();
    if (drawing !== transcriptDrawing) return true;
    drawingPending = false;
    emptyDoc();
    var pace = drawPace();
    var drew = await drawSections(function () { return undrawn.pop(); },
                                  function (sections, section) { sections.unshift(section); }, null,
                                  pace.budget, ahead);
    if (drawing !== transcriptDrawing) return true;
    var laidOut = laidOutHeight();
    pace.learn(drew, laidOut.ms);
    if (toEnd) window.scrollTo(0, laidOut.height);
    if (!undrawn.length) return true;
    var latest = doc().firstElementChild.id;
    undrawn.reverse();
    var worked = 0;
    while (undrawn.length) {
      await restAfter(worked);
      if (drawing !== transcriptDrawing) return true;
      var began = performance.now();
      // What is shown keeps its place on the screen while the earlier exchanges go in above it.
      var fromBottom = document.body.scrollHeight - window.scrollY;
      drew = await drawSections(function () { return undrawn.pop(); },
                                function (sections, section) { sections.push(section); }, shownSection(latest),
                                pace.budget);
      if (drawing !== transcriptDrawing) return true;
      laidOut = laidOutHeight();
      pace.learn(drew, laidOut.ms);
      window.scrollTo(0, laidOut.height - fromBottom);
      worked = performance.now() - began;
    }
    if (toEnd) scrollToEnd(); else window.scrollTo(0, top);
    return true;
  }

  async function updateExchange(exchange, options) {
    var atBottom = window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
    var ex = exchange || {};
    var id = sectionId(ex);
    var empty = doc().querySelector(":scope > .empty");
    if (empty) empty.remove();
    // One not drawn yet is drawn as it now is when its turn comes, a new one after the others.
    for (var i = 0; i < undrawn.length; i++) {
      if (sectionId(undrawn[i] || {}) === id) {
        undrawn[i] = ex;
        return true;
      }
    }
    if (drawingPending) {
      undrawn.push(ex);
      return true;
    }
    var section = shownSection(id);
    if (!section || !updateSection(section, ex)) {
      var fresh = exchangeElement(ex);
      if (section) section.replaceWith(fresh); else doc().appendChild(fresh);
      section = fresh;
    }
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

  // The address a click on el follows, or null: an anchor or an image map's area with an href,
  // or an SVG link, whose address may also be its xlink:href.
  function linkAddress(el) {
    if (el.namespaceURI === SVG_NS) {
      if (el.localName !== "a") return null;
      return el.hasAttribute("href") ? el.getAttribute("href") : el.getAttributeNS(XLINK_NS, "href");
    }
    if (el.namespaceURI !== XHTML || (el.localName !== "a" && el.localName !== "area")) return null;
    return el.getAttribute("href");
  }

  // The page jumps to an in-page link's target itself: the transcript's base would take the browser
  // to another document, and every answer numbers its footnotes from 1, so the target is looked up
  // only in the exchange that holds the link (in the whole document elsewhere).
  function jumpInPage(link, fragment) {
    var scope = link.parentElement;
    while (scope && !ownSections.has(scope)) scope = scope.parentElement;
    if (!scope) scope = doc();
    var names = [fragment];
    try { names.push(decodeURIComponent(fragment)); } catch (e) { /* only the text as it stands */ }
    for (var i = 0; i < names.length; i++) {
      var found = names[i] && scope.querySelector("#" + CSS.escape(names[i]));
      if (found) {
        found.scrollIntoView();
        return;
      }
    }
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
    var button = target.closest("button");
    if (button && heldImages.has(button)) {
      e.preventDefault();
      showHeldImage(button);
      return;
    }
    if (button && ownButtons.has(button)) {
      if (button.getAttribute("aria-disabled") === "true") return;
      post({ type: "exchangeAction", action: button.getAttribute("data-action"), id: button.getAttribute("data-id") });
      return;
    }
    // Every other link: the page follows an in-page one itself, any other goes to the host, so
    // that none navigates the page away.
    var link = target;
    var address = linkAddress(link);
    while (address === null && link.parentElement) {
      link = link.parentElement;
      address = linkAddress(link);
    }
    if (address === null) return;
    e.preventDefault();
    if (address.charAt(0) === "#") {
      jumpInPage(link, address.slice(1));
      return;
    }
    var url;
    try { url = new URL(address, document.baseURI).href; } catch (err) { return; }
    post({ type: "openURL", url: url });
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
