#!/usr/bin/env node
// Opening a short and a long conversation in the Ask transcript, as the panel does it: the host
// evaluates one renderTranscript script holding every exchange (answers of about 3 KB with
// headings, lists, code and scripture links), scrolled to the end. For 5 and for 500 exchanges,
// on a freshly loaded page each round, prints the median time from the script's start until a
// frame shows the latest exchange, until the whole conversation is drawn, and the longest task
// of the page's main thread meanwhile (from a trace), in milliseconds. The goals: the latest
// exchange within 200 ms and no task over 50 ms.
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

const exchanges = (count) => Array.from({ length: count }, (_, i) => ({
  answer: answer(i), context: "Reading: John 3 (KJV)", id: `e${i}`, meta: "x/model · $0.0012",
  question: `Question ${i}?`, status: "done", streaming: false,
}));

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

const host = await startHost();
try {
  const { page } = host;
  const browser = page.context().browser();
  await page.setViewportSize({ width: 900, height: 700 });
  for (const count of SIZES) {
    const script = `window.viewer.renderTranscript(${JSON.stringify(exchanges(count))}, ` +
                   `{"baseURL":"https://corvanel.localhost/session/s/","scrollToEnd":true})`;
    const shown = [], whole = [], longest = [];
    for (let round = 0; round < rounds; round++) {
      await page.goto(ORIGIN + "viewer.html");
      await page.waitForFunction(() => window.viewer && window.viewer.renderTranscript);
      await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John", ROM: "Romans" } }));
      // The script is on the page before the clock starts, as the host hands it over.
      await page.evaluate((text) => { window.benchScript = text; }, script);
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
      }), `ex-e${count - 1}`);
      const trace = JSON.parse((await browser.stopTracing()).toString());
      shown.push(times[0]);
      whole.push(times[1]);
      longest.push(longestTask(trace));
    }
    console.log(`transcript open, ${count} exchanges (${(script.length / 1024).toFixed(0)} KB script), ` +
                `median of ${rounds}: latest shown ${ms(median(shown))} ms, all drawn ${ms(median(whole))} ms, ` +
                `longest task ${ms(median(longest))} ms (max ${ms(Math.max(...longest))})`);
  }
} finally {
  await host.close();
}
