#include "ai/study_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

TEST(StudyConversion, TranscriptMarksOnlyChosenTurnsAndListsContextWherePresent) {
  auto exchange = [](std::string id, std::int64_t idx, std::string question, std::string answer,
                     std::optional<std::string> context) {
    return AskExchange{id, "s-42", idx, question, answer, context, "c", "done", std::nullopt, std::nullopt};
  };
  std::vector<AskExchange> exchanges = {
      exchange("e1", 0, "Who was Solomon?", "A king.", std::nullopt),
      exchange("e2", 1, "What did he ask for?", "Wisdom.\n\nSee [[ref:1KI.3.9]].",
               R"([{"id":"a","kind":"passage","label":"1 Kings 3","content":""},)"
               R"({"id":"b","kind":"notes","label":"Notes","content":""}])"),
      exchange("e3", 2, "Why?", "To judge well.", "not json"),
  };
  std::string text = build_conversion_transcript(exchanges, {"e2"}, "s-42");
  std::string head =
      "You are converting part of a Bible-study conversation into a saved **Study**: a "
      "standalone question and answer.\n\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n  (relative to `sessions/s-42/`) and their *Source:* caption lines.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n- `tags`: 2\u20135 short lowercase topic tags.\n"), std::string::npos);
  std::string tail =
      "\n\n## Full conversation\n"
      "\n### Turn 1\n**Question:** Who was Solomon?\n\n**Answer:**\nA king.\n"
      "\n### Turn 2 (SELECTED)\nContext: 1 Kings 3; Notes\n**Question:** What did he ask for?\n"
      "\n**Answer:**\nWisdom.\n\nSee [[ref:1KI.3.9]].\n"
      "\n### Turn 3\n**Question:** Why?\n\n**Answer:**\nTo judge well.";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Eighteen fixed lines, then six, seven and six lines per turn, no final line feed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17 + 6 + 7 + 6 + 2);
}

TEST(StudyConversion, ClarificationAnswersKeepEveryQuestion) {
  std::vector<StudyQuestion> questions = {{"q1", "Which David?", {}}, {"who", "Which king?", {}}};
  EXPECT_EQ(build_clarification_answers(questions, {{"q1", "The king"}}),
            "Answers to your questions:\nq1 (Which David?): The king\nwho (Which king?): \n\n"
            "Now reply with the JSON (status ready, or more questions if still needed).");
}

TEST(StudyConversion, ReadyReplies) {
  Result<StudyReply> minimal = parse_study_reply(R"({"status":"ready","answer_markdown":"A"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(std::get<StudyReply::Ready>(minimal->value),
            (StudyReply::Ready{"Untitled Study", "", "A", {}, {}}));

  Result<StudyReply> fenced = parse_study_reply(
      "Here it is:\n```json\n{\"status\":\"ready\",\"title\":\"\",\"question\":\"Q\","
      "\"answer_markdown\":\"**A**\",\"refs\":[\"1KI.3\",7,\"JHN.3.16\"],\"tags\":\"x\"}\n```"
      "\nDone.");
  ASSERT_TRUE(fenced);
  EXPECT_EQ(std::get<StudyReply::Ready>(fenced->value),
            (StudyReply::Ready{"", "Q", "**A**", {"1KI.3", "JHN.3.16"}, {}}));
}

TEST(StudyConversion, ClarificationReplies) {
  Result<StudyReply> reply = parse_study_reply(
      R"({"status":"needs_clarification","questions":[{"id":"a","text":""},)"
      R"({"text":"Which one?","options":["x",1,"y"]},"junk",{"id":"z","text":"Why?"}]})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::get<StudyReply::NeedsClarification>(reply->value).questions,
            (std::vector<StudyQuestion>{{"q2", "Which one?", {"x", "y"}}, {"z", "Why?", {}}}));
}

TEST(StudyConversion, InvalidRepliesNameTheirFault) {
  std::string long_prose(400, 'x');
  struct Case {
    std::string reply;
    std::string detail;
  };
  for (const Case& c : std::vector<Case>{
           {long_prose, std::string(300, 'x')},
           {"} before {", "} before {"},
           {"{not json}", "{not json}"},
           {R"([{"status":"ready"},{}])", R"([{"status":"ready"},{}])"},  // only "{...}" is read
           {R"({"status":"done","answer_markdown":"A"})", "missing status"},
           {R"({"status":1})", "missing status"},
           {R"({"status":"ready","answer_markdown":""})", "ready without an answer"},
           {R"({"status":"ready"})", "ready without an answer"},
           {R"({"status":"needs_clarification","questions":[{"id":"q"}]})",
            "clarification without questions"},
           {R"({"status":"needs_clarification"})", "clarification without questions"},
       }) {
    Result<StudyReply> reply = parse_study_reply(c.reply);
    ASSERT_FALSE(reply) << c.reply;
    ASSERT_TRUE(reply.error().is_message());
    EXPECT_EQ(reply.error().format_message(),
              "Claude's reply wasn't a valid Study (" + c.detail + "). Try again.")
        << c.reply;
  }
}

TEST(StudyConversion, SchemaIsTheFixedCompactText) {
  EXPECT_EQ(STUDY_REPLY_SCHEMA.size(), 507u);
  EXPECT_EQ(STUDY_CONVERSION_SYSTEM_PROMPT.size(), 124u);
}

}  // namespace
}  // namespace corvanel
