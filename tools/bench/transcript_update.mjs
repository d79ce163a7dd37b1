#!/usr/bin/env node
// One updateExchange of a streaming answer in headless Chromium: the transcript holds a few
// answered exchanges and the answer being streamed has grown to 50 KB (or the size given); each
// run sends that answer a little longer, as the program does every 80 ms. Prints the median time
// in the page per update; the goal is 16 ms or less.
//   node tools/bench/transcript_update.mjs [KB] [RUNS]   (needs build/native/tools/page-assets)
import { ORIGIN, startHost } from "../../tests/pages/harness.mjs";

const kilobytes = Number(process.argv[2] ?? 50);
const runs = Number(process.argv[3] ?? 25);

function answerOf(bytes) {
  const paragraph = "The passage turns on a *single* word, and the **argument** that follows rests on it " +
    "([[ref:JHN.1.1]]); readers have long noted how the [commentary](https://example.org/notes) reads " +
    "it, and how the earlier chapters prepare the ground with `plain` words.\n\n";
  const parts = ["## An answer\n\n"];
  let section = 0;
  while (parts.join("").length < bytes) {
    section += 1;
    if (section % 6 === 0) parts.push(`### Part ${section}\n\n- one point\n- another point\n\n`);
    parts.push(paragraph);
  }
  return parts.join("").slice(0, bytes);
}

const exchange = (id, answer, streaming) => ({
  id, question: `Question ${id}?`, answer, streaming, context: "Reading: John 1 (KJV)",
  statusText: "", createdAt: "2026-02-03 04:05:06.789", status: streaming ? "streaming" : "done",
});

const host = await startHost();
try {
  const { page } = host;
  await page.goto(ORIGIN + "viewer.html");
  await page.waitForFunction(() => window.viewer && window.viewer.updateExchange);
  await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John" } }));
  const earlier = [1, 2, 3].map((i) => exchange(`e${i}`, answerOf(4 * 1024), false));
  const text = answerOf(kilobytes * 1024 + runs * 64);
  await page.evaluate(([list]) => window.viewer.renderTranscript(list, { baseURL: null, scrollToEnd: true }),
                      [[...earlier, exchange("live", "", true)]]);
  const times = await page.evaluate(async ([full, base, n, make]) => {
    const build = new Function("return " + make)();
    const out = [];
    for (let i = 0; i < n + 2; i++) {
      const answer = full.slice(0, base + i * 64);
      const start = performance.now();
      await window.viewer.updateExchange(build("live", answer, true), {});
      // Layout is part of what the page pays before the next frame.
      void document.body.offsetHeight;
      if (i >= 2) out.push(performance.now() - start);  // two warm-up runs
    }
    return out;
  }, [text, kilobytes * 1024, runs, exchange.toString()]);
  // The share of Markdown and sanitising alone, to tell it from the page's DOM work.
  const convert = await page.evaluate(([full, n]) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      window.viewer.htmlFor(full);
      out.push(performance.now() - start);
    }
    return out.sort((a, b) => a - b)[Math.floor(n / 2)];
  }, [text.slice(0, kilobytes * 1024), runs]);
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`  of which Markdown to sanitised HTML of the whole answer: median ${convert.toFixed(1)} ms`);
  console.log(`viewer updateExchange: ${kilobytes} KB streaming answer after 3 answered exchanges; ` +
              `median ${median.toFixed(1)} ms over ${times.length} runs ` +
              `(min ${times[0].toFixed(1)}, max ${times.at(-1).toFixed(1)}); goal 16 ms`);
} finally {
  await host.close();
}
