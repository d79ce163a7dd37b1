#!/usr/bin/env node
// A streamed answer in the Ask transcript, as the panel sends it: the answer (60 KB of headings,
// paragraphs, lists, code, tables and scripture links) arrives in 2,400 pieces of about 25
// characters, and the page gets one updateExchange for every 25 pieces (one call per 80 ms of
// streaming), the view following the bottom. Each call is timed until it resolves, the layout
// it forces included; between calls the page draws a frame. Prints the median and the maximum
// of the calls once the answer has reached 50 KB, and of the whole stream, in milliseconds.
// The goal is 16 ms or less for one update of a 50 KB answer.
//   node tools/bench/transcript_stream.mjs [ROUNDS]   (needs build/native/tools/page-assets)
import { ORIGIN, startHost } from "../../tests/pages/harness.mjs";

const rounds = Number(process.argv[2] ?? 3);
const PIECES_PER_UPDATE = 25;

function answer() {
  const refs = ["JHN.3.16", "ROM.5.1-11", "GEN.1.1-2.3", "PSA.23", "MAT.5.3", "ISA.53.5", "1CO.13.4-7"];
  const paragraph = "The passage turns on a *single* word, and the **argument** that follows rests on it; " +
    "readers have long noted how the [commentary](https://example.org/notes) reads it, with `plain` words.\n\n";
  const parts = ["# A study of grace\n\n"];
  let section = 0;
  while (parts.join("").length < 60 * 1024) {
    section += 1;
    parts.push(`## Section ${section}\n\n`);
    parts.push(`See [[ref:${refs[section % refs.length]}]] for the text.\n\n`);
    parts.push(paragraph.repeat(2));
    if (section % 3 === 0) parts.push("- first point\n- second point, a little longer\n  - nested\n- third\n\n");
    if (section % 4 === 0) parts.push("```js\nfunction verse(n) {\n  return n * 2; // doubled\n}\n```\n\n");
    if (section % 5 === 0) parts.push("| Book | Theme |\n|---|---|\n| John | Life |\n| Romans | Grace |\n\n");
    parts.push(paragraph);
  }
  return parts.join("");
}

// Pieces of 15 to 35 characters, cut anywhere, as a model's output arrives.
function pieces(text) {
  const out = [];
  let seed = 7;
  for (let i = 0; i < text.length;) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const n = 15 + (seed % 21);
    out.push(text.slice(i, i + n));
    i += n;
  }
  return out;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(1);

const host = await startHost();
try {
  const { page } = host;
  await page.setViewportSize({ width: 900, height: 700 });
  await page.goto(ORIGIN + "viewer.html");
  await page.waitForFunction(() => window.viewer && window.viewer.updateExchange);
  await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John", ROM: "Romans" } }));
  const text = answer();
  const list = pieces(text);
  const times = await page.evaluate(async ([chunks, every, n]) => {
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const earlier = { id: "e0", question: "Before?", answer: "An earlier **answer**.\n\n".repeat(40), streaming: false };
    const out = [];
    for (let round = 0; round < n; round++) {
      await window.viewer.renderTranscript([earlier, { id: "e1", question: "Why?", answer: "", streaming: true,
                                                       statusText: "Thinking…" }], { baseURL: null, scrollToEnd: true });
      let shown = "";
      for (let i = 0; i < chunks.length; i += every) {
        shown += chunks.slice(i, i + every).join("");
        await nextFrame();
        const start = performance.now();
        await window.viewer.updateExchange({ id: "e1", question: "Why?", answer: shown, streaming: true }, {});
        out.push([shown.length, performance.now() - start]);
      }
    }
    return out;
  }, [list, PIECES_PER_UPDATE, rounds]);
  const all = times.map((t) => t[1]);
  const at50 = times.filter((t) => t[0] >= 50 * 1024).map((t) => t[1]);
  console.log(`transcript streaming: ${(text.length / 1024).toFixed(0)} KB answer in ${list.length} pieces, ` +
              `one updateExchange per ${PIECES_PER_UPDATE} pieces, ${rounds} rounds`);
  console.log(`  update of a 50 KB answer or more: median ${ms(median(at50))} ms, max ${ms(Math.max(...at50))} ms ` +
              `(${at50.length} updates)`);
  console.log(`  every update of the stream: median ${ms(median(all))} ms, max ${ms(Math.max(...all))} ms ` +
              `(${all.length} updates)`);
} finally {
  await host.close();
}
