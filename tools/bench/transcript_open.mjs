#!/usr/bin/env node
// Opening a short and a long conversation in the Ask transcript, as the panel does it: the host
// evaluates one renderTranscript script holding every exchange (answers of about 3 KB with
// headings, lists, code and scripture links), scrolled to the end. For 5 and for 500 exchanges,
// each round either on a freshly loaded page or over the conversation the round before opened on
// the same page, prints the median time from the script's start until a frame shows the latest
// exchange, until the whole conversation is drawn, and the longest task of the page's main thread
// meanwhile (from a trace), in milliseconds, with the largest of those and the rounds whose longest
// task ran over 50 ms. The goals: the latest exchange within 200 ms and no task over 50 ms.
// A fresh page shares its renderer with the rounds before, so the garbage of the page it replaced
// is collected before the clock starts: otherwise the first collection of that page (200 MB of
// a long conversation's document, a cost no page the panel loads once carries) lands in the
// round's own drawing. Over another conversation, nothing is collected first: what the page
// leaves of the conversation it replaces is its own.
//   node tools/bench/transcript_open.mjs [ROUNDS]   (needs build/native/tools/page-assets)
import { ORIGIN, startHost } from "../../tests/pages/harness.mjs";

const rounds = Number(process.argv[2] ?? 5);
const SIZES = [5, 500];

function answer(n) {
  const refs = ["JHN.3.16", "ROM.5.1-11", "GEN.1.1-2.3", "PSA.23", "MAT.5.3"];
  const parts = [`## Answer ${n}\n\n`];
  for (let section = 0; parts.join("").length < 3000; section++) {
    parts.push(`See [[ref:${refs[(n + section) % refs.length]}]] and the **argument** that rests on it; ` +
               "readers have long noted how the [commentary](https://example.org/notes) reads it.\n\n");
    if (section % 2 === 0) parts.push("- first point\n- second point, a little longer\n  - nested\n\n");
    if (section % 3 === 1) parts.push("```js\nfunction verse(n) {\n  return n * 2;\n}\n```\n\n");
  }
  return parts.join("");
}

const exchanges = (count, prefix = "") => Array.from({ length: count }, (_, i) => ({
  answer: answer(i), context: "Reading: John 3 (KJV)", id: `${prefix}e${i}`, meta: "x/model · $0.0012",
  question: `Question ${i}?`, status: "done", streaming: false,
}));
const script = (list) => `window.viewer.renderTranscript(${JSON.stringify(list)}, ` +
                         `{"baseURL":"https://corvanel.localhost/session/s/","scrollToEnd":true})`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(1);

// The longest task of the renderer's main thread in a trace, in milliseconds.
function longestTask(trace) {
  const main = trace.traceEvents.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain")
    .map((e) => `${e.pid}:${e.tid}`);
  const tasks = trace.traceEvents.filter((e) => e.name === "RunTask" && e.ph === "X" &&
                                                main.includes(`${e.pid}:${e.tid}`));
  return Math.max(0, ...tasks.map((e) => (e.dur ?? 0) / 1000));
}

async function loadPage(page) {
  await page.goto(ORIGIN + "viewer.html");
  await page.waitForFunction(() => window.viewer && window.viewer.renderTranscript);
  await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John", ROM: "Romans" } }));
}

// One round: the script is on the page before the clock starts, as the host hands it over.
async function openRound(page, text, lastId) {
  const browser = page.context().browser();
  await page.evaluate((t) => { window.benchScript = t; }, text);
  await browser.startTracing(page, { categories: ["toplevel", "disabled-by-default-devtools.timeline"] });
  const times = await page.evaluate((last) => new Promise((resolve) => {
    const start = performance.now();
    let latest = null, done = null;
    const finish = () => { if (latest !== null && done !== null) resolve([latest - start, done - start]); };
    const watch = () => {
      if (document.getElementById(last)) {
        latest = performance.now();
        finish();
      } else {
        requestAnimationFrame(watch);
      }
    };
    requestAnimationFrame(watch);
    // As the host runs it: one script, its text parsed with the call.
    (0, eval)(window.benchScript).then(() => requestAnimationFrame(() => { done = performance.now(); finish(); }));
  }), lastId);
  const trace = JSON.parse((await browser.stopTracing()).toString());
  return { shown: times[0], whole: times[1], longest: longestTask(trace) };
}

const host = await startHost();
try {
  const { page } = host;
  const cdp = await page.context().newCDPSession(page);
  await page.setViewportSize({ width: 900, height: 700 });
  for (const count of SIZES) {
    for (const over of [false, true]) {
      const results = [];
      if (over) {
        await loadPage(page);
        await page.evaluate((t) => (0, eval)(t), script(exchanges(count, "before-")));
      }
      for (let round = 0; round < rounds; round++) {
        if (!over) {
          await loadPage(page);
          await cdp.send("HeapProfiler.collectGarbage");
        }
        const prefix = over ? `r${round}-` : "";
        results.push(await openRound(page, script(exchanges(count, prefix)), `ex-${prefix}e${count - 1}`));
      }
      const of = (key) => results.map((r) => r[key]);
      console.log(`transcript open, ${count} exchanges (${(script(exchanges(count)).length / 1024).toFixed(0)} KB script), ` +
                  `${over ? "over another" : "fresh page"}, median of ${rounds}: ` +
                  `latest shown ${ms(median(of("shown")))} ms (max ${ms(Math.max(...of("shown")))}), ` +
                  `all drawn ${ms(median(of("whole")))} ms, ` +
                  `longest task ${ms(median(of("longest")))} ms (max ${ms(Math.max(...of("longest")))}, ` +
                  `over 50 ms in ${of("longest").filter((t) => t > 50).length} of ${rounds} rounds)`);
    }
  }
} finally {
  await host.close();
}
