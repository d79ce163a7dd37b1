/*
 * Pins down what the OpenRouter request builders produce: the system prompt, the user text with
 * its context items, the chat messages and the attachment parts. Earlier exchanges, the new
 * question, its items and attachments go into build_chat_messages, and build_chat_body turns the
 * result into JSON, which the tests compare as exact text. A change in spacing, order or quoting
 * therefore fails here. Attachments are real files in a temporary folder, because the builder
 * takes paths and looks at name, size and bytes itself.
 */
#include "ai/openrouter_request.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "util/base64.h"
#include "util/json.h"
#include "util/unicode.h"

namespace corvanel {
namespace {

using testing::TempDir;

// The id comes from the label, so items with different labels have different ids even when their
// content is equal. The golden test needs this: "Reading" and "Copy" count as already sent
// although nothing sent before had their ids.
AskContextItem item(std::string label, std::string content) {
  return AskContextItem{"id-" + label, AskContextKind::Passage, std::move(label),
                        std::move(content), std::nullopt};
}

// The messages as the service receives them (model and flags left out).
std::string messages_json(const std::vector<ChatMessage>& messages) {
  // The dump writes object keys in alphabetical order, which is why the expected strings have
  // content before role and image_url before type.
  return json::dump(build_chat_body(ChatRequest{"key", "m", messages, false})["messages"]);
}

TEST(OpenRouterRequest, SystemPromptPieces) {
  const std::string base(assistant_base_text());
  const std::string api(direct_api_section());
  const std::string lcms(preset_fragment(WorldviewPreset::Lcms));
  const std::string neutral(preset_fragment(WorldviewPreset::Neutral));
  struct Case {
    WorldviewPreset preset;
    bool direct_api;
    // Additions are trimmed before they are judged, so white space alone adds no heading. The
    // second case ends in U+3000, the ideographic space, which trimming by ASCII rules would leave
    // behind. In the last case the line breaks and indent around "Answer in German." are gone and
    // one newline closes the prompt.
    const char* additions;
    std::string expected;
  } cases[] = {
      {WorldviewPreset::Lcms, false, "", base + "\n\n" + lcms + "\n"},
      {WorldviewPreset::Lcms, false, " \n\t\u3000", base + "\n\n" + lcms + "\n"},
      {WorldviewPreset::Neutral, true, "", base + "\n\n" + api + "\n\n" + neutral + "\n"},
      {WorldviewPreset::Lcms, true, "\n  Answer in German.\n\n",
       base + "\n\n" + api + "\n\n" + lcms + "\n\n## User additions\n\nAnswer in German.\n"},
  };
  for (const Case& c : cases) {
    ClaudeSettings settings;
    settings.preset = c.preset;
    settings.userAdditions = c.additions;
    EXPECT_EQ(build_system_prompt(settings, c.direct_api), c.expected) << c.additions;
  }
  // The cases above take their expected text from the same pieces that the builder joins, so they
  // prove order and spacing but not wording. These literals notice when a piece loses a heading or
  // a format example.
  EXPECT_TRUE(base.starts_with("# Corvanel \u2014 study assistant\n\n"));
  EXPECT_NE(base.find("**Corvanel**, a Windows app for reading the Bible."), std::string::npos);
  for (const char* section :
       {"## Where you are working", "## Answer format (the app renders this)",
        "## Sourcing and honesty", "`**References:**`", "[[ref:1KI.3.5-15]]"}) {
    EXPECT_NE(base.find(section), std::string::npos) << section;
  }
  EXPECT_TRUE(api.starts_with("## This conversation: direct API, no tools\n"));
  // The section ends without a newline, since the join supplies the blank line that follows it.
  EXPECT_TRUE(api.ends_with("Otherwise don't invent URLs."));
}

TEST(OpenRouterRequest, EachPresetHasItsOwnFragment) {
  struct Case {
    WorldviewPreset preset;
    const char* heading;
  } cases[] = {
      {WorldviewPreset::Lcms, "## Theological perspective: Lutheran (LCMS)\n"},
      {WorldviewPreset::Anglican, "## Theological perspective: Anglican\n"},
      {WorldviewPreset::Catholic, "## Theological perspective: Roman Catholic\n"},
      {WorldviewPreset::Orthodox, "## Theological perspective: Eastern Orthodox\n"},
      {WorldviewPreset::Baptist, "## Theological perspective: Baptist\n"},
      {WorldviewPreset::Pentecostal, "## Theological perspective: Pentecostal / Charismatic\n"},
      {WorldviewPreset::Neutral, "## Perspective: Neutral / academic\n"},
  };
  for (const Case& c : cases) {
    std::string_view fragment = preset_fragment(c.preset);
    // The heading includes its newline, so the whole first line must match and not just its
    // beginning. A preset that returned another preset's fragment would fail here.
    EXPECT_TRUE(fragment.starts_with(c.heading)) << c.heading;
    // Joining relies on the pieces carrying no blank edges of their own.
    EXPECT_EQ(unicode::trim_white_space(fragment), fragment) << c.heading;
  }
}

TEST(OpenRouterRequest, UserTextWithoutItemsIsTheQuestion) {
  // The set is filled by the call as items go out. Without items it stays empty, and the question
  // goes out bare, with no "Question:" line in front.
  std::set<std::string> sent;
  EXPECT_EQ(build_user_text("Who was Solomon?", {}, sent), "Who was Solomon?");
  EXPECT_TRUE(sent.empty());
}

// Earlier exchange 1 sends A in full; exchange 2 has no answer, so B (only it carried) goes
// out in full again with the new question, where A is "same as earlier" under its new label and
// a second item repeating B's content is too.
TEST(OpenRouterRequest, ConversationGolden) {
  // The first item has leading spaces and a final newline on purpose: the expected message shows
  // its content trimmed inside the context tags. The empty answer in the second exchange marks it
  // as unanswered.
  std::vector<EarlierExchange> earlier = {
      {"First?", {item("John 3:16 \"KJV\"", "  # John 3:16\n\nFor God so loved\n")}, "Answer one."},
      {"Second?", {item("Notes", "# Notes\nmine")}, ""},
  };
  std::vector<ChatMessage> messages =
      build_chat_messages("SYSTEM\n", earlier, "Third?",
                          {item("Reading \"now\"", "  # John 3:16\n\nFor God so loved\n"),
                           item("Notes", "# Notes\nmine"), item("Copy", "# Notes\nmine")},
                          {});
  // "Second?" is missing from the result, so an unanswered exchange leaves no message and the
  // roles still alternate. Double quotes in a label become single quotes inside the label
  // attribute, where they would end the value early, but stay as they are in the "same as earlier"
  // sentence. The \n sequences stand in raw strings, so they are JSON escapes and not line breaks.
  EXPECT_EQ(
      messages_json(messages),
      R"([{"content":"SYSTEM\n","role":"system"},)"
      R"({"content":"<context label=\"John 3:16 'KJV'\">\n# John 3:16\n\nFor God so loved\n)"
      R"(</context>\n\nQuestion:\nFirst?","role":"user"},)"
      R"({"content":"Answer one.","role":"assistant"},)"
      R"({"content":"(Context \"Reading \"now\"\": same as earlier in this conversation.)\n\n)"
      R"(<context label=\"Notes\">\n# Notes\nmine\n</context>\n\n)"
      R"((Context \"Copy\": same as earlier in this conversation.)\n\n)"
      R"(Question:\nThird?","role":"user"}])");
}

TEST(OpenRouterRequest, AttachmentParts) {
  TempDir dir;
  auto file = [&](const std::string& name, std::size_t size) {
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  };
  // Three bytes encode to exactly four characters without padding, here "eHh4".
  const std::string three = base64_encode("xxx");
  // The type follows the last extension in any letter case: "a.b.Png" is a PNG, and both .jpg and
  // .jpeg become image/jpeg. An unsupported extension, no extension, a missing file and a size
  // equal to the limit each give no part and no error.
  struct Case {
    std::filesystem::path path;
    std::string expected;  // the part's JSON; empty: no part
  } cases[] = {
      {file("photo.JPG", 3),
       R"({"image_url":{"url":"data:image/jpeg;base64,)" + three + R"("},"type":"image_url"})"},
      {file("scan.jpeg", 3),
       R"({"image_url":{"url":"data:image/jpeg;base64,)" + three + R"("},"type":"image_url"})"},
      {file("chart.webp", 3),
       R"({"image_url":{"url":"data:image/webp;base64,)" + three + R"("},"type":"image_url"})"},
      {file("a.b.Png", 3),
       R"({"image_url":{"url":"data:image/png;base64,)" + three + R"("},"type":"image_url"})"},
      {file("id-Paper.pdf", 3), R"({"file":{"file_data":"data:application/pdf;base64,)" + three +
                                    R"(","filename":"Paper.pdf"},"type":"file"})"},
      {file("map.svg", 3), ""},
      {file("notes.txt", 3), ""},
      {file("README", 3), ""},
      {dir / "missing.png", ""},
      {file("exact.pdf", ATTACHMENT_BYTE_LIMIT), ""},
  };
  for (const Case& c : cases) {
    // Every case passes the name "Paper.pdf", whatever the path. The images show that the type
    // comes from the path, and the PDF shows that the filename sent is the given name, not
    // "id-Paper.pdf" from the disk.
    std::vector<ChatMessage> messages =
        build_chat_messages("S", {}, "Q?", {}, {{c.path, "Paper.pdf"}});
    ASSERT_EQ(messages.size(), 2u);
    json::Value content =
        build_chat_body(ChatRequest{"k", "m", messages, false})["messages"][1]["content"];
    // With no usable attachment the content stays a plain string. Otherwise it is an array with
    // the question's text first and the attachment after it.
    if (c.expected.empty()) {
      EXPECT_EQ(json::dump(content), R"("Q?")") << path_to_utf8(c.path);
    } else {
      ASSERT_TRUE(content.is_array()) << path_to_utf8(c.path);
      ASSERT_EQ(content.size(), 2u);
      EXPECT_EQ(json::dump(content[0]), R"({"text":"Q?","type":"text"})");
      EXPECT_EQ(json::dump(content[1]), c.expected);
    }
  }
}

TEST(OpenRouterRequest, JustUnderTheLimitIsSentInOrder) {
  TempDir dir;
  std::filesystem::path big = dir / "big.pdf";
  std::ofstream(big, std::ios::binary) << std::string(ATTACHMENT_BYTE_LIMIT - 1, '\0');
  std::filesystem::path small = dir / "s.gif";
  // These three letters are not a complete GIF header, yet an image part is expected, so the
  // extension decides and the bytes are not checked.
  std::ofstream(small, std::ios::binary) << "GIF";
  std::vector<ChatMessage> messages =
      build_chat_messages("S", {}, "Q?", {}, {{small, "s.gif"}, {big, "big.pdf"}});
  // Part 0 is the question, and the attachments follow in the order given: the small image, then
  // the large PDF.
  const auto& parts = messages.back().content;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ChatContentPart::Image>(parts[1].value));
  const auto* pdf = std::get_if<ChatContentPart::File>(&parts[2].value);
  ASSERT_NE(pdf, nullptr);
  // Base64 writes four characters for every three bytes begun, so 20,000,000 characters are
  // 5,000,000 groups, or 14,999,998 to 15,000,000 bytes. Changing the limit means working this
  // number out again.
  EXPECT_EQ(pdf->file_data.size(), std::string("data:application/pdf;base64,").size() + 20'000'000);
}

}  // namespace
}  // namespace corvanel
