// The reader page in headless chromium, driven as the reader view drives it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { chapterHtml, genesis1, payload } from "./chapters.mjs";
import { PROTOCOL, settings, sleep, until, withReader } from "./reader_page.mjs";

const long = (n) => `Words of the verse numbered ${n}, long enough to fill a line of the page and then some more.`;

// John 3 as a test chapter: verses 5-6 stored as one range span, verse 16 in three runs (words of
// Jesus and a footnote between), a heading before verse 22, enough text to scroll.
function john3(extra = {}) {
  const verses = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => [from + i, long(from + i)]);
  const html = chapterHtml("JHN", 3, [
    { kind: "p", verses: [...verses(1, 4), [5, "Jesus answered and said unto him, of water and of the Spirit.", 6]] },
    { kind: "p", verses: [...verses(7, 15),
      [16, ["For God so loved the world,", { note: "Or, only begotten", label: "a" },
            { span: "wj", text: "that he gave his only begotten Son" }]], ...verses(17, 21)] },
    { heading: "John the Baptist" },
    { kind: "p", verses: verses(22, 36) },
  ]);
  return payload("JHN", 3, "John 3", html, extra);
}

const spanRefs = (r, selector) => r.eval((s) => [...document.querySelectorAll(s)].map((e) => e.dataset.ref), selector);
const posted = (r, type) => r.posts(type).map(({ type: _, ...rest }) => rest);

test("the page installs exactly the functions of the protocol table and starts empty with its toolbar", async () => {
  await withReader(async (r) => {
    const state = await r.eval(() => ({
      functions: Object.keys(window.reader).sort(),
      content: [document.querySelector("#content").className, document.querySelector("#content").textContent],
      theme: document.documentElement.dataset.theme,
      toolbar: [...document.querySelectorAll("#selbar > *")].map((b) =>
        [b.tagName, b.className, b.dataset.act ?? null, b.dataset.color ?? null, b.title, b.getAttribute("aria-label"), b.textContent]),
      role: document.querySelector("#selbar").getAttribute("role"),
    }));
    assert.deepEqual(state.functions, Object.keys(PROTOCOL.functions).sort());
    assert.deepEqual(state.content, ["empty", "No Bible open"]);
    assert.equal(state.theme, "light");
    assert.equal(state.role, "toolbar");
    const swatch = (c) => ["BUTTON", `swatch hl-${c}`, "highlight", c, `Highlight ${c}`, `Highlight ${c}`, ""];
    assert.deepEqual(state.toolbar, [
      swatch("yellow"), swatch("green"), swatch("blue"), swatch("pink"), swatch("purple"),
      ["BUTTON", "", "clear", null, "Remove highlight", "Remove highlight", "⌫"],
      ["SPAN", "sep", null, null, "", null, ""],
      ["BUTTON", "", "note", null, "Add note", null, "Note"],
      ["BUTTON", "", "copy", null, "Copy", null, "Copy"],
      // The asset server turns the key glyphs into the Windows shortcut.
      ["BUTTON", "", "copyRef", null, "Copy with reference (Ctrl+Shift+C)", null, "Copy + Ref"],
      ["BUTTON", "", "ask", null, "Ask AI about this", null, "Ask AI"],
      ["BUTTON", "", "favorite", null, "Favorite this chapter", "Favorite chapter", "☆"],
    ]);
    assert.deepEqual(r.posts(), [{ type: "ready" }]);
  });
});

test("renderChapter writes the header escaped, the chapter HTML unchanged and the margin block", async () => {
  await withReader(async (r) => {
    const cases = [
      { title: 'Tom & "Jerry" <b>1</b>', subtitle: "", passages: undefined,
        head: '<h1>Tom &amp; "Jerry" &lt;b&gt;1&lt;/b&gt;</h1>' },
      { title: "Psalms 23", subtitle: "A <Psalm> of David", passages: [],
        head: '<h1>Psalms 23</h1><div class="sub">A &lt;Psalm&gt; of David</div>' },
      { title: "The Flood", subtitle: "", passages: [{ ref: "GEN.6.1", label: "Genesis 6" }, { ref: "GEN.7.1", label: "Genesis 7 & 8" }],
        head: '<h1>The Flood</h1><div class="story-note">Retold, abridged edition. Covers ' +
              '<a class="passage" href="#" data-ref="GEN.6.1">Genesis 6</a>, <a class="passage" href="#" data-ref="GEN.7.1">Genesis 7 &amp; 8</a>' +
              " — click a passage to read it in full in your Bible.</div>" },
    ];
    const html = john3().html;
    for (const c of cases) {
      const p = payload("JHN", 3, c.title, html, { subtitle: c.subtitle });
      if (c.passages) p.passages = c.passages;
      const took = await r.call("renderChapter", p);
      assert.equal(typeof took, "number");
      const dom = await r.eval(() => {
        const content = document.querySelector("#content");
        const head = content.querySelector("header.chapter-head");
        const badges = head.querySelector(".badges");
        const inner = head.innerHTML.replace(badges.outerHTML, "");
        return {
          empty: content.classList.contains("empty"),
          first: content.firstElementChild === head, inner, badges: badges.innerHTML,
          last: content.lastElementChild.outerHTML,
          chapter: [...content.children].slice(1, -1).map((e) => e.outerHTML).join(""),
        };
      });
      assert.equal(dom.empty, false);
      assert.ok(dom.first);
      assert.equal(dom.inner, c.head);
      assert.equal(dom.badges, '<span id="study-badge"></span><span id="retelling-badge"></span>');
      assert.equal(dom.chapter, html);
      assert.equal(dom.last, '<div id="margin-notes"></div>');
    }
    await r.page.click("a.passage >> nth=1");
    assert.deepEqual(posted(r, "openPassage"), [{ ref: "GEN.7.1" }]);
    assert.equal(await r.eval(() => location.hash), "");
  });
});

test("highlights mark the spans their ranges overlap; what matches nothing is listed under the chapter", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3());
    const cases = [
      // [highlight, verse spans marked]
      [{ start: "JHN.3.6", end: "JHN.3.6" }, ["JHN.3.5"]],  // inside the 5-6 range span
      [{ start: "JHN.3.16", end: "JHN.3.17" }, ["JHN.3.16", "JHN.3.16", "JHN.3.17"]],
      [{ start: "JHN.2.20", end: "JHN.3.2" }, ["JHN.3.1", "JHN.3.2"]],  // begins in the chapter before
      [{ start: "JHN.3.36", end: "JHN.4.3" }, ["JHN.3.36"]],
      [{ start: "JHN.3.4" }, ["JHN.3.4"]],  // no end: the start verse alone
      [{ start: "ROM.3.16", end: "ROM.3.16" }, []],  // another book
      [{ start: "JHN.3.x", end: "JHN.3.9" }, []],  // a malformed key matches nothing
    ];
    for (const [range, marked] of cases) {
      // Through the raw call: the malformed key is outside the table on purpose.
      await r.callUnchecked("applyAnnotations", { highlights: [{ id: "h", color: "green", end: range.start, ...range }], notes: [] });
      assert.deepEqual(await spanRefs(r, "span.v.hl-green"), marked, JSON.stringify(range));
    }

    // Unchecked: "teal" is outside the table on purpose.
    await r.callUnchecked("applyAnnotations", {
      highlights: [
        { id: "1", start: "JHN.3.3", end: "JHN.3.3", color: "yellow", label: "John 3:3" },
        { id: "2", start: "JHN.3.3", end: "JHN.3.3", color: "purple" },
        { id: "3", start: "JHN.3.9", end: "JHN.3.9", color: "teal" },
        { id: "4", start: "ROM.8.28", end: "ROM.8.28", color: "blue", label: "Romans 8:28" },
        { id: "5", start: "ACT.2.1", end: "ACT.2.4", color: "pink" },
      ],
      notes: [{ id: "n1", start: "JHN.4.1", end: "JHN.4.2", label: "John 4:1–2" }, { id: "n2", start: "LUK.1.1", end: "LUK.1.1" }],
    });
    const state = await r.eval(() => {
      const v3 = document.querySelector('span.v[data-ref="JHN.3.3"]');
      const margin = document.querySelector("#margin-notes");
      return {
        v3: [...v3.classList], v9: [...document.querySelector('span.v[data-ref="JHN.3.9"]').classList],
        v3bg: getComputedStyle(v3).backgroundColor,
        purple: getComputedStyle(document.documentElement).getPropertyValue("--hl-purple").trim(),
        margin: [margin.className, margin.textContent],
      };
    });
    assert.deepEqual(state.v3, ["v", "hl-yellow", "hl-purple"]);
    assert.equal(state.v3bg.replace(/ /g, ""), state.purple.replace(/ /g, ""));  // purple wins over yellow
    assert.deepEqual(state.v9, ["v", "hl-teal"]);  // an unknown colour is no missing annotation
    assert.deepEqual(state.margin, ["margin-annotations",
      "Annotations not in this version: Romans 8:28, ACT.2.1, John 4:1–2 (note), LUK.1.1 (note)"]);

    await r.call("applyAnnotations", {});
    assert.deepEqual(await r.eval(() => {
      const m = document.querySelector("#margin-notes");
      return [m.className, m.textContent, m.getBoundingClientRect().height,
        document.querySelectorAll("#content :is(.hl-yellow, .hl-green, .hl-blue, .hl-pink, .hl-purple)").length];
    }), ["", "", 0, 0]);
  });
});

test("a note gets one marker after the last span of its range, which opens the note", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3({ annotations: { highlights: [], notes: [
      { id: "n-16", start: "JHN.3.16", end: "JHN.3.18", label: "John 3:16–18" },
      { id: "n-5", start: "JHN.3.6", end: "JHN.3.6" }] } }));
    await r.call("applySettings", settings());
    const markers = await r.eval(() => [...document.querySelectorAll(".note-marker")].map((m) => ({
      before: m.previousSibling.dataset.ref,
      id: m.dataset.noteId, text: m.textContent, title: m.title, role: m.getAttribute("role"),
      label: m.getAttribute("aria-label"), shown: getComputedStyle(m).display,
    })));
    assert.deepEqual(markers, [
      { before: "JHN.3.5", id: "n-5", text: "✎", title: "Open note", role: "button", label: "Note", shown: "inline" },
      { before: "JHN.3.18", id: "n-16", text: "✎", title: "Open note", role: "button", label: "Note", shown: "inline" },
    ]);
    await r.page.click('.note-marker[data-note-id="n-16"]');
    assert.deepEqual(posted(r, "openNote"), [{ id: "n-16" }]);

    await r.call("applySettings", settings({ noteMarkers: false }));
    assert.equal(await r.eval(() => getComputedStyle(document.querySelector(".note-marker")).display), "none");
    await r.call("applyAnnotations", { highlights: [], notes: [] });
    assert.equal(await r.eval(() => document.querySelectorAll(".note-marker").length), 0);
  });
});

// Where the verse's scroll target sits in the viewport, and which spans flash.
const scrollState = (r, ref) => r.eval((ref) => {
  const vn = document.querySelector(`sup.vn[data-ref="${ref}"]`);
  const shown = vn && vn.getClientRects().length ? vn : document.querySelector(`span.v[data-ref="${ref}"]`);
  return { top: shown?.getBoundingClientRect().top, third: innerHeight / 3, scrollY,
    flashing: [...document.querySelectorAll("span.v.flash")].map((e) => e.dataset.ref) };
}, ref);

test("scrolling to a verse puts it one third down the view and flashes every span of it", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3({ scrollTo: "JHN.3.16", flash: true }));
    let s = await scrollState(r, "JHN.3.16");
    assert.ok(Math.abs(s.top - s.third) < 1, JSON.stringify(s));
    assert.deepEqual(s.flashing, ["JHN.3.16", "JHN.3.16"]);
    assert.equal(await r.eval(() => getComputedStyle(document.querySelector("span.v.flash")).animationName), "flash");
    // Flashing the verse again restarts its animation.
    await sleep(400);
    await r.call("scrollToVerse", "JHN.3.16", true);
    const times = await r.eval(() => [...document.querySelectorAll('span.v[data-ref="JHN.3.16"]')]
      .map((e) => e.getAnimations()[0]?.currentTime ?? null));
    assert.ok(times.every((t) => t !== null && t < 300), JSON.stringify(times));

    // Verse 6 lives in the 5-6 span and has no verse number of its own.
    assert.equal(await r.call("scrollToVerse", "JHN.3.6", true), true);
    s = await scrollState(r, "JHN.3.5");
    assert.deepEqual(s.flashing, ["JHN.3.5", "JHN.3.16", "JHN.3.16"]);

    // With verse numbers hidden the verse text is the target, not the top of the page.
    await r.call("applySettings", settings({ verseNumbers: false }));
    assert.equal(await r.call("scrollToVerse", "JHN.3.30", false), true);
    s = await scrollState(r, "JHN.3.30");
    assert.ok(s.scrollY > 0 && Math.abs(s.top - s.third) < 1, JSON.stringify(s));

    assert.equal(await r.call("scrollToVerse", "JHN.4.1", false), false);
    // A new chapter starts at the top without a verse to go to, or with one it lacks.
    for (const scrollTo of [null, "JHN.4.1"]) {
      await r.call("scrollToVerse", "JHN.3.30", false);
      await r.call("renderChapter", john3({ scrollTo }));
      assert.equal(await r.eval(() => scrollY), 0, String(scrollTo));
    }
  });
});

test("a chapter rendered while the pane is hidden scrolls to its verse once the pane is shown", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3({ scrollTo: "JHN.3.22", flash: true }));
    assert.equal(await r.eval(() => scrollY), 0);
    // Settings arriving meanwhile keep the scroll the render asked for.
    await r.call("applySettings", settings({ theme: "dark" }));
    await r.page.setViewportSize({ width: 900, height: 100 });  // still too small
    await sleep(150);
    assert.equal(await r.eval(() => scrollY), 0);
    await r.page.setViewportSize({ width: 900, height: 700 });
    await until(async () => (await r.eval(() => scrollY)) > 0, "the put-off scroll");
    const s = await scrollState(r, "JHN.3.22");
    assert.ok(Math.abs(s.top - s.third) < 1, JSON.stringify(s));
    assert.deepEqual(s.flashing, ["JHN.3.22"]);

    // Without a verse to go to, nothing waits for the pane.
    await r.page.setViewportSize({ width: 150, height: 80 });
    await r.call("renderChapter", john3());
    await r.page.setViewportSize({ width: 900, height: 700 });
    await sleep(200);
    assert.equal(await r.eval(() => scrollY), 0);
  }, { viewport: { width: 150, height: 80 } });
});

test("the top verse is reported after a render and after scrolling, only when it changed", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3());
    await until(() => r.posts("topVerse").length === 1, "the first report");
    assert.deepEqual(posted(r, "topVerse"), [{ ref: "JHN.3.1" }]);

    // One burst, within one task so a busy machine cannot split it: only the verse where
    // scrolling stopped is reported.
    await r.eval(() => {
      for (const ref of ["JHN.3.10", "JHN.3.12"]) {
        const el = document.querySelector(`span.v[data-ref="${ref}"]`);
        scrollBy(0, el.getBoundingClientRect().bottom - innerHeight * 0.15 - 2);
      }
    });
    await until(() => r.posts("topVerse").length === 2, "the report after scrolling");
    await r.eval(() => scrollBy(0, -1));  // still the same verse
    await sleep(250);
    assert.deepEqual(posted(r, "topVerse"), [{ ref: "JHN.3.1" }, { ref: "JHN.3.12" }]);
    assert.equal(await r.call("topVerseRef"), "JHN.3.12");

    // A new render reports again, even the verse reported last.
    await r.call("renderChapter", john3({ scrollTo: "JHN.3.12" }));
    await until(() => r.posts("topVerse").length === 3, "the report after the second render");
    assert.equal(await r.call("topVerseRef"), posted(r, "topVerse")[2].ref);
  });
});

// Selects from (selector, offset into its first text) to (selector, offset).
const select = (r, from, to) => r.eval(([from, to]) => {
  const node = ([s, i]) => [document.querySelector(s).firstChild, i];
  getSelection().setBaseAndExtent(...node(from), ...node(to));
}, [from, to]);
const toolbarOpen = (r) => r.eval(() => document.querySelector("#selbar").classList.contains("open"));

test("a selection reports the verses it reaches with its box, and opens the toolbar only over verses", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3());
    const v = (n) => `span.v[data-ref="JHN.3.${n}"]`;
    const cases = [
      // [from, to, refs]
      [[v(7), 2], [v(7), 12], ["JHN.3.7"]],
      [["h1", 2], [v(2), 5], ["JHN.3.1", "JHN.3.2"]],
      [[v(15), 5], [v(17), 5], ["JHN.3.15", "JHN.3.16", "JHN.3.17"]],
      [["h1", 0], ["h1", 4], []],
    ];
    for (const [from, to, refs] of cases) {
      r.clear();
      await select(r, from, to);
      await until(() => r.posts("selection").length === 1, "the selection message");
      const [message] = posted(r, "selection");
      const expected = await r.eval(() => {
        const b = getSelection().getRangeAt(0).getBoundingClientRect();
        return { text: getSelection().toString(), box: { x: b.x, y: b.y, width: b.width, height: b.height } };
      });
      assert.deepEqual(message, { refs, text: expected.text, rect: refs.length ? expected.box : null });
      assert.deepEqual(await r.call("selectedVerses"), refs);
      assert.equal(await toolbarOpen(r), refs.length > 0);
    }

    // The toolbar sits centred 8 px above the selection (kept 8 px inside the view), or below it
    // when there is no room above.
    for (const target of [v(22), v(1)]) {
      await r.eval((s) => document.querySelector(s).scrollIntoView({ block: s.endsWith('1"]') ? "start" : "center" }), target);
      await sleep(200);
      r.clear();
      await select(r, [target, 0], [target, 20]);
      await until(() => r.posts("selection").length === 1, "the selection message");
      const g = await r.eval(() => {
        const bar = document.querySelector("#selbar").getBoundingClientRect();
        const sel = getSelection().getRangeAt(0).getBoundingClientRect();
        return { bar: { left: bar.left, top: bar.top, bottom: bar.bottom, width: bar.width, height: bar.height },
          sel: { top: sel.top, bottom: sel.bottom, centre: sel.left + sel.width / 2 }, view: innerWidth };
      });
      const left = Math.max(8, Math.min(g.sel.centre - g.bar.width / 2, g.view - g.bar.width - 8));
      assert.ok(Math.abs(g.bar.left - left) < 1, JSON.stringify(g));
      if (g.sel.top - g.bar.height - 8 < 0) assert.ok(Math.abs(g.bar.top - (g.sel.bottom + 8)) < 1, JSON.stringify(g));
      else assert.ok(Math.abs(g.bar.bottom - (g.sel.top - 8)) < 1, JSON.stringify(g));
    }
  });
});

test("toolbar actions post the selection; only the copies keep it, the others clear it", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3());
    const from = ['span.v[data-ref="JHN.3.3"]', 4], to = ['span.v[data-ref="JHN.3.4"]', 10];
    const cases = [
      // [button, action, colour, keeps the selection]
      ['[data-color="pink"]', "highlight", "pink", false],
      ['[data-act="clear"]', "clear", null, false],
      ['[data-act="note"]', "note", null, false],
      ['[data-act="copy"]', "copy", null, true],
      ['[data-act="copyRef"]', "copyRef", null, true],
      ['[data-act="ask"]', "ask", null, false],
      ['[data-act="favorite"]', "favorite", null, false],
    ];
    for (const [button, action, color, keeps] of cases) {
      await r.eval(() => getSelection().removeAllRanges());
      await select(r, from, to);
      await until(() => toolbarOpen(r), "the toolbar");
      const text = await r.eval(() => getSelection().toString());
      await sleep(200);
      r.clear();
      await r.page.click(`#selbar ${button}`);
      assert.deepEqual(posted(r, "selectionAction"), [{ action, color, refs: ["JHN.3.3", "JHN.3.4"], text }]);
      if (keeps) await sleep(250);
      else await until(() => r.posts("selection").length > 0, "the empty selection");
      const after = await r.eval(() => getSelection().toString());
      assert.equal(await toolbarOpen(r), keeps, action);
      assert.equal(after, keeps ? text : "", action);
      assert.deepEqual(posted(r, "selection"), keeps ? [] : [{ refs: [], text: "", rect: null }], action);
    }

    // The selection vanished before the click landed: the last toolbar selection still counts.
    await select(r, from, to);
    await until(() => toolbarOpen(r), "the toolbar");
    const text = await r.eval(() => getSelection().toString());
    await r.eval(() => getSelection().removeAllRanges());
    r.clear();
    await r.eval(() => document.querySelector('#selbar [data-color="blue"]').click());
    assert.deepEqual(posted(r, "selectionAction"), [{ action: "highlight", color: "blue", refs: ["JHN.3.3", "JHN.3.4"], text }]);
  });
});

test("the study and retelling badges show their titles as text and open what is chosen", async () => {
  await withReader(async (r) => {
    const evil = '<img src=x onerror="window.__ran=1">Study & notes';
    await r.call("renderChapter", john3({
      studies: [{ id: "s1", title: evil }],
      retellings: [{ versionId: "kids", idx: 4, abbrev: "KSB", title: "<b>Nicodemus</b>" }],
    }));
    const badges = () => r.eval(() => ["#study-badge", "#retelling-badge"].map((id) => {
      const b = document.querySelector(`${id} .study-badge`);
      return b && [b.textContent, b.getAttribute("aria-label"),
        [...document.querySelectorAll(`${id} .study-menu button`)].map((e) => e.textContent)];
    }));
    assert.deepEqual(await badges(), [
      ["📘 1 Study", "1 Studies for this chapter", [evil]],
      ["📖 Also told in KSB: <b>Nicodemus</b>", "Also told in 1 retold story", ["KSB — <b>Nicodemus</b>"]],
    ]);
    assert.equal(await r.eval(() => document.querySelectorAll("#content img, #content b").length), 0);

    // One story opens at once; one study still goes through the menu.
    await r.page.click("#retelling-badge .study-badge");
    assert.deepEqual(posted(r, "openRetelling"), [{ versionId: "kids", idx: 4 }]);
    const menuOpen = () => r.eval(() => [...document.querySelectorAll(".study-menu")].map((m) => m.classList.contains("open")));
    await r.page.click("#study-badge .study-badge");
    assert.deepEqual(await menuOpen(), [true, false]);
    await r.page.click("#study-badge .study-menu button");
    assert.deepEqual(posted(r, "openStudy"), [{ id: "s1" }]);
    assert.deepEqual(await menuOpen(), [false, false]);

    await r.call("renderChapter", john3({ studies: [{ id: "a", title: "Born again" }, { id: "b", title: "Light" }],
      retellings: [{ versionId: "k", idx: 1, abbrev: "KSB", title: "One" }, { versionId: "m", idx: 2, abbrev: "MSB", title: "Two" }] }));
    assert.deepEqual(await badges(), [
      ["📘 2 Studies", "2 Studies for this chapter", ["Born again", "Light"]],
      ["📖 Also told in 2 stories", "Also told in 2 retold stories", ["KSB — One", "MSB — Two"]],
    ]);
    await r.page.click("#retelling-badge .study-badge");
    assert.deepEqual(await menuOpen(), [false, true]);
    await r.page.click("h1");  // any other click closes it
    assert.deepEqual(await menuOpen(), [false, false]);
    await r.page.click("#study-badge .study-badge");
    await r.page.click("span.fn");  // a footnote's click too
    assert.deepEqual(await menuOpen(), [false, false]);
    await r.page.click("#retelling-badge .study-badge");
    await r.page.click("#retelling-badge .study-menu button >> nth=1");
    assert.deepEqual(posted(r, "openRetelling"), [{ versionId: "kids", idx: 4 }, { versionId: "m", idx: 2 }]);
    await r.page.click("#study-badge .study-badge");
    await r.page.click("#study-badge .study-badge");  // the badge toggles its menu
    assert.deepEqual(await menuOpen(), [false, false]);

    await r.call("setStudies", []);
    assert.equal(await r.eval(() => document.querySelector("#study-badge").innerHTML), "");

    // A message takes the badges away; studies arriving later have nowhere to go.
    await r.call("showMessage", "This chapter is not in this version.");
    await r.call("setStudies", [{ id: "a", title: "Born again" }]);
    assert.deepEqual(await r.eval(() => [document.querySelector("#content").className,
      document.querySelector("#content").innerHTML, window.__ran ?? null]),
      ["empty", "This chapter is not in this version.", null]);
    assert.equal(await r.call("topVerseRef"), null);
    assert.deepEqual(await r.call("selectedVerses"), []);
  });
});

test("a footnote opens its pop-up by click, Enter and Space, as text under its marker", async () => {
  await withReader(async (r) => {
    const html = chapterHtml("JHN", 3, [{ kind: "p", verses: [
      [1, ["There was a man", { note: 'Gr. <i>archōn</i> & "ruler"', label: "a" }, " of the Pharisees."]],
      [2, ["The same came to Jesus by night.", { note: "Or, from above", label: "" }]],
    ] }]);
    await r.call("renderChapter", payload("JHN", 3, "John 3", html));
    const popover = () => r.eval(() => {
      const p = document.querySelector("#popover");
      const b = p.getBoundingClientRect();
      return { open: p.classList.contains("open"), text: p.textContent, children: p.children.length,
        left: b.left, top: b.top, width: b.width };
    });
    const markerBox = (i) => r.eval((i) => {
      const b = document.querySelectorAll("span.fn")[i].getBoundingClientRect();
      return { left: b.left, bottom: b.bottom };
    }, i);
    const opens = [
      ["click", 0, 'Gr. <i>archōn</i> & "ruler"'],
      ["Enter", 1, "Or, from above"],
      [" ", 0, 'Gr. <i>archōn</i> & "ruler"'],
    ];
    for (const [how, i, text] of opens) {
      if (how === "click") await r.page.click(`span.fn >> nth=${i}`);
      else {
        await r.page.focus(`span.fn >> nth=${i}`);
        await r.page.keyboard.press(how === " " ? "Space" : how);
      }
      const p = await popover();
      const m = await markerBox(i);
      assert.equal(p.open, true, how);
      assert.equal(p.text, text);
      assert.equal(p.children, 0);
      assert.ok(Math.abs(p.top - (m.bottom + 6)) < 1, JSON.stringify({ p, m }));
      // Centred on the marker's left edge, 12 px inside the view.
      assert.ok(Math.abs(p.left - Math.max(12, m.left - p.width / 2)) < 1, JSON.stringify({ p, m }));
      assert.equal(await r.eval(() => scrollY), 0, "Space must not scroll the page");
      await r.page.keyboard.press("Escape");
      assert.equal((await popover()).open, false);
    }
    await r.page.click("span.fn >> nth=0");
    await r.page.click("#popover");
    assert.equal((await popover()).open, true, "a click inside the pop-up keeps it");
    await r.page.click("h1");
    assert.equal((await popover()).open, false);
  });
});

test("applySettings sets theme, typography and switches and keeps the top verse in view", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3({ scrollTo: "JHN.3.20" }));
    await r.call("applySettings", settings({ theme: "", font: "Georgia, serif", size: 21, line: 1.75, para: 0.8,
      width: 34, margin: 40, justify: true, verseNumbers: false, headings: false, footnotes: true,
      redLetters: true, noteMarkers: false }));
    const state = await r.eval(() => {
      const root = document.documentElement;
      const vars = ["--font", "--size", "--line", "--para", "--width", "--margin", "--align"]
        .map((v) => root.style.getPropertyValue(v));
      const css = (s, p) => getComputedStyle(document.querySelector(s))[p];
      return { theme: root.dataset.theme, vars, body: document.body.className.split(" ").sort(),
        vn: css("sup.vn", "display"), heading: css("h3.s", "display"), fn: css("span.fn", "display"),
        wj: css(".wj", "color"), wjVar: getComputedStyle(root).getPropertyValue("--wj").trim(),
        fontSize: css("body", "fontSize"), align: css("#content", "textAlign") };
    });
    assert.equal(state.theme, "light");
    assert.deepEqual(state.vars, ["Georgia, serif", "21px", "1.75", "0.8em", "34em", "40px", "justify"]);
    assert.deepEqual(state.body, ["hide-headings", "hide-verse-numbers", "red-letters"]);
    assert.deepEqual([state.vn, state.heading, state.fn], ["none", "none", "inline"]);
    assert.equal(state.wj, "rgb(179, 38, 30)");
    assert.equal(state.fontSize, "21px");
    assert.equal(state.align, "justify");

    const top = await r.call("topVerseRef");
    await r.call("applySettings", settings({ footnotes: false, size: 26 }));
    assert.equal(await r.eval(() => getComputedStyle(document.querySelector("span.fn")).display), "none");
    const s = await scrollState(r, top);
    assert.ok(Math.abs(s.top - s.third) < 1, JSON.stringify({ top, s }));

    // A number the program holds no finite value for arrives as null: the page keeps its own.
    await r.call("applySettings", settings({ size: null, width: null }));
    assert.deepEqual(await r.eval(() => ["--size", "--width", "--line"].map((v) => document.documentElement.style.getPropertyValue(v))),
                     ["26px", "38em", "1.6"]);
  });
});

test("each theme paints the page with its own colours", async () => {
  await withReader(async (r) => {
    await r.call("renderChapter", john3({ annotations: { highlights: [{ id: "h", start: "JHN.3.1", end: "JHN.3.1", color: "yellow" }] } }));
    const cases = [
      // [theme, background, text, yellow highlight]
      ["light", "rgb(255, 255, 255)", "rgb(29, 29, 31)", "rgba(255, 214, 10, 0.38)"],
      ["sepia", "rgb(244, 236, 216)", "rgb(59, 47, 34)", "rgba(255, 214, 10, 0.38)"],
      ["paper", "rgb(251, 250, 246)", "rgb(43, 42, 39)", "rgba(255, 214, 10, 0.38)"],
      ["dark", "rgb(30, 30, 32)", "rgb(229, 229, 231)", "rgba(255, 214, 10, 0.3)"],
      ["midnight", "rgb(0, 0, 0)", "rgb(214, 214, 214)", "rgba(255, 214, 10, 0.28)"],
      ["contrast", "rgb(0, 0, 0)", "rgb(255, 255, 255)", "rgba(255, 214, 10, 0.55)"],
    ];
    for (const [theme, bg, text, yellow] of cases) {
      await r.call("applySettings", settings({ theme }));
      const got = await r.eval(() => [getComputedStyle(document.body).backgroundColor,
        getComputedStyle(document.body).color,
        getComputedStyle(document.querySelector("span.v.hl-yellow")).backgroundColor]);
      assert.deepEqual(got, [bg, text, yellow], theme);
    }
  });
});

test("the page's CSP refuses inline script in chapter HTML", async () => {
  await withReader(async (r) => {
    await r.eval(() => {
      window.__blocked = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__blocked.push(e.violatedDirective));
    });
    const html = chapterHtml("JHN", 3, [{ kind: "p", verses: [[1, "There was a man."]] }]) +
      '<img src="data:," onerror="window.__ran=(window.__ran||0)+1">' +
      '<a id="js" href="javascript:window.__ran=(window.__ran||0)+1">x</a>' +
      '<iframe srcdoc="<script>parent.__ran=(parent.__ran||0)+1</script>"></iframe>';
    await r.call("renderChapter", payload("JHN", 3, "John 3", html));
    await r.eval(() => {
      const s = document.createElement("script");
      s.textContent = "window.__ran=(window.__ran||0)+1";
      document.body.appendChild(s);
    });
    await r.page.click("#js");
    await sleep(300);
    const state = await r.eval(() => ({ ran: window.__ran ?? 0, blocked: window.__blocked.length }));
    assert.equal(state.ran, 0);
    assert.ok(state.blocked >= 3, JSON.stringify(state));
    assert.deepEqual(r.posts("jsError"), []);
  });
});
