// Chapter payloads for the reader page's tests, benchmark and screenshots: stored chapter HTML
// written the way the import's chapter builder writes it (one line, attributes in its order,
// every text escaped), with the payload members the reader view sends beside it.

export const escapeHtml = (text) =>
  String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// A verse's runs: a plain text, or {text, span} for an inline class, or {note, label} for a
// footnote marker.
function verseHtml(book, chapter, verse, runs, end) {
  const key = `${book}.${chapter}.${verse}`;
  const label = end ? `${verse}-${end}` : String(verse);
  const endAttr = end ? ` data-end="${end}"` : "";
  const span = (text) =>
    `<span class="v" data-ref="${key}" data-native="${chapter}:${verse}"${endAttr}>${escapeHtml(text)}</span>`;
  let html = `<sup class="vn" data-ref="${key}">${label}</sup>`;
  for (const run of runs) {
    if (typeof run === "string") html += span(run);
    else if (run.note !== undefined)
      html += `<span class="fn" role="button" tabindex="0" data-note="${escapeHtml(run.note)}">${escapeHtml(run.label || "*")}</span>`;
    else html += `<span class="${run.span}">${span(run.text)}</span>`;
  }
  return html;
}

// blocks: {heading, level} or {kind, verses: [[n, runs, end?], …]}.
export function chapterHtml(book, chapter, blocks) {
  let html = "";
  for (const block of blocks) {
    if (block.heading !== undefined) {
      const tag = `h${block.level || 3}`;
      html += `<${tag} class="s">${escapeHtml(block.heading)}</${tag}>`;
      continue;
    }
    html += `<p class="${block.kind || "p"}">`;
    block.verses.forEach(([n, runs, end], i) => {
      if (i > 0) html += " ";
      html += verseHtml(book, chapter, n, typeof runs === "string" ? [runs] : runs, end);
    });
    html += "</p>";
  }
  return html;
}

export function payload(book, chapter, title, html, extra = {}) {
  return { html, title, subtitle: "", bookId: book, chapter, scrollTo: null, flash: false, ...extra };
}

const GENESIS_1 = [
  "In the beginning God created the heaven and the earth.",
  "And the earth was without form, and void; and darkness was upon the face of the deep. And the Spirit of God moved upon the face of the waters.",
  "And God said, Let there be light: and there was light.",
  "And God saw the light, that it was good: and God divided the light from the darkness.",
  "And God called the light Day, and the darkness he called Night. And the evening and the morning were the first day.",
  "And God said, Let there be a firmament in the midst of the waters, and let it divide the waters from the waters.",
  "And God made the firmament, and divided the waters which were under the firmament from the waters which were above the firmament: and it was so.",
  "And God called the firmament Heaven. And the evening and the morning were the second day.",
  "And God said, Let the waters under the heaven be gathered together unto one place, and let the dry land appear: and it was so.",
  "And God called the dry land Earth; and the gathering together of the waters called he Seas: and God saw that it was good.",
  "And God said, Let the earth bring forth grass, the herb yielding seed, and the fruit tree yielding fruit after his kind, whose seed is in itself, upon the earth: and it was so.",
  "And the earth brought forth grass, and herb yielding seed after his kind, and the tree yielding fruit, whose seed was in itself, after his kind: and God saw that it was good.",
  "And the evening and the morning were the third day.",
  "And God said, Let there be lights in the firmament of the heaven to divide the day from the night; and let them be for signs, and for seasons, and for days, and years:",
  "And let them be for lights in the firmament of the heaven to give light upon the earth: and it was so.",
  "And God made two great lights; the greater light to rule the day, and the lesser light to rule the night: he made the stars also.",
  "And God set them in the firmament of the heaven to give light upon the earth,",
  "And to rule over the day and over the night, and to divide the light from the darkness: and God saw that it was good.",
  "And the evening and the morning were the fourth day.",
  "And God said, Let the waters bring forth abundantly the moving creature that hath life, and fowl that may fly above the earth in the open firmament of heaven.",
  "And God created great whales, and every living creature that moveth, which the waters brought forth abundantly, after their kind, and every winged fowl after his kind: and God saw that it was good.",
  "And God blessed them, saying, Be fruitful, and multiply, and fill the waters in the seas, and let fowl multiply in the earth.",
  "And the evening and the morning were the fifth day.",
  "And God said, Let the earth bring forth the living creature after his kind, cattle, and creeping thing, and beast of the earth after his kind: and it was so.",
  "And God made the beast of the earth after his kind, and cattle after their kind, and every thing that creepeth upon the earth after his kind: and God saw that it was good.",
  "And God said, Let us make man in our image, after our likeness: and let them have dominion over the fish of the sea, and over the fowl of the air, and over the cattle, and over all the earth, and over every creeping thing that creepeth upon the earth.",
  "So God created man in his own image, in the image of God created he him; male and female created he them.",
  "And God blessed them, and God said unto them, Be fruitful, and multiply, and replenish the earth, and subdue it: and have dominion over the fish of the sea, and over the fowl of the air, and over every living thing that moveth upon the earth.",
  "And God said, Behold, I have given you every herb bearing seed, which is upon the face of all the earth, and every tree, in the which is the fruit of a tree yielding seed; to you it shall be for meat.",
  "And to every beast of the earth, and to every fowl of the air, and to every thing that creepeth upon the earth, wherein there is life, I have given every green herb for meat: and it was so.",
  "And God saw every thing that he had made, and, behold, it was very good. And the evening and the morning were the sixth day.",
];

// Paragraphs as the King James sets them, a heading and two footnotes, as an eBible book has.
export function genesis1() {
  const v = (n) => [n, GENESIS_1[n - 1]];
  const withNote = (n, at, note, label) => {
    const text = GENESIS_1[n - 1];
    const cut = text.indexOf(at) + at.length;
    return [n, [text.slice(0, cut), { note, label }, text.slice(cut)]];
  };
  const html = chapterHtml("GEN", 1, [
    { heading: "The Creation" },
    { kind: "p", verses: [v(1), withNote(2, "moved", "Or, was brooding", "a"), v(3), v(4), v(5)] },
    { kind: "p", verses: [withNote(6, "firmament", "Heb. expansion", "b"), v(7), v(8)] },
    { kind: "p", verses: [v(9), v(10), v(11), v(12), v(13)] },
    { kind: "p", verses: [v(14), v(15), v(16), v(17), v(18), v(19)] },
    { kind: "p", verses: [v(20), v(21), v(22), v(23)] },
    { kind: "p", verses: [v(24), v(25)] },
    { kind: "p", verses: [v(26), v(27), v(28)] },
    { kind: "p", verses: [v(29), v(30), v(31)] },
  ]);
  return payload("GEN", 1, "Genesis 1", html, { subtitle: "King James Version" });
}

const STANZAS = ["ALEPH", "BETH", "GIMEL", "DALETH", "HE", "VAU", "ZAIN", "CHETH", "TETH", "JOD",
  "CAPH", "LAMED", "MEM", "NUN", "SAMECH", "AIN", "PE", "TZADDI", "KOPH", "RESH", "SCHIN", "TAU"];

// The first stanzas' lines; later stanzas take them again in turn, which keeps the fixture small
// while every verse still has a text of the usual length.
const PSALM_LINES = [
  ["Blessed are the undefiled in the way,", "who walk in the law of the LORD."],
  ["Blessed are they that keep his testimonies,", "and that seek him with the whole heart."],
  ["They also do no iniquity:", "they walk in his ways."],
  ["Thou hast commanded us", "to keep thy precepts diligently."],
  ["O that my ways were directed", "to keep thy statutes!"],
  ["Then shall I not be ashamed,", "when I have respect unto all thy commandments."],
  ["I will praise thee with uprightness of heart,", "when I shall have learned thy righteous judgments."],
  ["I will keep thy statutes:", "O forsake me not utterly."],
  ["Wherewithal shall a young man cleanse his way?", "by taking heed thereto according to thy word."],
  ["With my whole heart have I sought thee:", "O let me not wander from thy commandments."],
  ["Thy word have I hid in mine heart,", "that I might not sin against thee."],
  ["Blessed art thou, O LORD:", "teach me thy statutes."],
  ["With my lips have I declared", "all the judgments of thy mouth."],
  ["I have rejoiced in the way of thy testimonies,", "as much as in all riches."],
  ["I will meditate in thy precepts,", "and have respect unto thy ways."],
  ["I will delight myself in thy statutes:", "I will not forget thy word."],
];

// Twenty-two stanzas of eight verses (176), each under its letter's heading; every verse a pair of
// poetry lines, "LORD" in small capitals as the divine name.
export function psalm119() {
  const blocks = [];
  for (let s = 0; s < STANZAS.length; s++) {
    blocks.push({ heading: `${STANZAS[s]}.`, level: 4 });
    for (let i = 1; i <= 8; i++) {
      const n = s * 8 + i;
      const [first, second] = PSALM_LINES[(n - 1) % PSALM_LINES.length];
      const runs = (text) => {
        const at = text.indexOf("LORD");
        if (at < 0) return [text];
        return [text.slice(0, at), { span: "nd", text: "Lord" }, text.slice(at + 4)].filter((r) => r !== "");
      };
      blocks.push({ kind: "q1", verses: [[n, runs(first)]] });
      blocks.push({ kind: "q2", verses: [[n, runs(second)]] });
    }
  }
  // The second line of a verse carries no verse number: the builder writes one only at a verse start.
  let html = chapterHtml("PSA", 119, blocks);
  html = html.replace(/<p class="q2"><sup class="vn" data-ref="[^"]+">\d+<\/sup>/g, '<p class="q2">');
  return payload("PSA", 119, "Psalms 119", html, { subtitle: "King James Version" });
}

// About a hundred highlights and notes spread over Psalm 119, in every colour.
export function psalmAnnotations(count = 100) {
  const colors = ["yellow", "green", "blue", "pink", "purple"];
  const highlights = [], notes = [];
  for (let i = 0; i < count; i++) {
    const start = 1 + ((i * 7) % 170);
    const end = start + (i % 3);
    const range = { id: `a${i}`, start: `PSA.119.${start}`, end: `PSA.119.${end}`, label: `Psalms 119:${start}-${end}` };
    if (i % 2) notes.push(range);
    else highlights.push({ ...range, color: colors[i % 5] });
  }
  return { highlights, notes };
}
