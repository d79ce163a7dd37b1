// The reader page: renders one chapter with its annotations, keeps the top verse and the selection
// reported to the host, and carries the selection toolbar, footnote pop-up and badges. The host
// drives it through window.reader; the page answers only by posting to the "reader" handler. The
// names and members of both directions are listed in reader-protocol.json.
(function () {
  "use strict";

  var RESIZE_DELAY = 80, SCROLL_DELAY = 120, SELECTION_DELAY = 150;
  var TOP_VERSE_FRACTION = 0.15;

  var content = document.getElementById("content");
  var popover = document.getElementById("popover");
  var selbar = null;

  var pendingScroll = null;  // {ref, flash}: a scroll put off while the view was too small
  var lastTopRef = null;
  var lastSelection = null;  // {refs, text} when the toolbar last opened; never cleared
  var resizeTimer = 0, scrollTimer = 0, selectionTimer = 0;
  var resizeAnchor = null;
  // The chapter's verse spans in document order, with their parsed keys beside them (book,
  // chapter, first and last verse), made once per render: range matching runs once per highlight
  // and note, and re-reading every data-ref each time would cost more than the rest of the render.
  var verses = [];
  var verseBooks = [], verseChapters = [], verseFirsts = [], verseLasts = [];
  var bookNumbers = new Map();  // each book of the chapter's spans -> its number in verseBooks
  // The spans applyAnnotations last coloured: clearing only these spares a fresh chapter hundreds
  // of class writes, each of which the browser must note for its next style pass.
  var coloured = [];

  function post(body) {
    try { window.webkit.messageHandlers.reader.postMessage(body); } catch (e) { /* no bridge */ }
  }

  window.addEventListener("error", function (e) {
    post({ type: "jsError", message: String(e.message), line: e.lineno || 0 });
  });

  function tooSmall() {
    return window.innerWidth < 200 || window.innerHeight < 120;
  }

  function escapeHtml(text) {
    return String(text).replace(/[&<>"]/g, function (c) {
      return c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&quot;";
    });
  }

  // ---- verse keys and range matching ----

  // A base-10 integer of digits only; NaN for anything else.
  function number(text) {
    if (!text.length) return NaN;
    var n = 0;
    for (var i = 0; i < text.length; i++) {
      var digit = text.charCodeAt(i) - 48;
      if (digit < 0 || digit > 9) return NaN;
      n = n * 10 + digit;
    }
    return n;
  }

  var MALFORMED = { book: null, chapter: NaN, verse: NaN };

  // "BOOK.C.V" -> {book, chapter, verse}; a malformed key gives NaN numbers, so every comparison
  // with it is false and it matches nothing.
  function parseKey(key) {
    if (typeof key !== "string") return MALFORMED;
    var a = key.indexOf("."), b = a < 0 ? -1 : key.indexOf(".", a + 1);
    if (b < 0 || key.indexOf(".", b + 1) >= 0) return MALFORMED;
    return { book: key.slice(0, a), chapter: number(key.slice(a + 1, b)), verse: number(key.slice(b + 1)) };
  }

  function indexVerses() {
    var spans = content.querySelectorAll("span.v");
    var n = spans.length;
    verses = new Array(n);
    verseBooks = new Array(n);
    verseChapters = new Array(n);
    verseFirsts = new Array(n);
    verseLasts = new Array(n);
    bookNumbers = new Map();
    coloured = [];
    for (var i = 0; i < n; i++) {
      var el = spans[i];
      var key = parseKey(el.getAttribute("data-ref"));
      var end = el.getAttribute("data-end");
      var book = bookNumbers.get(key.book);
      if (book === undefined) bookNumbers.set(key.book, book = bookNumbers.size);
      verses[i] = el;
      verseBooks[i] = book;
      verseChapters[i] = key.chapter;
      verseFirsts[i] = key.verse;
      verseLasts[i] = end === null ? key.verse : number(end);
    }
  }

  // The verse spans overlapping [start, end], in document order: a span's last verse is at or
  // after the start and its first at or before the end.
  function matching(start, end) {
    var s = parseKey(start);
    var e = end == null ? s : parseKey(end);
    var found = [];
    var book = s.book === null ? undefined : bookNumbers.get(s.book);
    if (book === undefined) return found;
    var sc = s.chapter, sv = s.verse, ec = e.chapter, ev = e.verse;
    for (var i = 0; i < verses.length; i++) {
      var c = verseChapters[i];
      if (verseBooks[i] === book && (c > sc || (c === sc && verseLasts[i] >= sv)) &&
          (ec > c || (ec === c && ev >= verseFirsts[i]))) {
        found.push(verses[i]);
      }
    }
    return found;
  }

  // ---- scrolling and the top verse ----

  function scrollToVerse(ref, flash) {
    return goToVerse(ref, flash, false);
  }

  // fresh: the chapter was written by this task and has never been styled, so its spans carry no
  // flash to restart; the flash then joins the one style pass the scroll needs anyway.
  function goToVerse(ref, flash, fresh) {
    if (tooSmall()) {
      pendingScroll = { ref: ref, flash: !!flash };
      return false;
    }
    if (typeof ref !== "string") return false;
    var spans = matching(ref, ref);
    if (flash && fresh) spans.forEach(function (el) { el.classList.add("flash"); });
    var target = null;
    var numbers = content.querySelectorAll("sup.vn");
    for (var i = 0; i < numbers.length; i++) {
      // A hidden verse number has no box to scroll to; the verse text then serves.
      if (numbers[i].getAttribute("data-ref") === ref && numbers[i].getClientRects().length) {
        target = numbers[i];
        break;
      }
    }
    if (!target) target = spans[0];
    if (!target) return false;
    var y = target.getBoundingClientRect().top + window.scrollY - window.innerHeight / 3;
    window.scrollTo(0, Math.max(0, y));
    if (flash && !fresh) {
      // One layout read between taking the class away and putting it back restarts the animation
      // on every span, whether or not it was flashing already.
      spans.forEach(function (el) { el.classList.remove("flash"); });
      void target.offsetWidth;
      spans.forEach(function (el) { el.classList.add("flash"); });
    }
    return true;
  }

  function topVerseRef() {
    var line = window.innerHeight * TOP_VERSE_FRACTION;
    for (var i = 0; i < verses.length; i++) {
      if (verses[i].getBoundingClientRect().bottom > line) {
        return verses[i].getAttribute("data-ref");
      }
    }
    return null;
  }

  function reportTopVerse() {
    var ref = topVerseRef();
    if (ref !== null && ref !== lastTopRef) {
      lastTopRef = ref;
      post({ type: "topVerse", ref: ref });
    }
  }

  // ---- rendering ----

  function element(tag, className, text) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (text != null) el.textContent = text;
    return el;
  }

  function storyNote(passages) {
    var note = element("div", "story-note", "Retold, abridged edition. Covers ");
    passages.forEach(function (p, i) {
      if (i > 0) note.appendChild(document.createTextNode(", "));
      var link = element("a", "passage", p.label);
      link.href = "#";
      link.setAttribute("data-ref", p.ref);
      note.appendChild(link);
    });
    note.appendChild(document.createTextNode(" — click a passage to read it in full in your Bible."));
    return note;
  }

  function chapterHead(payload) {
    var head = element("header", "chapter-head");
    head.appendChild(element("h1", null, payload.title == null ? "" : String(payload.title)));
    if (payload.subtitle) head.appendChild(element("div", "sub", String(payload.subtitle)));
    if (Array.isArray(payload.passages) && payload.passages.length) {
      head.appendChild(storyNote(payload.passages));
    }
    var badges = element("div", "badges");
    var study = element("span");
    study.id = "study-badge";
    var retelling = element("span");
    retelling.id = "retelling-badge";
    badges.appendChild(study);
    badges.appendChild(retelling);
    head.appendChild(badges);
    return head;
  }

  function renderChapter(payload) {
    var started = performance.now();
    payload = payload || {};
    closePopover();
    content.classList.remove("empty");
    content.textContent = "";
    content.appendChild(chapterHead(payload));
    // The stored chapter HTML is the import's own output (it writes only its fixed elements, with
    // every text escaped); the page's CSP refuses inline script should anything slip through.
    content.insertAdjacentHTML("beforeend", typeof payload.html === "string" ? payload.html : "");
    var margin = element("div");
    margin.id = "margin-notes";
    content.appendChild(margin);
    indexVerses();
    setStudies(payload.studies || []);
    setRetellings(payload.retellings || []);
    applyAnnotations(payload.annotations || { highlights: [], notes: [] });
    lastTopRef = null;
    pendingScroll = null;
    if (payload.scrollTo != null) {
      if (tooSmall()) pendingScroll = { ref: payload.scrollTo, flash: !!payload.flash };
      // A verse the chapter lacks starts it at the top, not where the last chapter was left.
      else if (!goToVerse(payload.scrollTo, !!payload.flash, true)) window.scrollTo(0, 0);
    } else {
      window.scrollTo(0, 0);
    }
    requestAnimationFrame(reportTopVerse);
    return performance.now() - started;
  }

  function showMessage(text) {
    content.classList.add("empty");
    content.textContent = text == null ? "" : String(text);
    verses = [];
    coloured = [];
  }

  // ---- annotations ----

  var noteMarker = null;  // the marker every note's is cloned from

  function newNoteMarker(id) {
    if (!noteMarker) {
      noteMarker = element("span", "note-marker", "✎");
      noteMarker.title = "Open note";
      noteMarker.setAttribute("role", "button");
      noteMarker.setAttribute("aria-label", "Note");
    }
    var marker = noteMarker.cloneNode(true);
    marker.setAttribute("data-note-id", id);
    return marker;
  }

  function applyAnnotations(a) {
    a = a || {};
    var margin = document.getElementById("margin-notes");
    var i, j, spans;
    for (i = 0; i < coloured.length; i++) {
      coloured[i].classList.remove("hl-yellow", "hl-green", "hl-blue", "hl-pink", "hl-purple");
    }
    coloured = [];
    content.querySelectorAll(".note-marker").forEach(function (m) { m.remove(); });
    if (margin) {
      margin.textContent = "";
      margin.classList.remove("margin-annotations");
    }
    var missing = [];
    var highlights = Array.isArray(a.highlights) ? a.highlights : [];
    for (i = 0; i < highlights.length; i++) {
      var h = highlights[i];
      spans = matching(h.start, h.end);
      if (!spans.length) missing.push(h.label || h.start);
      var name = "hl-" + h.color;
      for (j = 0; j < spans.length; j++) {
        spans[j].classList.add(name);
        coloured.push(spans[j]);
      }
    }
    var notes = Array.isArray(a.notes) ? a.notes : [];
    for (i = 0; i < notes.length; i++) {
      var n = notes[i];
      spans = matching(n.start, n.end);
      if (!spans.length) {
        missing.push((n.label || n.start) + " (note)");
        continue;
      }
      var last = spans[spans.length - 1];
      last.parentNode.insertBefore(newNoteMarker(n.id), last.nextSibling);
    }
    if (missing.length && margin) {
      margin.classList.add("margin-annotations");
      margin.textContent = "Annotations not in this version: " + missing.join(", ");
    }
  }

  // ---- badges ----

  // One badge: a button and its menu in the holder. With a single item and onlyOne set, the
  // button acts at once instead of opening the menu.
  function fillBadge(holder, label, ariaLabel, items, itemText, choose, onlyOne) {
    var button = element("button", "study-badge", label);
    button.type = "button";
    button.setAttribute("aria-label", ariaLabel);
    var menu = element("div", "study-menu");
    items.forEach(function (item) {
      // Titles may come from the assistant: text only, never markup.
      var entry = element("button", null, itemText(item));
      entry.type = "button";
      entry.addEventListener("click", function () {
        menu.classList.remove("open");
        choose(item);
      });
      menu.appendChild(entry);
    });
    button.addEventListener("click", function () {
      if (onlyOne && items.length === 1) choose(items[0]);
      else menu.classList.toggle("open");
    });
    holder.appendChild(button);
    holder.appendChild(menu);
  }

  function badgeHolder(id) {
    var holder = document.getElementById(id);
    if (!holder) return null;
    holder.textContent = "";
    if (!holder.__cvClicks) {
      // Clicks inside a badge never reach the document, which closes open menus.
      holder.addEventListener("click", function (e) { e.stopPropagation(); });
      holder.__cvClicks = true;
    }
    return holder;
  }

  function setStudies(list) {
    var holder = badgeHolder("study-badge");
    if (!holder || !Array.isArray(list) || !list.length) return;
    var n = list.length;
    fillBadge(holder, "📘 " + n + (n === 1 ? " Study" : " Studies"), n + " Studies for this chapter",
              list, function (s) { return String(s.title); },
              function (s) { post({ type: "openStudy", id: s.id }); }, false);
  }

  function setRetellings(list) {
    var holder = badgeHolder("retelling-badge");
    if (!holder || !Array.isArray(list) || !list.length) return;
    var n = list.length;
    var label = "📖 Also told in " + (n === 1 ? list[0].abbrev + ": " + list[0].title : n + " stories");
    fillBadge(holder, label, "Also told in " + n + " retold " + (n === 1 ? "story" : "stories"),
              list, function (r) { return r.abbrev + " — " + r.title; },
              function (r) { post({ type: "openRetelling", versionId: r.versionId, idx: r.idx }); },
              true);
  }

  function closeMenus() {
    content.querySelectorAll(".study-menu.open").forEach(function (m) { m.classList.remove("open"); });
  }

  // ---- footnote pop-up ----

  function closePopover() {
    popover.classList.remove("open");
  }

  function openPopover(marker) {
    popover.textContent = marker.getAttribute("data-note") || "";
    popover.style.width = "";
    popover.classList.add("open");
    var width = Math.min(popover.getBoundingClientRect().width, window.innerWidth - 24);
    var box = marker.getBoundingClientRect();
    var left = box.left + window.scrollX - width / 2;
    left = Math.max(12, Math.min(left, window.innerWidth - width - 12));
    popover.style.width = width + "px";
    popover.style.left = left + "px";
    popover.style.top = box.bottom + window.scrollY + 6 + "px";
  }

  document.addEventListener("click", function (e) {
    var t = e.target instanceof Element ? e.target : e.target.parentElement;
    if (!t) return;
    var fn = t.closest("span.fn");
    closeMenus();
    if (fn) {
      openPopover(fn);
      e.stopPropagation();
      return;
    }
    var passage = t.closest("a.passage");
    if (passage) {
      e.preventDefault();
      post({ type: "openPassage", ref: passage.getAttribute("data-ref") });
    }
    var marker = t.closest(".note-marker");
    if (marker) post({ type: "openNote", id: marker.getAttribute("data-note-id") });
    if (!t.closest("#popover")) closePopover();
  });

  document.addEventListener("keydown", function (e) {
    if (e.key === "Escape") {
      closePopover();
      return;
    }
    var t = e.target;
    if ((e.key === "Enter" || e.key === " ") && t instanceof Element && t.classList.contains("fn")) {
      e.preventDefault();
      openPopover(t);
    }
  });

  // ---- selection and its toolbar ----

  function selectedVerses() {
    var sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return [];
    var range = sel.getRangeAt(0);
    var refs = [];
    var seen = {};
    for (var i = 0; i < verses.length; i++) {
      var el = verses[i];
      if (!range.intersectsNode(el)) continue;
      var ref = el.getAttribute("data-ref");
      if (!seen[ref]) {
        seen[ref] = true;
        refs.push(ref);
      }
    }
    return refs;
  }

  function selectionText() {
    var sel = window.getSelection();
    return sel ? sel.toString() : "";
  }

  function hasSelection() {
    var sel = window.getSelection();
    return !!sel && sel.rangeCount > 0 && !sel.isCollapsed;
  }

  function closeToolbar() {
    selbar.classList.remove("open");
  }

  function openToolbar(rect) {
    selbar.classList.add("open");
    var w = selbar.offsetWidth, h = selbar.offsetHeight;
    var sx = window.scrollX, sy = window.scrollY;
    var left = rect.x + rect.width / 2 - w / 2 + sx;
    left = Math.max(8 + sx, Math.min(left, sx + window.innerWidth - w - 8));
    if (window.innerWidth < w + 16) left = 8 + sx;
    var top = rect.y - h - 8 < 0 ? rect.y + rect.height + sy + 8 : rect.y + sy - h - 8;
    selbar.style.left = left + "px";
    selbar.style.top = top + "px";
  }

  function onSelectionSettled() {
    selectionTimer = 0;
    var refs = selectedVerses();
    var text = selectionText();
    var sel = window.getSelection();
    var rect = null;
    if (refs.length && sel && sel.rangeCount) {
      var box = sel.getRangeAt(0).getBoundingClientRect();
      rect = { x: box.x, y: box.y, width: box.width, height: box.height };
      lastSelection = { refs: refs, text: text };
      openToolbar(rect);
    } else if (!selbar.matches(":hover")) {
      closeToolbar();
    }
    post({ type: "selection", refs: refs, text: text, rect: rect });
  }

  document.addEventListener("selectionchange", function () {
    clearTimeout(selectionTimer);
    selectionTimer = setTimeout(onSelectionSettled, SELECTION_DELAY);
  });

  var TOOLBAR = [
    ["swatch hl-yellow", "highlight", "yellow", "Highlight yellow", "", true],
    ["swatch hl-green", "highlight", "green", "Highlight green", "", true],
    ["swatch hl-blue", "highlight", "blue", "Highlight blue", "", true],
    ["swatch hl-pink", "highlight", "pink", "Highlight pink", "", true],
    ["swatch hl-purple", "highlight", "purple", "Highlight purple", "", true],
    ["", "clear", null, "Remove highlight", "⌫", true],
    null,
    ["", "note", null, "Add note", "Note"],
    ["", "copy", null, "Copy", "Copy"],
    ["", "copyRef", null, "Copy with reference (⇧⌘C)", "Copy + Ref"],
    ["", "ask", null, "Ask AI about this", "Ask AI"],
    ["", "favorite", null, "Favorite this chapter", "☆", "Favorite chapter"],
  ];

  function buildToolbar() {
    var bar = element("div");
    bar.id = "selbar";
    bar.setAttribute("role", "toolbar");
    bar.setAttribute("aria-label", "Selection actions");
    TOOLBAR.forEach(function (b) {
      if (!b) {
        bar.appendChild(element("span", "sep"));
        return;
      }
      var button = element("button", b[0] || null, b[4] || null);
      button.type = "button";
      button.setAttribute("data-act", b[1]);
      if (b[2]) button.setAttribute("data-color", b[2]);
      button.title = b[3];
      if (b[5]) button.setAttribute("aria-label", b[5] === true ? b[3] : b[5]);
      bar.appendChild(button);
    });
    // Keeps the text selection alive through the click.
    bar.addEventListener("mousedown", function (e) { e.preventDefault(); });
    bar.addEventListener("click", function (e) {
      var button = e.target instanceof Element ? e.target.closest("button[data-act]") : null;
      if (!button) return;
      var refs = selectedVerses();
      var text = selectionText();
      if (!refs.length && lastSelection) {
        refs = lastSelection.refs;
        text = lastSelection.text;
      }
      if (!refs.length) {
        closeToolbar();
        return;
      }
      var action = button.getAttribute("data-act");
      post({ type: "selectionAction", action: action, color: button.getAttribute("data-color"),
             refs: refs, text: text });
      if (action !== "copy" && action !== "copyRef") {
        window.getSelection().removeAllRanges();
        closeToolbar();
      }
    });
    document.body.appendChild(bar);
    return bar;
  }

  // ---- scroll, resize and settings ----

  window.addEventListener("scroll", function () {
    closePopover();
    if (!hasSelection()) closeToolbar();
    clearTimeout(scrollTimer);
    scrollTimer = setTimeout(reportTopVerse, SCROLL_DELAY);
  }, { passive: true });

  window.addEventListener("resize", function () {
    if (!resizeTimer && !tooSmall() && resizeAnchor === null) resizeAnchor = lastTopRef;
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      resizeTimer = 0;
      if (tooSmall()) return;  // the anchor waits for the next burst
      if (pendingScroll) {
        var p = pendingScroll;
        pendingScroll = null;
        scrollToVerse(p.ref, p.flash);
      } else if (resizeAnchor !== null) {
        scrollToVerse(resizeAnchor, false);
      }
      resizeAnchor = null;
    }, RESIZE_DELAY);
  });

  function applySettings(s) {
    s = s || {};
    // While the pane is hidden nothing is in view to keep, and a scroll put off by a render
    // must survive a change of settings.
    var anchor = tooSmall() ? null : topVerseRef();
    var root = document.documentElement;
    root.setAttribute("data-theme", s.theme || "light");
    var style = root.style;
    if (s.font != null) style.setProperty("--font", s.font);
    if (s.size != null) style.setProperty("--size", s.size + "px");
    if (s.line != null) style.setProperty("--line", String(s.line));
    if (s.para != null) style.setProperty("--para", s.para + "em");
    if (s.width != null) style.setProperty("--width", s.width + "em");
    if (s.margin != null) style.setProperty("--margin", s.margin + "px");
    style.setProperty("--align", s.justify ? "justify" : "left");
    var body = document.body.classList;
    body.toggle("hide-verse-numbers", s.verseNumbers === false);
    body.toggle("hide-headings", s.headings === false);
    body.toggle("hide-footnotes", s.footnotes === false);
    body.toggle("red-letters", s.redLetters === true);
    body.toggle("show-note-markers", s.noteMarkers === true);
    if (anchor !== null) scrollToVerse(anchor, false);
  }

  selbar = buildToolbar();
  window.reader = {
    renderChapter: renderChapter,
    applySettings: applySettings,
    applyAnnotations: applyAnnotations,
    setStudies: setStudies,
    showMessage: showMessage,
    scrollToVerse: scrollToVerse,
    topVerseRef: topVerseRef,
    selectedVerses: selectedVerses,
  };
  post({ type: "ready" });
})();
