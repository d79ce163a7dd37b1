#!/usr/bin/env node
// renderMarkdown of a 200 KB answer (20 scripture links, 5 code blocks, one diagram) in headless
// Chromium, the page served from the asset table as in the page tests. Prints, as medians of the
// timed runs in milliseconds: renderMarkdown until it resolves, the same until the next frame has
// laid the document out, markdown-it alone on the same text (the page's options, plug-ins and
// code highlighting) and the ratio of the two; then the same render with a diagram not drawn
// before. The goal is 100 ms or less, or at most twice markdown-it alone.
//   node tools/bench/viewer_render.mjs [RUNS]   (needs build/native/tools/page-assets)
import { ORIGIN, startHost } from "../../tests/pages/harness.mjs";

const runs = Number(process.argv[2] ?? 21);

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

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(1);

const host = await startHost();
try {
  const { page } = host;
  await page.goto(ORIGIN + "viewer.html");
  await page.waitForFunction(() => window.viewer && window.viewer.renderMarkdown);
  await page.evaluate(() => window.viewer.setup({ theme: "light", bookNames: { JHN: "John", ROM: "Romans" } }));
  const markdown = answer();
  // Each run times the page and markdown-it alone back to back, so that a change in the machine's
  // load touches both.
  const times = await page.evaluate(async ([text, n]) => {
    const md = window.markdownit({
      html: true, linkify: true, typographer: true, breaks: false,
      highlight: (code, lang) => (lang && window.hljs.getLanguage(lang)
        ? '<pre class="hljs"><code>' + window.hljs.highlight(code, { language: lang, ignoreIllegals: true }).value + "</code></pre>"
        : ""),
    }).use(window.markdownitFootnote).use(window.markdownitTaskLists, { enabled: false });
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const out = { render: [], shown: [], markdownIt: [], cold: [] };
    for (let i = 0; i < n + 2; i++) {
      await nextFrame();
      let start = performance.now();
      await window.viewer.renderMarkdown(text, { baseURL: null, placeholder: "" });
      const resolved = performance.now() - start;
      await nextFrame();
      const shown = performance.now() - start;
      start = performance.now();
      md.render(text);
      const alone = performance.now() - start;
      await nextFrame();
      // A diagram the page has not drawn before.
      const fresh = text.replace("A[Law]", `A[Law ${i}]`);
      start = performance.now();
      await window.viewer.renderMarkdown(fresh, { baseURL: null, placeholder: "" });
      const cold = performance.now() - start;
      if (i < 2) continue;  // two warm-up runs
      out.render.push(resolved);
      out.shown.push(shown);
      out.markdownIt.push(alone);
      out.cold.push(cold);
    }
    return out;
  }, [markdown, runs]);
  const checks = await page.evaluate(() => ({
    refs: document.querySelectorAll("a.ref").length,
    code: document.querySelectorAll("pre.hljs").length,
    diagrams: document.querySelectorAll("div.mermaid svg").length,
  }));
  const render = median(times.render);
  const alone = median(times.markdownIt);
  console.log(`viewer renderMarkdown: ${(markdown.length / 1024).toFixed(0)} KB, ${checks.refs} refs, ` +
              `${checks.code} code blocks, ${checks.diagrams} diagram; medians over ${times.render.length} runs`);
  console.log(`  renderMarkdown ${ms(render)} ms (min ${ms(Math.min(...times.render))}, max ${ms(Math.max(...times.render))})`);
  console.log(`  markdown-it alone ${ms(alone)} ms; ratio ${(render / alone).toFixed(2)}`);
  console.log(`  until the next frame has laid it out ${ms(median(times.shown))} ms`);
  console.log(`  with a diagram not drawn before ${ms(median(times.cold))} ms`);
} finally {
  await host.close();
}
