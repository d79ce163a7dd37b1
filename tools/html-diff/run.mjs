#!/usr/bin/env node
// Differential test of the HTML parser: every document of the corpus is parsed by
// `corvanel-bench html-tree` and by parse5, and both trees are compared in the html5lib text
// format. Writes one JUnit <testcase> per document.
//
// usage: node run.mjs --bench PATH --corpus DIR [--junit FILE]
// Exits 77 (skipped) when parse5 is not installed, 1 when any document differs.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const SKIPPED = 77;

function option(name) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

const NS = {
  svg: 'http://www.w3.org/2000/svg',
  math: 'http://www.w3.org/1998/Math/MathML',
  xlink: 'http://www.w3.org/1999/xlink',
  xml: 'http://www.w3.org/XML/1998/namespace',
  xmlns: 'http://www.w3.org/2000/xmlns/',
};

function attributeName(attr) {
  for (const prefix of ['xlink', 'xml', 'xmlns']) {
    if (attr.namespace === NS[prefix]) return `${prefix} ${attr.name}`;
  }
  return attr.name;
}

// The same picture `corvanel-bench html-tree` prints; doctypes show without their name because
// the program's tree does not keep it.
function dump(document) {
  const lines = [];
  const line = (depth, text) => lines.push(`| ${'  '.repeat(depth)}${text}`);
  const walk = (parent, depth) => {
    for (const node of parent.childNodes) {
      switch (node.nodeName) {
        case '#text': line(depth, `"${node.value}"`); break;
        case '#comment': line(depth, `<!-- ${node.data} -->`); break;
        case '#documentType': line(depth, '<!DOCTYPE>'); break;
        default: {
          const prefix = node.namespaceURI === NS.svg ? 'svg ' : node.namespaceURI === NS.math ? 'math ' : '';
          line(depth, `<${prefix}${node.tagName}>`);
          const attrs = node.attrs.map((a) => [attributeName(a), a.value]);
          attrs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
          for (const [name, value] of attrs) line(depth + 1, `${name}="${value}"`);
          if (node.content) {
            line(depth + 1, 'content');
            walk(node.content, depth + 2);
          }
          walk(node, depth + 1);
        }
      }
    }
  };
  walk(document, 0);
  return lines.length ? lines.join('\n') + '\n' : '';
}

function xmlEscape(text) {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c])
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g, (c) => `\\x${c.charCodeAt(0).toString(16)}`);
}

function firstDifference(expected, actual) {
  const a = expected.split('\n');
  const b = actual.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) return `line ${i + 1}:\n  parse5:   ${a[i] ?? '(end)'}\n  corvanel: ${b[i] ?? '(end)'}`;
  }
  return '';
}

async function main() {
  const bench = option('--bench');
  const corpus = option('--corpus');
  const junit = option('--junit');
  if (!bench || !corpus) {
    console.error('usage: node run.mjs --bench PATH --corpus DIR [--junit FILE]');
    return 2;
  }
  let parse5;
  try {
    parse5 = await import('parse5');
  } catch {
    console.log('html differential: parse5 is not installed (run tools/bootstrap); skipped');
    return SKIPPED;
  }
  const files = readdirSync(corpus).filter((f) => f.endsWith('.html')).sort();
  const cases = [];
  for (const file of files) {
    const path = join(corpus, file);
    const text = new TextDecoder('utf-8').decode(readFileSync(path));
    const expected = dump(parse5.parse(text));
    const run = spawnSync(bench, ['html-tree', path], { encoding: 'utf8', maxBuffer: 1 << 28 });
    let failure = null;
    if (run.status !== 0) {
      failure = `corvanel-bench exited with ${run.status ?? run.signal}: ${run.stderr}`;
    } else if (run.stdout !== expected) {
      failure = firstDifference(expected, run.stdout) +
        `\n--- parse5\n${expected}--- corvanel\n${run.stdout}`;
    }
    cases.push({ file, failure });
    console.log(`${failure ? 'FAIL' : 'ok  '} ${file}`);
    if (failure) console.log(failure.split('\n').slice(0, 3).map((l) => `     ${l}`).join('\n'));
  }
  const failed = cases.filter((c) => c.failure).length;
  if (junit) {
    mkdirSync(dirname(junit), { recursive: true });
    const body = cases.map(({ file, failure }) => {
      const open = `  <testcase classname="html_differential" name="${xmlEscape(file)}"`;
      if (!failure) return `${open}/>`;
      return `${open}>\n    <failure message="tree differs from parse5">${xmlEscape(failure)}</failure>\n  </testcase>`;
    });
    writeFileSync(junit,
      `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="html_differential" tests="${cases.length}" failures="${failed}">\n${body.join('\n')}\n</testsuite>\n`);
  }
  console.log(`html differential: ${cases.length - failed} of ${cases.length} documents match parse5`);
  return failed ? 1 : 0;
}

process.exitCode = await main();
