#!/usr/bin/env node
// Pictures of the viewer page showing a sample study, light and dark, for a reviewer (not a
// test). The page is served from the asset table as in the page tests; map tiles are not
// fetched, so the map shows its text list.
//   node tools/viewer-shot.mjs OUT_DIR   (writes viewer-light.png and viewer-dark.png)
import path from "node:path";
import { ORIGIN, startHost } from "../tests/pages/harness.mjs";

const out = process.argv[2] ?? ".";
const study = `# The Good Shepherd

Jesus calls himself the good shepherd in [[ref:JHN.10.11]], echoing [[ref:PSA.23]] and the
promise of [[ref:EZK.34.11-16]]. Compare the lost sheep of [[ref:LUK.15.3-7]].[^1]

> I am the good shepherd. The good shepherd lays down his life for the sheep.

## Themes

| Passage | Shepherd | Sheep |
|---|---|---|
| Psalm 23 | the LORD | David |
| John 10 | Jesus | his own |

- [x] Read John 10
- [ ] Compare Ezekiel 34

\`\`\`mermaid
graph LR
  A[Shepherd] --> B[Knows the sheep]
  B --> C[Lays down his life]
\`\`\`

\`\`\`python
def count(sheep):
    return sum(1 for s in sheep if s.found)  # ninety-nine and one
\`\`\`

\`\`\`map
{"markers": [{"lat": 31.78, "lng": 35.23, "label": "Jerusalem", "note": "John 10 is set here"},
             {"lat": 31.70, "lng": 35.20, "label": "Bethlehem"}], "caption": "Judea"}
\`\`\`

[^1]: The parable is told to the Pharisees and scribes.
`;

const host = await startHost();
try {
  const { page } = host;
  await page.route("https://**", (route) => route.abort());
  await page.setViewportSize({ width: 760, height: 1250 });
  for (const theme of ["light", "dark"]) {
    await page.goto(ORIGIN + "viewer.html");
    await page.waitForFunction(() => window.viewer);
    await page.evaluate(([t, md]) => {
      window.viewer.setup({ theme: t, bookNames: { JHN: "John", PSA: "Psalms", EZK: "Ezekiel", LUK: "Luke" } });
      return window.viewer.renderMarkdown(md, { baseURL: null, placeholder: "" });
    }, [theme, study]);
    await page.waitForTimeout(800);
    await page.screenshot({ path: path.join(out, `viewer-${theme}.png`), fullPage: true });
  }
} finally {
  await host.close();
}
