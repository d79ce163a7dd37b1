// The reader page under test: opened on the harness's host, every host call checked against the
// protocol table before it is made, and every posted message checked against it afterwards.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { ORIGIN, startHost } from "./harness.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const PROTOCOL = JSON.parse(readFileSync(path.join(root, "app/web/reader-protocol.json"), "utf8"));

const VERSE_KEY = /^[A-Z0-9]+\.[0-9]+\.[0-9]+$/;

// The problems of value against a type text of the table, each with its path.
export function typeErrors(type, value, where = "value") {
  if (type.endsWith("|null")) return value === null ? [] : typeErrors(type.slice(0, -5), value, where);
  if (type.endsWith("[]")) {
    if (!Array.isArray(value)) return [`${where}: expected a list of ${type.slice(0, -2)}`];
    return value.flatMap((item, i) => typeErrors(type.slice(0, -2), item, `${where}[${i}]`));
  }
  const ok = {
    string: () => typeof value === "string",
    number: () => typeof value === "number" && Number.isFinite(value),
    integer: () => Number.isInteger(value),
    boolean: () => typeof value === "boolean",
    verseKey: () => typeof value === "string" && VERSE_KEY.test(value),
  }[type];
  if (ok) return ok() ? [] : [`${where}: ${JSON.stringify(value)} is not a ${type}`];
  const named = PROTOCOL.types[type];
  if (!named) return [`${where}: the table has no type ${type}`];
  if (named.enum) return named.enum.includes(value) ? [] : [`${where}: ${JSON.stringify(value)} is not a ${type}`];
  return memberErrors(named, value, where);
}

export function memberErrors(shape, value, where) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return [`${where}: expected an object`];
  const errors = [];
  const known = new Set();
  for (const [key, type] of Object.entries(shape)) {
    const optional = key.endsWith("?");
    const name = optional ? key.slice(0, -1) : key;
    known.add(name);
    if (!(name in value)) {
      if (!optional) errors.push(`${where}: ${name} is missing`);
    } else {
      errors.push(...typeErrors(type, value[name], `${where}.${name}`));
    }
  }
  for (const name of Object.keys(value)) if (!known.has(name)) errors.push(`${where}: ${name} is not in the table`);
  return errors;
}

// A posted message as the host receives it ({handler, body}) against the table.
export function messageErrors({ handler, body }) {
  const table = handler === PROTOCOL.handler ? PROTOCOL.posts : handler === "host" ? PROTOCOL.hostPosts : null;
  if (!table) return [`unexpected handler ${handler}`];
  if (!body || typeof body.type !== "string" || !(body.type in table)) return [`${handler}: unknown message ${JSON.stringify(body)}`];
  const { type, ...rest } = body;
  return memberErrors(table[type], rest, `${handler}.${type}`);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(check, what = "the condition", ms = 3000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(15);
  }
}

// Runs body with a fresh reader page that has posted "ready"; every message the page posts, even
// one a test clears away, must be one the table describes.
export async function withReader(body, { viewport = { width: 900, height: 700 } } = {}) {
  const host = await startHost({ checkMessage: messageErrors });
  try {
    await host.page.setViewportSize(viewport);
    await host.page.goto(ORIGIN + "reader.html");
    await until(() => host.messages.some((m) => m.message.body?.type === "ready"), "ready");
    const reader = new Reader(host);
    await body(reader);
    assert.deepEqual(host.protocolErrors.splice(0), [], "messages outside the protocol table");
  } finally {
    await host.close();
  }
}

class Reader {
  constructor(host) {
    this.host = host;
    this.page = host.page;
  }

  // The bodies the page posted under "reader", oldest first, optionally of one type.
  posts(type) {
    return this.host.messages
      .filter((m) => m.message.handler === PROTOCOL.handler)
      .map((m) => m.message.body)
      .filter((b) => !type || b.type === type);
  }

  clear() {
    this.host.clear();
  }

  // window.reader[name](...args) as the host would call it; the arguments must fit the table.
  async call(name, ...args) {
    const spec = PROTOCOL.functions[name];
    assert.ok(spec, `the table has no function ${name}`);
    const errors = spec.arguments.flatMap((type, i) => typeErrors(type, args[i], `${name}#${i}`));
    assert.deepEqual(errors, [], "a call outside the protocol table");
    return this.page.evaluate(([n, a]) => window.reader[n](...a), [name, args]);
  }

  // The same call without the table's check, for the page's tolerance of malformed input.
  callUnchecked(name, ...args) {
    return this.page.evaluate(([n, a]) => window.reader[n](...a), [name, args]);
  }

  eval(fn, arg) {
    return this.page.evaluate(fn, arg);
  }
}

// Settings as the host sends them, with the defaults of the page's stylesheet.
export function settings(overrides = {}) {
  return {
    theme: "light", font: 'ui-serif, "New York", Georgia, serif', size: 18, line: 1.6, para: 0.6,
    width: 38, margin: 32, justify: false, verseNumbers: true, headings: true, footnotes: true,
    redLetters: false, noteMarkers: true, ...overrides,
  };
}
