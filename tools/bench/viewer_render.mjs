#!/usr/bin/env node
// renderMarkdown of a 200 KB answer (20 scripture links, 5 code blocks, one diagram) in headless
// Chromium, the page served from the asset table as in the page tests. Prints the median of the
// timed runs in milliseconds; the goal is 100 ms or less.
//   node tools/bench/viewer_render.mjs [RUNS]   (needs build/native/tools/page-assets)
import { ORIGIN, startHost } from "../../tests/pages/harness.mjs";

const runs = Number(process.argv[2] ?? 15);

function answer() {
  const refs = ["JHN.3.16", "ROM.5.1-11", "GEN.1.1-2.3", "PSA.23", "MAT.5.3", "ISA.53.5", "1CO.13.4-7",
                "EPH.2.8", "HEB.11.1", "PHP.4.13", "JAS.1.5", "1JN.4.8", "REV.21.4", "PRO.3.5-6",
                "LUK.15.11-32", "ACT.2.38", "GAL.5.22-23", "MIC.6.8", "ECC.3.1", "2TI.3.16"];
  const paragraph = "The passage turns on a *single* word, and the **argument** that follows rests on it; " +
    "readers have long noted how the [commentary](https://example.org/notes) reads it, and how the " +
    "earlier chapters prepare the ground for it with care and with `plain` words.\n\n";
  const parts = ["# A study of grace\n\n"];
  let section = 0;
  while (parts.join("").length < 200 * 1024) {
    section += 1;
    parts.push(`## Section ${section}\n\n`);
    if (section <= refs.length) parts.push(`See [[ref:${refs[section - 1]}]] for the text.\n\n`);
    if (section <= 5) parts.push("```js\nfunction verse(n) {\n  return n * 2; // doubled\n}\n```\n\n");
    if (section === 6) parts.push("```mermaid\ngraph TD\n  A[Law] --> B[Grace]\n  B --> C[Faith]\n```\n\n");
    if (section % 7 === 0) parts.push("| Book | Theme |\n|---|---|\n| John | Life |\n| Romans | Grace |\n\n");
    parts.push(paragraph.repeat(6));
  }
  return parts.join("");
}

const host = await startHost();
try {
  const { page } = host;
  await page.goto(ORIGIN + "viewer.html");
  await page.waitForFunction(() => window.viewer && window.viewer.renderMarkdown);
  await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John", ROM: "Romans" } }));
  const markdown = answer();
  const times = await page.evaluate(async ([text, n]) => {
    const out = [];
    for (let i = 0; i < n + 2; i++) {
      const start = performance.now();
      await window.viewer.renderMarkdown(text, { baseURL: null, placeholder: "" });
      if (i >= 2) out.push(performance.now() - start);  // two warm-up runs
    }
    return out;
  }, [markdown, runs]);
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const checks = await page.evaluate(() => ({
    refs: document.querySelectorAll("a.ref").length,
    code: document.querySelectorAll("pre.hljs").length,
    diagrams: document.querySelectorAll("div.mermaid svg").length,
  }));
  console.log(`viewer renderMarkdown: ${(markdown.length / 1024).toFixed(0)} KB, ${checks.refs} refs, ` +
              `${checks.code} code blocks, ${checks.diagrams} diagram; median ${median.toFixed(1)} ms ` +
              `over ${times.length} runs (min ${times[0].toFixed(1)}, max ${times.at(-1).toFixed(1)})`);
} finally {
  await host.close();
}
