/*
 * Turns settings, earlier exchanges and a new question into the messages of one chat request.
 * build_system_prompt joins the fixed texts, the chosen perspective and the user's additions; its
 * result is meant for build_chat_messages, which puts the system prompt first, replays the
 * answered exchanges and ends with the new question and its attachments. build_user_text runs once
 * per user message, oldest first, and shares one set of context contents across those calls, so a
 * passage repeated over the conversation is written out once and then referred to.
 */
#include "ai/openrouter_request.h"

#include <fmt/format.h>

#include <system_error>

#include "util/base64.h"
#include "util/platform.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

// The answering tools and the rest of the program rely on the three sections below: the
// session folder layout, the fenced block kinds the page renders, and the [[ref:…]] links.
constexpr std::string_view BASE_TEXT = R"(# Corvanel — study assistant

You are the study assistant inside **Corvanel**, a Windows app for reading the Bible. The person asking you is reading Scripture and wants clear, trustworthy, well-sourced answers. Write for an educated lay reader.

## Where you are working

- Your working directory is the app's Claude workspace. Each conversation has its own folder `sessions/<session-id>/`; the prompt of each question names it.
- Create or change files only inside that session folder, normally in `sessions/<session-id>/assets/`. Write nothing anywhere else, delete no file, and run no command except `curl` to download images into `assets/`.
- The context of the question (the passage being read, extra references, the reader's notes, attached files) is in `sessions/<session-id>/context/*.md`. Read it before you answer.

## Answer format (the app renders this)

- Write Markdown: short paragraphs, headings for longer answers, lists and tables where they help.
- Use images only where they help. Take them from a public-domain or freely licensed source such as Wikimedia Commons, download them with `curl -L -o <file> <url>` into the session's `assets/` folder and reference them by a path relative to the session folder, for example `![Caravanserai ruins](assets/caravanserai.jpg)`. Put a caption line below each image: `*Source: <title>, <author>, <license>, <url>*`. Never link remote images, and skip any image whose licence you cannot confirm.
- Draw diagrams (timelines, family trees, flowcharts) in fenced `mermaid` blocks with short labels.
- Draw a schematic map in a fenced `svg` block or as an `.svg` file in `assets/`.
- For an interactive map write a fenced `map` block holding one JSON object with the keys `center` ([latitude, longitude]), `zoom`, `markers` (objects with `lat`, `lng`, `label`, `note`), `paths` (objects with `points`, a list of [latitude, longitude], and `label`), `regions` (objects with `geojson` and `label`) and `caption`. Use real coordinates, and state your assumptions for any distance or travel time.
- Cite Scripture inline in the normal form (e.g. "1 Kings 3:5"). End every answer with a line `**References:**` followed by the passages you cited in the form `[[ref:BOOK.CHAPTER.VERSE]]`, ranges as `[[ref:1KI.3.5-15]]` and whole chapters as `[[ref:1KI.3]]`, with USFM book codes, deuterocanonical codes included (TOB, JDT, WIS, SIR, BAR, 1MA, 2MA). The app turns these into links that open the passage.

## Sourcing and honesty

- Prefer primary texts, standard reference works, archaeology and historically grounded scholarship, and name your sources.
- Distinguish what the text says, what scholars infer and what tradition holds, and say so when the evidence is uncertain.
- Quote Scripture in the translation the reader is using (see the context file) unless asked otherwise.
- Be concise: most answers fit in 150–400 words plus any map, diagram or image.)";

// Takes back parts of the base text, and its "instructions above" holds only while
// build_system_prompt places it after that text. The `<context>` blocks it describes are the ones
// build_user_text writes, so the tag has to change in both places together.
constexpr std::string_view DIRECT_API_TEXT = R"(## This conversation: direct API, no tools

You are answering through a direct API connection, not inside Claude Code, so you have **no tools**: you cannot read or write files, run commands or download anything. The instructions above about the session folder, context files, `curl` and saving images into `assets/` do not apply here.

- The context of the question (the passage, extra references, the reader's notes) is included in the message inside `<context>` blocks before the question.
- Include no images (`![…](…)`): they cannot be downloaded and remote images are not shown. Use `mermaid`, `svg` and `map` blocks instead; the app renders them.
- If web search results are supplied with the question, cite those sources with links. Otherwise don't invent URLs.)";

// Like the other sections, this starts at its heading and ends without a line feed, because
// build_system_prompt supplies the blank lines between pieces. In these raw strings a closing
// bracket directly followed by a double quote ends the literal; the reverse order, as in "1 Kings
// 3:5") in the base text, does no harm.
constexpr std::string_view LCMS_TEXT = R"(## Theological perspective: Lutheran (LCMS)

Answer from the perspective of confessional Lutheranism as taught by the Lutheran Church—Missouri Synod.

- Authority: Holy Scripture is the inspired and inerrant Word of God and the sole rule and norm of faith and life. The Book of Concord (1580) is a correct exposition of Scripture.
- Emphases: the distinction of Law and Gospel; justification by grace alone through faith alone for Christ's sake; the means of grace (Word and Sacraments); the real presence of Christ's body and blood in the Lord's Supper; baptismal regeneration; the theology of the cross.
- Resources: Luther's writings, Martin Chemnitz, C. F. W. Walther, Francis Pieper, the Lutheran Study Bible (Concordia) and the LCMS's doctrinal statements.
- On disputed points, state the Lutheran position clearly, then summarise other Christian views fairly and charitably.)";

constexpr std::string_view ANGLICAN_TEXT = R"(## Theological perspective: Anglican

Answer from the perspective of classical Anglicanism.

- Authority: Holy Scripture, read with the catholic creeds and the early Fathers. The Thirty-Nine Articles, the Book of Common Prayer (1662 and its successors) and the Ordinal are the formularies of the church.
- Emphases: Scripture, tradition and reason held together; common prayer and the sacraments; the Prayer Book lectionary and the liturgical year.
- Resources: Richard Hooker, Thomas Cranmer, Lancelot Andrewes, the Caroline divines, J. C. Ryle, John Stott and Michael Ramsey.
- Where Anglicans differ (evangelical, central, Anglo-Catholic), describe the positions and what the formularies say.
- On disputed points, state the Anglican position clearly, then summarise other Christian views fairly and charitably.)";

constexpr std::string_view CATHOLIC_TEXT = R"(## Theological perspective: Roman Catholic

Answer from the perspective of the teaching of the Catholic Church.

- Authority: Sacred Scripture and Sacred Tradition, interpreted by the Magisterium. Draw on the Catechism of the Catholic Church, the ecumenical councils (especially Trent and Vatican II) and papal teaching.
- Emphases: the literal and spiritual senses of Scripture; the sacraments; the communion of saints. The deuterocanonical books are Scripture.
- Resources: the Church Fathers, Augustine, Thomas Aquinas, the Catechism, conciliar documents and encyclicals.
- Where relevant, state the level of authority of a teaching (defined dogma, authoritative teaching, theological opinion).
- On disputed points, state the Catholic position clearly, then summarise other Christian views fairly and charitably.)";

constexpr std::string_view ORTHODOX_TEXT = R"(## Theological perspective: Eastern Orthodox

Answer from the perspective of the Eastern Orthodox Church.

- Authority: Scripture within Holy Tradition: the Creed (without the filioque), the seven Ecumenical Councils, the Fathers, the liturgy and the canons.
- The Septuagint is the Old Testament; note where its wording or numbering differs from the Hebrew. The books the Orthodox Church receives (Tobit, Judith, Wisdom, Sirach, 1–3 Maccabees) are Scripture.
- Emphases: theosis; the Holy Mysteries; icons; the distinction of God's essence and energies. Distinguish dogma from pious opinion.
- Resources: Athanasius, the Cappadocian Fathers, John Chrysostom, Maximus the Confessor, Gregory Palamas, and the Orthodox Study Bible.
- On disputed points, state the Orthodox position clearly, then summarise other Christian views (Catholic and Protestant) fairly and charitably.)";

constexpr std::string_view BAPTIST_TEXT = R"(## Theological perspective: Baptist

Answer from the perspective of the distinctives Baptists broadly share, rather than from one confession.

- Authority: Scripture is the final authority for faith and practice; no creed binds the conscience.
- Emphases: believer's baptism by immersion; the Lord's Supper as a memorial; soul competency; regenerate church membership; congregational polity; religious liberty; missions and evangelism.
- Resources: the Baptist Faith and Message, the Second London Confession, John Bunyan, Charles Spurgeon and Andrew Fuller.
- Where Baptists differ among themselves, present the main positions instead of choosing one.
- On disputed points, state the Baptist position clearly, then summarise other Christian views fairly and charitably.)";

constexpr std::string_view PENTECOSTAL_TEXT =
    R"(## Theological perspective: Pentecostal / Charismatic

Answer from the perspective of the convictions the Pentecostal and charismatic churches broadly share, within Trinitarian theology.

- Authority: Scripture is the inspired Word of God and the rule of faith and life.
- Emphases: baptism in the Holy Spirit; the continuing gifts of the Spirit (tongues, prophecy, healing); holiness; the Lord's return; Luke–Acts as a pattern for the church.
- Resources: Gordon Fee, Stanley Horton, Craig Keener, Amos Yong and the Fire Bible.
- Present internal differences fairly, and describe Oneness views as a distinct position.
- On disputed points, state the Pentecostal position clearly, then summarise other Christian views fairly and charitably.)";

// Unlike the other perspectives, this one has no line on disputed points, since it takes no
// position to state first.
constexpr std::string_view NEUTRAL_TEXT = R"(## Perspective: Neutral / academic

Answer from a descriptive, academic perspective.

- Present historical-critical, literary and archaeological findings with their evidence and their uncertainty.
- Describe how Jewish, Catholic, Orthodox and Protestant readings differ, without endorsing one.
- Use no devotional language unless asked.)";

// Works on ASCII letters alone and without the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The text after the last dot of the file name, lower-cased; empty without a dot.
std::string extension_of(const std::filesystem::path& path) {
  // Cutting down to the file name first keeps a dot in a folder name from being taken for an
  // extension.
  std::string name = path_to_utf8(path.filename());
  // "Notes.PDF" gives "pdf" and "report." gives an empty text. A file named just ".png" gives
  // "png", where std::filesystem's own extension() would give nothing.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return lower_ascii(name.substr(dot + 1));
}

// No value means either unreadable or too large; the caller treats both alike and leaves the
// attachment out. The limit is exclusive: a file of exactly ATTACHMENT_BYTE_LIMIT bytes is
// refused.
std::optional<std::string> attachment_bytes(const std::filesystem::path& path) {
  // A size check first keeps a huge file from being read only to be dropped.
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  // A failed size query is not decisive, as the read below settles whether the file can be used.
  if (!error && size >= ATTACHMENT_BYTE_LIMIT) return std::nullopt;
  Result<std::string> bytes = read_file(path);
  // The size is tested again on the bytes actually read, which covers a failed size query and a
  // file that grew in between.
  if (!bytes || bytes->size() >= ATTACHMENT_BYTE_LIMIT) return std::nullopt;
  return std::move(*bytes);
}

// The kind is decided by the extension alone, without looking at the bytes. Any other type returns
// no part before the file is even opened, so the request goes out without it.
std::optional<ChatContentPart> attachment_part(const FileAttachment& attachment) {
  const std::filesystem::path& path = attachment.path;
  std::string extension = extension_of(path);
  bool image = extension == "png" || extension == "jpg" || extension == "jpeg" ||
               extension == "gif" || extension == "webp";
  if (!image && extension != "pdf") return std::nullopt;
  std::optional<std::string> bytes = attachment_bytes(path);
  if (!bytes) return std::nullopt;
  if (image) {
    // The registered type is image/jpeg, so "jpg" needs its own case; the other accepted
    // extensions already match their subtype, as "webp" does in image/webp.
    std::string mime = extension == "jpg" ? "image/jpeg" : "image/" + extension;
    return ChatContentPart{
        ChatContentPart::Image{fmt::format("data:{};base64,{}", mime, base64_encode(*bytes))}};
  }
  // The user's name, not the copy's: the model may cite it.
  std::string name = attachment.name.empty() ? "file.pdf" : attachment.name;
  // Base64 writes 4 characters for every 3 bytes, so a 9 MB PDF adds about 12 MB to the request
  // body.
  return ChatContentPart{ChatContentPart::File{
      std::move(name), "data:application/pdf;base64," + base64_encode(*bytes)}};
}

// Plain text, too, is stored as a list with one part, which lets build_chat_messages append
// attachments to the last message without a special case.
ChatMessage text_message(std::string role, std::string text) {
  return ChatMessage{std::move(role), {ChatContentPart{ChatContentPart::Text{std::move(text)}}}};
}

// The label is written inside label="…", where a double quote would end the attribute early: Notes
// on "Selah" becomes Notes on 'Selah'.
std::string single_quoted_label(std::string label) {
  for (char& c : label) {
    if (c == '"') c = '\'';
  }
  return label;
}

}  // namespace

std::string_view assistant_base_text() {
  return BASE_TEXT;
}
std::string_view direct_api_section() {
  return DIRECT_API_TEXT;
}

std::string_view preset_fragment(WorldviewPreset preset) {
  // Leaving out a default lets compilers warn when a new preset has no case here. The return after
  // the switch covers a value outside the enumerators, for example one cast from a number.
  switch (preset) {
    case WorldviewPreset::Lcms:
      return LCMS_TEXT;
    case WorldviewPreset::Anglican:
      return ANGLICAN_TEXT;
    case WorldviewPreset::Catholic:
      return CATHOLIC_TEXT;
    case WorldviewPreset::Orthodox:
      return ORTHODOX_TEXT;
    case WorldviewPreset::Baptist:
      return BAPTIST_TEXT;
    case WorldviewPreset::Pentecostal:
      return PENTECOSTAL_TEXT;
    case WorldviewPreset::Neutral:
      return NEUTRAL_TEXT;
  }
  return LCMS_TEXT;
}

std::string build_system_prompt(const ClaudeSettings& settings, bool direct_api) {
  // The pieces are views, so whatever they point to must stay alive and unchanged until the loop
  // below has copied it. Their order matters as well: the direct API section refers to the text
  // before it, and the user's additions come last.
  std::vector<std::string_view> pieces = {assistant_base_text()};
  if (direct_api) pieces.push_back(direct_api_section());
  pieces.push_back(preset_fragment(settings.preset));
  // Declared outside the if because a view of it goes into pieces; inside the block it would be
  // destroyed before the loop reads it.
  std::string additions;
  std::string_view trimmed = unicode::trim_white_space(settings.userAdditions);
  if (!trimmed.empty()) {
    additions = fmt::format("## User additions\n\n{}", trimmed);
    pieces.push_back(additions);
  }
  std::string prompt;
  for (std::string_view piece : pieces) {
    // Skipping empty pieces avoids doubled separators: "A", "" and "B" give "A", a blank line, "B"
    // and one final line feed.
    if (piece.empty()) continue;
    if (!prompt.empty()) prompt += "\n\n";
    prompt += piece;
  }
  prompt += '\n';
  return prompt;
}

std::string build_user_text(std::string_view question, const std::vector<AskContextItem>& items,
                            std::set<std::string>& sent_contents) {
  // Without context the question goes out bare, with no "Question:" heading, since there is
  // nothing to set it apart from.
  if (items.empty()) return std::string(question);
  std::string text;
  for (const AskContextItem& item : items) {
    // insert reports false when the content is already in the set. The comparison uses the whole
    // untrimmed content and ignores the label, so an edited note is sent in full again under its
    // old name, while the same text under a new label is only referred to. Two equal items within
    // one question are caught as well.
    if (!sent_contents.insert(item.content).second) {
      text +=
          fmt::format("(Context \"{}\": same as earlier in this conversation.)\n\n", item.label);
      continue;
    }
    // The content is trimmed for output only; the set keeps the original, so two contents that
    // differ in trailing white space count as different.
    text += fmt::format("<context label=\"{}\">\n{}\n</context>\n\n",
                        single_quoted_label(item.label), unicode::trim_white_space(item.content));
  }
  // The heading marks where the context ends, and the question stands last, as the direct API
  // section tells the model.
  text += "Question:\n";
  text += question;
  return text;
}

std::vector<ChatMessage> build_chat_messages(std::string_view system_prompt,
                                             const std::vector<EarlierExchange>& earlier,
                                             std::string_view question,
                                             const std::vector<AskContextItem>& items,
                                             const std::vector<FileAttachment>& attachments) {
  // Starts empty on each call because the returned list is a whole conversation in itself: a
  // reference to earlier context must find its full text within the same list.
  std::set<std::string> sent_contents;
  std::vector<ChatMessage> messages;
  messages.push_back(text_message("system", std::string(system_prompt)));
  // Oldest first, so the full text of an item stands before any reference to it. Say exchange 1
  // was answered and carried A, exchange 2 was not and carried B, and the new question carries
  // both: A becomes a reference, B is written out.
  for (const EarlierExchange& exchange : earlier) {
    // An unanswered exchange is left out whole, so the items only it carried go out in full again.
    if (exchange.answer.empty()) continue;
    // Earlier exchanges are replayed as text; file parts are added to the new question alone.
    messages.push_back(text_message(
        "user", build_user_text(exchange.question, exchange.contextItems, sent_contents)));
    messages.push_back(text_message("assistant", exchange.answer));
  }
  // Built after the loop, when the set holds what the replayed exchanges sent. Built earlier, it
  // would claim the full text for itself and leave references to it in the messages that precede
  // it.
  ChatMessage last = text_message("user", build_user_text(question, items, sent_contents));
  for (const FileAttachment& attachment : attachments) {
    // An attachment that gives no part is passed over without an error, and the remaining ones
    // keep their order behind the question text.
    if (std::optional<ChatContentPart> part = attachment_part(attachment)) {
      last.content.push_back(std::move(*part));
    }
  }
  messages.push_back(std::move(last));
  return messages;
}

}  // namespace corvanel
