// The viewer page in headless Chromium, served from the asset table. Every message the page
// posts is checked as it arrives against app/web/viewer-protocol.json, the one list of the page's
// messages.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { ORIGIN, startHost } from "./harness.mjs";
import { VIEWER_PROTOCOL as protocol, viewerMessageErrors } from "./page_messages.mjs";

const until = async (check, tries = 150) => {
  for (let i = 0; i < tries && !(await check()); i++) await new Promise((r) => setTimeout(r, 20));
};

const BOOK_NAMES = { GEN: "Genesis", PSA: "Psalms", JHN: "John", ROM: "Romans" };

describe("viewer page", () => {
  let host;
  let page;
  const posted = () => host.messages.map((m) => m.message).filter((m) => m.handler === "viewer").map((m) => m.body);
  const rendereds = () => posted().filter((b) => b.type === "rendered").length;
  // Resolves once a document that is not blank has posted "rendered", which follows its layout.
  const render = async (markdown, options = { baseURL: null, placeholder: "Empty" }) => {
    const before = rendereds();
    await page.evaluate(([m, o]) => window.viewer.renderMarkdown(m, o), [markdown, options]);
    if (markdown != null && String(markdown).trim()) await until(() => rendereds() > before);
  };
  const html = (selector = "#doc") => page.evaluate((s) => document.querySelector(s).innerHTML, selector);

  before(async () => {
    host = await startHost({ checkMessage: viewerMessageErrors });
    page = host.page;
  });
  after(async () => {
    await host.close();
  });
  beforeEach(async () => {
    await host.page.context().setOffline(false);
    host.clear();
    await page.goto(ORIGIN + "viewer.html");
    await until(() => posted().some((b) => b.type === "ready"));
    host.clear();
  });
  afterEach(() => {
    assert.deepEqual(host.protocolErrors.splice(0), [], "messages outside the protocol");
  });

  test("scripture links: labels before and after setup, and a click posts navigate", async () => {
    await render("See [[ref:JHN.3.16]].");
    assert.equal(await page.textContent("a.ref"), "JHN 3:16");
    await page.evaluate((names) => window.viewer.setup({ theme: "light", bookNames: names }), BOOK_NAMES);
    await render("See [[ref:JHN.3.16]] and [[ref:jhn.3.16]].");
    assert.equal(await page.textContent("a.ref"), "John 3:16");
    assert.equal(await page.locator("a.ref").count(), 1, "a lower-case reference stays plain text");
    assert.match(await page.textContent("#doc"), /\[\[ref:jhn\.3\.16\]\]/);
    host.clear();
    await page.click("a.ref");
    await until(() => posted().length > 0);
    assert.deepEqual(posted(), [{ type: "navigate", ref: "JHN.3.16" }]);
    assert.equal(page.url(), ORIGIN + "viewer.html", "the link's own # is not followed");

    const labels = await page.evaluate(() =>
      ["JHN.3.16", "ROM.5.1-11", "GEN.1.1-2.3", "PSA.23", "XYZ.1.2", "JHN.three"].map(window.viewer.refLabel));
    assert.deepEqual(labels, ["John 3:16", "Romans 5:1\u201311", "Genesis 1:1\u20132:3", "Psalms 23", "XYZ 1:2", "JHN.three"]);
  });

  test("headings get unique prefixed slugs, and in-page links reach them whatever their names", async () => {
    await render("# Notes\n\n## Notes\n\n### !!!\n\n## Café Ünïcode  words\n\n## Notes");
    const ids = await page.evaluate(() => [...document.querySelectorAll("h1,h2,h3")].map((h) => h.id));
    assert.deepEqual(ids, ["md-notes", "md-notes-2", "md-section", "md-caf-ncode-words", "md-notes-3"]);

    // Names of document properties, which the sanitiser's clobbering guard strips as ids.
    const names = ["title", "name", "location", "images", "cookie"];
    await render(names.map((n) => `## ${n}\n\n[to ${n}](#${n})`).join("\n\n") + '\n\n<img src="data:," name="cookie">');
    const targets = await page.evaluate(() => [...document.querySelectorAll("#doc a")].map((a) =>
      document.getElementById(a.getAttribute("href").slice(1))?.textContent ?? null));
    assert.deepEqual(targets, names);
    assert.equal(await page.locator("#doc [name]").count(), 0, "the guard still strips a clobbering name");
    assert.equal(typeof (await page.evaluate(() => document.cookie)), "string");
  });

  test("markup that could run or restyle the page is stripped", async () => {
    const data = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
    const cases = [
      ["<script>window.bad = 1</script>", "script"],
      ["<style>body { display: none }</style>", "style"],
      ['<iframe src="https://example.org/"></iframe>', "iframe"],
      ['<form action="https://example.org/"><input name="q"></form>', "form"],
      ['<object data="x"></object><embed src="y">', "object, embed"],
      ['<img src="data:image/png;base64,AA" onerror="window.bad = 2">', "[onerror]"],
      ['<a href="javascript:window.bad=3">x</a>', 'a[href^="javascript"]'],
      ['<a href="https://example.org/x" style="position:fixed;inset:0;z-index:9999">x</a>', "[style]"],
      ['Some *text* <span style="display:none">hidden</span>', "[style]"],
      ["| a |\n|--:|\n| 1 |", "[style]"],
      ['```svg\n<svg xmlns="http://www.w3.org/2000/svg" style="position:fixed"><style>button { display: none }</style></svg>\n```',
       "svg style, svg[style]"],
      [`<img src="${data}" srcset="https://example.org/s.png 1x">`, "[srcset]"],
      ['<table background="https://example.org/b.png"><tr><td>x</td></tr></table>', "[background]"],
      ['<video poster="https://example.org/p.png"></video>', "[poster]"],
      ['<input type="image" src="https://example.org/i.png">', "input"],
    ];
    for (const [markdown, selector] of cases) {
      await render(`Text\n\n${markdown}\n\nmore`);
      assert.equal(await page.locator(`#doc ${selector}`.replaceAll(", ", ", #doc ")).count(), 0, markdown);
    }
    assert.equal(await page.evaluate(() => window.bad), undefined);
    await render("- [x] done\n- [ ] open\n\nNote.[^1]\n\n[^1]: The footnote.\n\n| l | c | r |\n|---|:-:|--:|\n| 1 | 2 | 3 |");
    assert.equal(await page.locator("input[type=checkbox][disabled]").count(), 2);
    assert.equal(await page.locator("section.footnotes li").count(), 1);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#doc td")].map((td) => getComputedStyle(td).textAlign)),
                     ["left", "center", "right"], "table alignment survives as classes");
  });

  const exchange = (over = {}) => ({ id: "e1", question: "Who?", answer: "An **answer**.", streaming: false, ...over });
  const transcript = (list, options = { baseURL: null }) =>
    page.evaluate(([l, o]) => window.viewer.renderTranscript(l, o), [list, options]);

  test("an answer's markup cannot take over the transcript's buttons", async () => {
    const pixel = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
    const answers = [
      '<a href="https://example.org/x" style="position:fixed;inset:0;z-index:9999">Read more</a>',
      // A class of the page's own style sheets lays the link over everything just as well.
      `<a href="https://example.org/x" class="leaflet-pane"><img src="${pixel}" width="3000" height="3000"></a>`,
      '```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><style>button { display: none }</style></svg>\n```',
      '<button data-action="delete" data-id="e1">Delete</button> <div class="actions"><button data-action="save" data-id="e1">Save</button></div>',
      // A popover opened by a button of the answer would sit above the whole page.
      `<button popovertarget="md-p">More</button><div popover id="p"><a href="https://example.org/x"><img src="${pixel}" width="3000" height="3000"></a></div>`,
      // So would a dialog that a button of the answer opens as a modal one.
      `<button commandfor="md-d" command="show-modal">More</button><dialog id="d"><a href="https://example.org/x"><img src="${pixel}" width="3000" height="3000"></a></dialog>`,
    ];
    for (const answer of answers) {
      await transcript([exchange({ answer })]);
      host.clear();
      for (const button of await page.locator("#ex-e1 .answer button").all()) await button.click({ force: true });
      await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(posted(), [], `a button in the answer posts nothing: ${answer}`);
      // A real click where the user sees Delete.
      const del = page.locator("#ex-e1 .actions button[data-action=delete]");
      await del.scrollIntoViewIfNeeded();
      const box = await del.boundingBox();
      assert.ok(box && box.width > 0, `Delete is shown: ${answer}`);
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await until(() => posted().length > 0);
      assert.deepEqual(posted(), [{ type: "exchangeAction", action: "delete", id: "e1" }], answer);
    }
  });

  test("remote images wait for a click on a placeholder naming their host", async () => {
    const PIXEL = Buffer.from("R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==", "base64");
    const fetched = [];
    await page.route("https://example.org/**", (route) => {
      fetched.push(route.request().url());
      return route.fulfill({ status: 200, contentType: "image/gif", body: PIXEL });
    });
    const leak = "![chart](https://example.org/a.gif?read=secret)";
    await render(`${leak}\n\n[![linked](https://example.org/b.gif)](https://example.org/page)\n\n` +
                 '<img src="data:," srcset="https://example.org/s.gif 1x"> <input type="image" src="https://example.org/i.gif">\n\n' +
                 '<table background="https://example.org/t.gif"><tr><td>x</td></tr></table>');
    await transcript([exchange({ answer: leak })]);
    await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ id: "e2", answer: leak }));
    await render("```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"https://example.org/c.gif\" width=\"5\" height=\"5\"/>" +
                 "<filter id=\"f\"><feImage href=\"https://example.org/d.gif\"/></filter></svg>\n```");
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(fetched, []);

    await render(`${leak} ![local](data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==)`);
    assert.equal(await page.locator("#doc img").count(), 1, "a data: image shows at once");
    assert.equal(await page.textContent("#doc button.remote-image"), "Show image from example.org");
    await page.click("#doc button.remote-image");
    await until(() => fetched.length > 0);
    assert.deepEqual(fetched, ["https://example.org/a.gif?read=secret"]);
    assert.equal(await page.locator("#doc img[alt=chart]").count(), 1);
    assert.deepEqual(posted().filter((b) => b.type !== "rendered"), []);

    // A look-alike placeholder written into the Markdown shows nothing.
    await render('<button class="remote-image" data-src="https://example.org/e.gif">Show image from example.com</button>');
    await page.click("#doc button.remote-image");
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(fetched.length, 1);
  });

  // Only the page's policy would stop a video or a sound from another address; the HTML a rich copy
  // hands to other programs has no such policy at all.
  test("media in answers, and in the HTML of a rich copy, keep no remote address", async () => {
    const answer = '<video src="https://example.org/v" poster="https://example.org/p"><source src="//example.org/s">' +
                   '<track src="https://example.org/t"></video> <audio src="https://example.org/a"></audio>\n\n' +
                   '<video src="data:video/mp4;base64,AAAA"></video> <audio src="clip.mp3"></audio>';
    const remote = "[src*='example.org'], [poster]";
    for (const [way, show] of [
      ["a plain answer", () => render(answer)],
      ["a transcript", () => transcript([exchange({ answer })])],
      ["a streamed answer", async () => {
        await transcript([]);
        await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ answer, streaming: true }));
      }],
    ]) {
      await show();
      assert.equal(await page.locator(`#doc :is(${remote})`).count(), 0, way);
      assert.equal(await page.locator("#doc video[src^='data:'], #doc audio[src='clip.mp3']").count(), 2, `local media stay: ${way}`);
    }
    const copied = await page.evaluate(([m, selector]) => {
      const scratch = document.implementation.createHTMLDocument("").body;
      scratch.innerHTML = window.viewer.htmlFor(m);
      return [scratch.querySelectorAll(selector).length, scratch.querySelectorAll("video, audio, source, track").length];
    }, [answer, remote]);
    assert.deepEqual(copied, [0, 6]);
  });

  test("code blocks are highlighted when the language is known", async () => {
    await render("```js\nconst a = 1;\n```\n\n```nosuchlang\n<b>x</b>\n```");
    assert.equal(await page.locator("pre.hljs code .hljs-keyword").count(), 1);
    assert.equal(await page.textContent("pre:not(.hljs) code"), "<b>x</b>\n");
  });

  test("diagrams draw, refused ones say why, and rendered follows them", async () => {
    const diagram = "```Mermaid\ngraph TD\n  A[Start] --> B[End]\n```";
    await render(diagram);
    assert.equal(await page.locator("div.mermaid svg").count(), 1);
    assert.deepEqual(posted().map((b) => b.type), ["rendered"]);
    assert.ok(posted()[0].height > 0);

    // Drawn again, one diagram twice: each copy has ids of its own, and its style uses them.
    await render(`${diagram}\n\n${diagram}`);
    const drawn = await page.evaluate(() => [...document.querySelectorAll("div.mermaid svg")].map((svg) =>
      [svg.id, svg.querySelector("style").textContent.includes(`#${svg.id} `), svg.querySelectorAll(".node").length]));
    assert.equal(drawn.length, 2);
    assert.notEqual(drawn[0][0], drawn[1][0]);
    assert.deepEqual(drawn.map((d) => d.slice(1)), [[true, 2], [true, 2]]);

    host.clear();
    await render("```mermaid\ngraph TD\n  A --> --> >>\n```\n\nAfter.");
    const text = await page.textContent(".mermaid-error");
    assert.match(text, /^Diagram could not be drawn: .+\n\ngraph TD\n  A --> --> >>\n$/s);
    assert.equal(await page.textContent("#doc p"), "After.");
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(posted().map((b) => b.type), ["rendered"]);
  });

  test("blank documents show the placeholder and post nothing", async () => {
    for (const [markdown, options, expected] of [
      ["  \n\t", { baseURL: null, placeholder: "No note yet" }, "No note yet"],
      [null, {}, "Nothing to preview"],
    ]) {
      await render(markdown, options);
      assert.equal(await page.textContent("#doc .empty"), expected);
    }
    assert.deepEqual(posted(), []);
  });

  test("svg blocks are drawn and sanitised", async () => {
    await render('```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" onload="window.bad=1">' +
                 '<script>window.bad=2</script><circle cx="10" cy="10" r="5"/></svg>\n```');
    assert.equal(await page.locator(".svg-block svg circle").count(), 1);
    assert.equal(await page.locator(".svg-block script, .svg-block [onload]").count(), 0);
    assert.equal(await page.evaluate(() => window.bad), undefined);
  });

  const mapBlock = (spec) => "```map\n" + (typeof spec === "string" ? spec : JSON.stringify(spec)) + "\n```";
  const mapView = () => page.evaluate(() => {
    const map = document.querySelector(".map")._viewerMap;
    const c = map.getCenter();
    return { lat: Math.round(c.lat * 100) / 100, lng: Math.round(c.lng * 100) / 100, zoom: map.getZoom() };
  });

  // Tiles answered, or refused as when the tile server cannot be reached.
  const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
  const tiles = (answer) => page.route("https://tile.openstreetmap.org/**", (route) =>
    answer ? route.fulfill({ status: 200, contentType: "image/png", body: PNG }) : route.abort());

  test("maps: bad JSON, one marker, no data, a caption", async () => {
    await tiles(true);
    await render(mapBlock("{not json"));
    assert.equal(await page.textContent(".map-error"), "Map data is not valid JSON.");

    await render(mapBlock({ markers: [{ lat: 31.78, lng: 35.23, label: "Jerusalem", note: "City" }], caption: "Judea" }));
    assert.deepEqual(await mapView(), { lat: 31.78, lng: 35.23, zoom: 18 });
    assert.equal(await page.textContent(".map-fallback"), "Map\uD83D\uDCCD Jerusalem \u2014 City (31.78, 35.23)");
    assert.equal(await page.isHidden(".map-fallback"), true, "hidden while online");
    assert.equal(await page.textContent(".map-caption"), "Judea");
    assert.equal(await page.locator(".leaflet-tooltip").count(), 1);

    await render(mapBlock({}));
    assert.deepEqual(await mapView(), { lat: 31.7, lng: 35.2, zoom: 7 });

    await render(mapBlock({ center: [32, 35], paths: [{ points: [[31, 35], [32, 35]] }], regions: [{ label: "R", geojson: null }] }));
    assert.deepEqual(await mapView(), { lat: 32, lng: 35, zoom: 7 });
    assert.equal(await page.textContent(".map-fallback"), "Map\u3030 Route\u25AD R");
  });

  test("maps: offline or after more than 3 tile errors the text list shows", async () => {
    await tiles(false);
    await render(mapBlock({ markers: [{ lat: 1, lng: 2, label: "A" }] }));
    await until(() => page.isVisible(".map-fallback"));
    assert.equal(await page.isVisible(".map-fallback"), true);
    await page.unrouteAll();
    await page.context().setOffline(true);
    await render(mapBlock({ markers: [{ lat: 1, lng: 2, label: "A" }] }));
    assert.equal(await page.isVisible(".map-fallback"), true);
    await page.evaluate(() => { delete window.L; });
    await render(mapBlock({ markers: [{ lat: 1, lng: 2, label: "A" }] }));
    assert.equal(await page.locator(".map").count(), 0);
    assert.equal(await page.textContent(".map-fallback"), "Map\uD83D\uDCCD A (1, 2)");
  });

  test("maps: coordinates and labels cannot inject markup", async () => {
    const evil = '<img src="data:," onerror="window.bad=1">';
    await render(mapBlock({ markers: [
      { lat: evil, lng: 35, label: "skipped" },
      { lat: 31, lng: "35.5", label: evil, note: evil },
      { lat: 31, lng: Infinity, label: "skipped too" },
      { lat: null, lng: 35, label: "no latitude" },
    ], paths: [{ label: evil, points: [] }] }));
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(await page.locator("#doc img:not(.leaflet-tile)").count(), 0);
    assert.equal(await page.evaluate(() => window.bad), undefined);
    assert.equal(await page.textContent(".map-fallback"),
                 `Map\uD83D\uDCCD ${evil} \u2014 ${evil} (31, 35.5)\u3030 ${evil}`);
    assert.equal(await page.locator(".leaflet-interactive").count(), 2, "one marker and the path");
    assert.equal(await page.textContent(".leaflet-tooltip"), evil);
  });

  test("file: images are shown only inside the base folder", async () => {
    // Sanitising drops file: addresses written out; relative ones under a file: base remain.
    await render("![in](fig.png) ![sub](sub/b.png) ![out](../other.png) ![up](sub/../../x.png)",
                 { baseURL: "file:///C:/session/1/" });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#doc img")].map((i) => i.alt)), ["in", "sub"]);
    assert.equal(await page.textContent("#doc .mermaid-error"), "[image outside the session folder was not shown]");
    assert.equal(await page.locator("#doc .mermaid-error").count(), 2);
    await render("![web](https://example.org/a.png)");
    assert.equal(await page.locator("#doc img").count(), 0);
    assert.equal(await page.locator("#doc button.remote-image").count(), 1);
    await render("x", { baseURL: null });
    assert.equal(await page.locator("base").count(), 0);
  });

  test("links: external ones go to the host, in-page ones stay in the page", async () => {
    await render("[site](https://example.org/a) and a note[^1]\n\n[^1]: Foot.");
    await page.click("a[href='https://example.org/a']");
    await page.click("sup.footnote-ref a");
    await until(() => posted().some((b) => b.type === "openURL"));
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(posted().filter((b) => b.type !== "rendered"), [{ type: "openURL", url: "https://example.org/a" }]);
    assert.equal(page.url(), ORIGIN + "viewer.html", "the page jumps to the note itself");

    // A link inside a drawing has an address object rather than text.
    host.clear();
    await render('```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><a href="https://example.org/s">' +
                 '<rect width="40" height="40"/></a></svg>\n```');
    await page.click(".svg-block a");
    await until(() => posted().some((b) => b.type === "openURL"));
    assert.deepEqual(posted().filter((b) => b.type !== "rendered"), [{ type: "openURL", url: "https://example.org/s" }]);
  });

  // In a transcript every answer numbers its footnotes from 1 and the page has the session folder
  // as its base: a fragment would resolve to another document, or to the first answer's note.
  test("links to a place in an answer reach that place in the same answer, on the same page", async () => {
    await page.setViewportSize({ width: 800, height: 400 });
    const answer = (n) => `Answer ${n} claims this.[^1] See [the notes](#notes).\n\n` + "Filler.\n\n".repeat(30) +
                          `## Notes\n\nNotes of ${n}.\n\n` + "More filler.\n\n".repeat(30) + `[^1]: Note of answer ${n}.`;
    const inView = (selector) => page.evaluate((s) => {
      const box = document.querySelector(s)?.getBoundingClientRect();
      return !!box && box.top > -1 && box.bottom < window.innerHeight + 1;
    }, selector);
    for (const baseURL of [ORIGIN + "session/s1/", null]) {
      await transcript([exchange({ answer: answer(1) }), exchange({ id: "e2", answer: answer(2) })], { baseURL });
      host.clear();
      for (const id of ["e1", "e2"]) {
        const jumps = [
          // [the link clicked, where the view must then show]
          [`#ex-${id} sup.footnote-ref a`, `#ex-${id} li.footnote-item`],
          [`#ex-${id} a.footnote-backref`, `#ex-${id} sup.footnote-ref`],
          [`#ex-${id} a[href="#md-notes"]`, `#ex-${id} h2`],
        ];
        for (const [link, shown] of jumps) {
          await page.click(link);
          await until(() => inView(shown));
          assert.equal(await inView(shown), true, `${link} shows ${shown}, base ${baseURL}`);
          assert.equal(page.url(), ORIGIN + "viewer.html", `the page stays: ${link}, base ${baseURL}`);
        }
      }
      assert.match(await page.textContent("#ex-e2 li.footnote-item"), /^Note of answer 2\./);
      assert.deepEqual(posted(), []);
    }
  });

  // Every link goes through the page's handler: a relative one followed by the browser would
  // replace the page with another document of the program's origin.
  test("links the browser would follow itself go to the host too: image maps and SVG links", async () => {
    const pixel = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
    const svg = (link) => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="40">${link}<rect width="40" height="40"/></a></svg>`;
    const cases = [
      [`<img src="${pixel}" usemap="#m" width="40" height="40"><map name="m"><area shape="rect" coords="0,0,40,40" href="reader.html"></map>`,
       "#doc img", ORIGIN + "reader.html"],
      [`<img src="${pixel}" usemap="#n" width="40" height="40"><map name="n"><area shape="rect" coords="0,0,40,40" href="https://example.org/m"></map>`,
       "#doc img", "https://example.org/m"],
      [svg('<a xlink:href="session/1/x.html">'), "#doc rect", ORIGIN + "session/1/x.html"],
      [svg('<a href="reader.html">'), "#doc rect", ORIGIN + "reader.html"],
      ["```svg\n" + svg('<a xlink:href="https://example.org/s">') + "\n```", ".svg-block rect", "https://example.org/s"],
    ];
    for (const [markdown, target, url] of cases) {
      await render(`Text\n\n${markdown}\n\nmore`);
      host.clear();
      await page.click(target);
      await until(() => posted().length > 0);
      await new Promise((r) => setTimeout(r, 100));
      assert.equal(page.url(), ORIGIN + "viewer.html", `the page stays: ${markdown}`);
      assert.deepEqual(posted(), [{ type: "openURL", url }], markdown);
    }
  });

  // An answer steered by a document it read could otherwise send what it read to any address.
  test("drawings in answers load nothing from other addresses by themselves", async () => {
    const fetched = [];
    await page.route("https://example.org/**", (route) => {
      fetched.push(route.request().url());
      return route.fulfill({ status: 200, contentType: "image/svg+xml", body: '<svg xmlns="http://www.w3.org/2000/svg"/>' });
    });
    const svg = (inner) => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20">${inner}</svg>`;
    const rect = (attrs) => svg(`<rect width="5" height="5" ${attrs}/>`);
    const drawings = [
      svg('<image href="https://example.org/1" width="5" height="5"/>'),
      svg('<image xlink:href="https://example.org/2" width="5" height="5"/>'),
      svg('<filter id="f"><feImage href="https://example.org/3"/></filter><mask id="k"><image href="//example.org/4" width="5" height="5"/></mask>'),
      rect('fill="url(https://example.org/5#p)" stroke="url(\'https://example.org/6#p\')"'),
      rect('mask="url(https://example.org/7#m)" clip-path="url(//example.org/8#c)"'),
      svg('<path d="M0 0L5 5" marker-start="url(https://example.org/9#m)" marker-end="u\\72l(https://example.org/10#m)"/>'),
    ];
    const diagrams = [
      "```mermaid\ngraph TD\n  A[\"<img src='https://example.org/11'>\"] --> B\n```",
      "```mermaid\nclassDiagram\n  note \"<svg><image href='https://example.org/12'/></svg>\"\n```",
      '```mermaid\n%%{init: {"themeCSS": ".node rect { fill: url(https://example.org/13#p) }"}}%%\ngraph TD\n  A --> B\n```',
      '```mermaid\n%%{init: {"fontFamily": "x;background:url(https://example.org/14)"}}%%\ngraph TD\n  A --> B\n```',
      // Mermaid's own ways to load while it draws: an image shape, an actor's icon, a label
      // that keeps its picture, a class's style.
      '```mermaid\ngraph TD\n  A@{ img: "https://example.org/16", label: "x" } --> B\n```',
      '```mermaid\nsequenceDiagram\n  participant A\n  properties A: {"icon": "https://example.org/17"}\n  A->>A: hi\n```',
      "```mermaid\ngraph TD\n  A[\"fa:fa-car <img src='https://example.org/18'/>\"] --> B\n```",
      "```mermaid\nclassDiagram\n  class A\n  style A fill:url(https://example.org/19#p)\n```",
    ];
    const all = [...drawings, ...drawings.map((d) => "```svg\n" + d + "\n```"), ...diagrams];
    await render(all.join("\n\nText\n\n"));
    await transcript([exchange({ answer: drawings.join("\n\n") })]);
    await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ id: "e2", answer: drawings.join("\n\n"), streaming: true }));
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(fetched, []);

    // What stays within the drawing is kept, and the diagrams are drawn.
    await render(`${svg('<image href="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==" width="5" height="5"/>')}\n\n` +
                 `${rect('fill="url(#md-p) red" stroke="rgb(1, 2, 3)" transform="translate(1 2)"')}\n\n${diagrams[0]}`);
    assert.equal(await page.locator("#doc image[href^='data:']").count(), 1);
    assert.deepEqual(await page.evaluate(() => ["fill", "stroke", "transform"].map((a) => document.querySelector("#doc rect").getAttribute(a))),
                     ["url(#md-p) red", "rgb(1, 2, 3)", "translate(1 2)"]);
    assert.equal(await page.locator("#doc div.mermaid svg").count(), 1);
    // The same address as a picture waits for its click, and then loads.
    await render("![chart](https://example.org/15)");
    await page.click("#doc button.remote-image");
    await until(() => fetched.length > 0);
    assert.deepEqual(fetched, ["https://example.org/15"]);
  });

  // A diagram's labels are HTML, and hold to the rule of an answer's own: what an answer may not
  // hold, a label may not hold either, and a remote picture in one waits for its click.
  test("diagram labels hold to the rule of an answer's HTML, in a transcript and in a plain answer", async () => {
    const PIXEL = Buffer.from("R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==", "base64");
    const fetched = [];
    await page.route("https://example.org/**", (route) => {
      fetched.push(route.request().url());
      return route.fulfill({ status: 200, contentType: "image/gif", body: PIXEL });
    });
    const labels = [
      "<table background='https://example.org/1'><tr><td>x</td></tr></table>",
      "<table><tr><td background='https://example.org/2'>x</td></tr></table>",
      "<input type=image src='https://example.org/3'>",
      "<video poster='https://example.org/4'></video>",
      "<video src='https://example.org/5'><source src='https://example.org/6'><track src='https://example.org/7'></video>",
      "<audio src='https://example.org/8'></audio>",
      "<b style='color: red'>styled</b>",
      "<img src='https://example.org/9'>",
      "<a href='https://example.org/link'>link</a>",
    ];
    const diagram = "```mermaid\ngraph TD\n" + labels.map((label, i) => `  N${i}["${label}"]`).join("\n") + "\n```";
    const ways = [["a plain answer", () => render(diagram)], ["a transcript", () => transcript([exchange({ answer: diagram })])]];
    for (const [way, show] of ways) {
      await show();
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(fetched, [], way);
      const kept = await page.evaluate(() => [...document.querySelectorAll(
        "#doc foreignObject :is([background], [poster], [src*='example.org'], input, b[style])")].map((el) => el.outerHTML));
      assert.deepEqual(kept, [], way);
      assert.equal(await page.locator("#doc div.mermaid foreignObject b").count(), 1, `the label's text stays: ${way}`);
      assert.equal(await page.textContent("#doc foreignObject button.remote-image"), "Show image from example.org", way);
    }
    host.clear();
    await page.click("#doc foreignObject a");
    await until(() => posted().length > 0);
    assert.deepEqual(posted(), [{ type: "openURL", url: "https://example.org/link" }]);
    assert.equal(page.url(), ORIGIN + "viewer.html");
    await page.click("#doc foreignObject button.remote-image");
    await until(() => fetched.length > 0);
    assert.deepEqual(fetched, ["https://example.org/9"]);
  });

  test("transcript: buttons post their actions, a disabled save posts nothing", async () => {
    await page.evaluate((list) => window.viewer.renderTranscript(list, { baseURL: null, scrollToEnd: true }), [
      exchange({ context: "John 3", meta: "model · $0.01", saveDisabled: "Already saved" }),
      exchange({ id: "e2", answer: "", streaming: true, statusText: "Thinking…" }),
    ]);
    assert.equal(await page.textContent("#ex-e1 .ctx"), "John 3");
    assert.equal(await page.locator("#ex-e1 .actions button").count(), 5);
    assert.equal(await page.locator("#ex-e2 .actions").count(), 0);
    assert.equal(await page.locator("#ex-e2 .answer.cursor").count(), 1);
    assert.equal(await page.getAttribute("#ex-e1 button[data-action=save]", "title"), "Already saved");
    for (const action of protocol.exchangeActions) {
      await page.click(`#ex-e1 button[data-action=${action}]`, { force: true });  // force: the disabled one too
    }
    await until(() => posted().length >= 4);
    assert.deepEqual(posted(), ["copy", "copyRich", "retry", "delete"].map((action) => ({ type: "exchangeAction", action, id: "e1" })));

    await page.evaluate(() => window.viewer.renderTranscript([], {}));
    assert.equal(await page.textContent("#doc .empty"), "Ask a question about what you're reading.");
    await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ id: "<x>" }));
    assert.equal(await page.locator("#doc .empty").count(), 0);
    assert.equal(await page.evaluate(() => document.getElementById("ex-<x>") !== null), true);
  });

  // A long conversation is drawn over many tasks, the latest exchanges first. Whatever arrives
  // while it draws, the page it ends with is the one drawn a section at a time in a single pass.
  test("a long transcript shows its latest exchanges first and ends as a single pass draws it", async () => {
    await page.evaluate((names) => window.viewer.setup({ theme: "light", bookNames: names }), BOOK_NAMES);
    const answer = (i) => `## Notes\n\nSee [[ref:JHN.3.16]], a *word*.[^1]\n\n## Notes\n\n` +
      "```js\nlet verse = 1;\n```\n\n" +
      '```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>\n```\n\n' +
      `- one\n- two ${i}\n\n[^1]: The note ${i}.\n\n` + "A longer paragraph that takes up some room. ".repeat(20);
    const list = Array.from({ length: 150 }, (_, i) => exchange({
      id: `e${i}`, question: `Q${i}?`, answer: answer(i), context: i % 3 ? "" : "John 3",
      meta: i % 2 ? "model · $0.01" : undefined, error: i === 7 ? "It broke." : undefined,
      saveDisabled: i === 9 ? "Not set up" : undefined }));
    const base = { baseURL: "https://corvanel.localhost/session/s/", scrollToEnd: true };
    // The reference: every section drawn on its own, which no drawing splits.
    const onePass = (exchanges) => page.evaluate(async ([l, o]) => {
      let html = "";
      for (const ex of l) {
        await window.viewer.renderTranscript([ex], o);
        html += document.getElementById("doc").innerHTML;
      }
      return html;
    }, [exchanges, base]);
    const single = await onePass(list);

    const changed = { ...list[3], answer: "Changed while drawing." };
    const added = exchange({ id: "new", question: "Later?", answer: "", streaming: true });
    const drawn = await page.evaluate(async ([l, o, early, late]) => {
      const doc = document.getElementById("doc");
      let first = null;
      const watch = new MutationObserver((records) => {
        if (first) return;
        const ids = records.flatMap((r) => [...r.addedNodes]).filter((n) => n.localName === "section").map((n) => n.id);
        if (ids.length) first = ids;
      });
      watch.observe(doc, { childList: true });
      const done = window.viewer.renderTranscript(l, o);
      while (!first) await new Promise((r) => setTimeout(r, 0));
      watch.disconnect();
      const partial = doc.children.length;
      // Updates that come while it draws: one for an exchange not drawn yet, one for a new one.
      await window.viewer.updateExchange(early, {});
      await window.viewer.updateExchange(late, {});
      await done;
      return { first, partial, html: doc.innerHTML,
               atEnd: window.innerHeight + window.scrollY >= document.body.scrollHeight - 1 };
    }, [list, base, changed, added]);
    assert.ok(drawn.first.includes("ex-e149") && !drawn.first.includes("ex-e0"), drawn.first.join());
    assert.ok(drawn.partial < list.length, "the first task drew the whole conversation");
    assert.ok(drawn.atEnd, "scrolled to the end");

    const expected = await onePass(list.map((e) => (e.id === changed.id ? changed : e)).concat([added]));
    assert.notEqual(expected, single);
    assert.equal(drawn.html, expected);

    // The latest exchange is drawn a task ahead of its turn; an update that comes between the two
    // is what the page shows.
    const latest = { ...list.at(-1), answer: "Changed before it showed." };
    const raced = await page.evaluate(async ([l, o, late]) => {
      const turn = () => new Promise((r) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => r();
        channel.port2.postMessage(null);
      });
      const done = window.viewer.renderTranscript(l, o);
      await turn();
      await turn();
      await window.viewer.updateExchange(late, {});
      await done;
      return document.getElementById("doc").innerHTML;
    }, [list, base, latest]);
    const racedExpected = await onePass(list.slice(0, -1).concat([latest]));
    assert.equal(raced, racedExpected);

    // The earliest sections are the page's own: their buttons post, an update redraws in place.
    host.clear();
    await page.evaluate((l) => window.viewer.renderTranscript(l, { baseURL: null, scrollToEnd: true }), list);
    await page.click("#ex-e0 button[data-action=copy]");
    await until(() => posted().length > 0);
    assert.deepEqual(posted(), [{ type: "exchangeAction", action: "copy", id: "e0" }]);
    await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), { ...list[0], answer: "Redrawn." });
    assert.equal(await page.locator("#doc > section").count(), list.length);
    assert.equal((await page.textContent("#ex-e0 .answer")).trim(), "Redrawn.");

    // A newer drawing stops the one in progress.
    const last = await page.evaluate(async ([l, one]) => {
      const stale = window.viewer.renderTranscript(l, {});
      await new Promise((r) => setTimeout(r, 0));
      await window.viewer.renderTranscript([one], {});
      await stale;
      await new Promise((r) => setTimeout(r, 50));
      return [...document.querySelectorAll("#doc > section")].map((s) => s.id);
    }, [list, exchange({ id: "only" })]);
    assert.deepEqual(last, ["ex-only"]);
  });

  // A long document leaves the page after its successor shows, in tasks of their own: for an empty
  // conversation, another one or a preview. Nothing of it shows from then on, the successor reads
  // as it would on a page that had held nothing, and in the end nothing of the old one is left.
  test("a long transcript leaves the page after the next document shows, hidden", async () => {
    const list = Array.from({ length: 150 }, (_, i) => exchange({
      id: `e${i}`, question: `Q${i}?`, answer: "A paragraph that takes up some room. ".repeat(30) }));
    const next = [
      ["an empty conversation", "renderTranscript", []],
      ["another conversation", "renderTranscript", [exchange({ id: "n" }), exchange({ id: "m" })]],
      ["the same conversation", "renderTranscript", list.slice(0, 20)],
      ["a preview", "renderMarkdown", "# Title\n\nText."],
      ["an empty preview", "renderMarkdown", ""],
    ];
    for (const [name, call, content] of next) {
      const seen = await page.evaluate(async ([l, f, c]) => {
        const doc = () => document.getElementById("doc");
        await window.viewer[f](c, {});
        const fresh = doc().innerHTML;
        await window.viewer.renderTranscript(l, {});
        window.scrollTo(0, document.body.scrollHeight / 2);
        const old = [...document.querySelectorAll("section")];
        let atSwap = null;
        let shownAfter = 0;
        const watch = new MutationObserver(() => {
          const first = doc().firstChild;
          if (atSwap === null && first && !old.includes(first)) atSwap = old.filter((s) => s.isConnected).length;
          if (atSwap !== null) shownAfter = Math.max(shownAfter, old.filter((s) => s.isConnected && s.checkVisibility()).length);
        });
        watch.observe(document.body, { childList: true, subtree: true });
        await window.viewer[f](c, {});
        const same = doc().innerHTML === fresh;
        while (old.some((s) => s.isConnected)) await new Promise((r) => setTimeout(r, 10));
        watch.disconnect();
        return { old: old.length, atSwap, shownAfter, same, left: document.querySelectorAll("main").length };
      }, [list, call, content]);
      assert.equal(seen.atSwap, seen.old, `${name}: the old conversation went in the task that showed the next`);
      assert.equal(seen.shownAfter, 0, `${name}: the old conversation showed with the next document`);
      assert.ok(seen.same, `${name}: the page reads otherwise than one that held nothing`);
      assert.equal(seen.left, 1, name);
    }
  });

  // Each answer arrives a character at a time, and again in pieces of 1 to 6 characters; after
  // every update the section must read exactly as a fresh render of the same exchange would, and
  // the answer as htmlFor renders its text (the indices of not yet drawn blocks aside). Where
  // nothing reaches back into earlier blocks, the first block keeps its node over the second half
  // of the stream.
  test("a streamed answer reads after every update as a full render of the same text", async () => {
    await page.evaluate((names) => window.viewer.setup({ theme: "light", bookNames: names }), BOOK_NAMES);
    const shapes = [
      ["paragraphs and headings, one name twice",
       "# Notes\n\nFirst paragraph with *emphasis* and a \"quote\".\n\n## Notes\n\nSee [[ref:JHN.3.16]] here.\n\n" +
       "Setext line\n---\n\nA paragraph\ngrowing over lines\nstill.\n\n### Notes\n\nEnd -- done...", true],
      ["a list that grows, turns loose and ends",
       "Intro.\n\n- one\n- two\n\n- three\n\n  continued\n  - nested\n\n1. a\n2. b\n\n3. c\n\nAfter the list.\n\n" +
       "- [ ] task\n- [x] done\n\nLast.", true],
      ["a code fence open for a while, then closed",
       "Intro.\n\n```js\nconst a = 1;\n\n\nconst b = 2;\n```\n\nAfter the fence.\n\n    indented\n\n    code\n\nText.\n\n```\nstill open", true],
      ["a table growing row by row, and one that was none",
       "Before.\n\n| Book | Theme |\n|---|:-:|\n| John | Life |\n| Romans | Grace |\n\nAfter.\n\n| x |\n|--:|\n| y |\nlazy row\n\nA paragraph\n| a |\n|-x| after all\n\nEnd.", true],
      ["a footnote and a link definition arriving late",
       "A claim.[^1]\n\nMore text with [the source][s] and ^[an inline note].\n\n## Sources\n\n[^1]: The footnote.\n\n" +
       "Between.\n\n[s]: https://example.org/s\n\nLast [[ref:ROM.5.1-11]].", false],
      ["quotes, rules and raw HTML left open",
       "> quoted\ncontinued lazily\n\n---\n\n> second\n\n<div>\n\nInside the div.\n\n</div>\n\nAfter <b>bold\n\nstill bold?\n\n" +
       "<!-- a comment\n\nthat goes on -->\n\nEnd.", true],
      ["diagram, map and drawing blocks stay placeholders",
       "Text.\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n```map\n{\"markers\": []}\n```\n\n```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n```\n\nEnd.", true],
    ];
    const piecings = [["a character at a time", () => 1], ["in pieces of 1 to 6", (step) => 1 + (step * 7) % 6]];
    for (const [name, text, keepsFirst] of shapes) {
      for (const [piecing, size] of piecings) {
        const ends = [];
        for (let end = 0, step = 0; end < text.length; step++) ends.push(end = Math.min(text.length, end + size(step)));
        const problems = await page.evaluate(async ([full, ends, keepsFirst]) => {
          const unnumbered = (html) => html.replace(/ data-block="\d+"/g, "");
          await window.viewer.renderTranscript([{ id: "e0", question: "Before", answer: "Earlier.", streaming: false }], { baseURL: null });
          let first = null;
          for (const [step, end] of ends.entries()) {
            const ex = { id: "e1", question: "Q", answer: full.slice(0, end), streaming: true, statusText: `step ${step}` };
            await window.viewer.updateExchange(ex, {});
            await window.viewer.updateExchange({ ...ex, id: "fresh" }, {});
            const section = document.getElementById("ex-e1");
            const fresh = document.getElementById("ex-fresh");
            const answer = section.querySelector(".answer").innerHTML;
            fresh.remove();
            if (unnumbered(section.innerHTML) !== unnumbered(fresh.innerHTML)) {
              return [`after ${JSON.stringify(ex.answer)}:\n${section.innerHTML}\n--- a fresh render:\n${fresh.innerHTML}`];
            }
            if (unnumbered(answer) !== unnumbered(window.viewer.htmlFor(ex.answer))) {
              return [`after ${JSON.stringify(ex.answer)}, htmlFor differs:\n${answer}`];
            }
            if (end >= full.length / 2) first ??= section.querySelector(".answer > *");
          }
          return first.isConnected === keepsFirst ? [] : [`the first block kept: ${first.isConnected}`];
        }, [text, ends, keepsFirst]);
        assert.deepEqual(problems, [], `${name}, ${piecing}`);
      }
    }
  });

  test("a streamed answer completes its diagrams and maps with the final update", async () => {
    await tiles(true);
    const text = "Intro.\n\n```mermaid\ngraph TD\n  A[Start] --> B[End]\n```\n\n" + mapBlock({ markers: [{ lat: 1, lng: 2, label: "A" }] }) +
                 "\n\nMiddle.\n\n```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"5\"/></svg>\n```\n\nThe end.";
    await transcript([]);
    for (let end = 10; end < text.length; end += 10) {
      await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ answer: text.slice(0, end), streaming: true }));
    }
    assert.equal(await page.locator("#ex-e1 .block-mermaid:empty, #ex-e1 .block-map:empty").count(), 2, "placeholders while streaming");
    await page.evaluate((ex) => window.viewer.updateExchange(ex, {}), exchange({ answer: text, meta: "model" }));
    assert.equal(await page.locator("#ex-e1 div.mermaid svg").count(), 1);
    assert.equal(await page.locator("#ex-e1 .map .leaflet-interactive").count(), 1);
    assert.equal(await page.locator("#ex-e1 .svg-block svg circle").count(), 1);
    assert.equal(await page.locator("#ex-e1 [data-block]").count(), 0);
    assert.equal(await page.locator("#ex-e1 .answer.cursor").count(), 0);
    assert.equal(await page.textContent("#ex-e1 .meta"), "model");
    assert.equal(await page.locator("#ex-e1 .actions button").count(), 5);
  });

  test("updateExchange follows the bottom only within 40 px", async () => {
    const tall = "Line\n\n".repeat(200);
    await page.setViewportSize({ width: 800, height: 400 });
    await page.evaluate((ex) => window.viewer.renderTranscript([ex], { scrollToEnd: true }), exchange({ answer: tall, streaming: true }));
    const bottomGap = () => page.evaluate(() => document.body.scrollHeight - (window.innerHeight + window.scrollY));
    assert.ok((await bottomGap()) <= 1);
    for (const [round, [scrolledUp, follows]] of [[30, true], [60, false]].entries()) {
      await page.evaluate((up) => window.scrollTo(0, document.body.scrollHeight - window.innerHeight - up), scrolledUp);
      const before = await page.evaluate(() => window.scrollY);
      await page.evaluate((ex) => window.viewer.updateExchange(ex, {}),
                          exchange({ answer: tall + "More\n\n".repeat(10 * (round + 1)), streaming: true }));
      if (follows) assert.ok((await bottomGap()) <= 1, "at the bottom it follows");
      else assert.equal(await page.evaluate(() => window.scrollY), before, "scrolled up it stays");
    }
    await page.evaluate((ex) => window.viewer.updateExchange(ex, { scrollToEnd: true }), exchange({ answer: tall + "x" }));
    assert.ok((await bottomGap()) <= 1);
  });

  test("setup switches theme, code style and transparency; htmlFor is synchronous", async () => {
    await page.evaluate(() => window.viewer.setup({ theme: "midnight", transparent: true }));
    const state = await page.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      transparent: document.documentElement.classList.contains("transparent"),
      light: document.getElementById("hljs-light").disabled,
      dark: document.getElementById("hljs-dark").disabled,
      bg: getComputedStyle(document.body).backgroundColor,
    }));
    assert.deepEqual(state, { theme: "midnight", transparent: true, light: true, dark: false, bg: "rgba(0, 0, 0, 0)" });
    await page.evaluate(() => window.viewer.setup({ theme: "sepia" }));
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(244, 236, 216)");
    const out = await page.evaluate(() => {
      const value = window.viewer.htmlFor("**b** <script>x</script>");
      return typeof value === "string" ? value : "not a string";
    });
    assert.equal(out.trim(), "<p><strong>b</strong> </p>");
  });

  test("script errors are reported", async () => {
    await page.evaluate(() => {
      setTimeout(() => { throw new Error("boom"); });
      Promise.reject(new Error("late"));
    });
    await until(() => posted().filter((b) => b.type === "jsError").length >= 2);
    const errors = posted().filter((b) => b.type === "jsError");
    assert.ok(errors.some((b) => /boom/.test(b.message) && b.line > 0));
    assert.ok(errors.some((b) => b.message === "late" && b.line === 0));
  });

  test("the page loads every script and style sheet it names", async () => {
    const missing = await page.evaluate(() => ["markdownit", "markdownitFootnote", "markdownitTaskLists",
      "DOMPurify", "hljs", "L", "mermaid"].filter((name) => !window[name]));
    assert.deepEqual(missing, []);
    const sheets = () => page.evaluate(() => [...document.styleSheets].map((s) => s.href.slice(s.href.lastIndexOf("/") + 1)));
    assert.deepEqual(await sheets(), ["leaflet.css", "hljs-light.min.css", "viewer.css"]);
    await page.evaluate(() => window.viewer.setup({ theme: "dark" }));
    await until(async () => (await sheets()).includes("hljs-dark.min.css"));
    assert.deepEqual(await sheets(), ["leaflet.css", "hljs-dark.min.css", "viewer.css"]);
  });
});
