/*
 * Checks the daily automatic choice of a model, from reading the OpenRouter model list to storing
 * the decision. Entries are parsed and fetched through a fake HTTP client, sorted into families,
 * reduced to the newest qualifying model of each, and compared by estimated cost. The last part
 * runs the whole pass against a test store with a fixed clock, including a pass that overlaps
 * another, a failed fetch and settings that cannot be read. Two time scales meet here: the clock
 * counts Unix seconds, while a decision counts from the start of 2001, DECISION_EPOCH_OFFSET
 * seconds later.
 */
#include "ai/auto_model.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ai/auto_model_thread.h"
#include "ai/fake_http_client.h"
#include "db_test_support.h"
#include "log_capture.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

using testing::FakeHttpClient;
using namespace std::chrono_literals;

// Prices are in dollars per million tokens. The defaults for context and image input are good
// enough to qualify, so a case needs to spoil only the property it is about. The fields are filled
// by position in the order of OpenRouterModel, which differs from the order of the parameters.
OpenRouterModel model(std::string id, double prompt, double completion, double created = 0,
                      std::int64_t context = 128000, bool image = true) {
  return {id, id + " name", context, prompt, completion, image, created};
}

std::string list_body(const std::string& entries) { return "{\"data\":[" + entries + "]}"; }

TEST(OpenRouterModels, ReadingEntries) {
  auto read = [](const char* text) { return parse_openrouter_model(json::Value::parse(text)); };
  // An entry needs a non-empty id to count as a model; a missing one or a value that is no object
  // gives nothing.
  EXPECT_EQ(read(R"({"id":""})"), std::nullopt);
  EXPECT_EQ(read(R"({"name":"x"})"), std::nullopt);
  EXPECT_EQ(read("[1]"), std::nullopt);
  // Prices arrive per token, as text or as a number, and are kept per million: 0.000002 becomes
  // 2.0. The missing name falls back to the id, and the stray 1 among the modalities is passed
  // over without spoiling the entry.
  auto full = read(R"({"id":"a/b","context_length":64000,"created":1.5,
      "pricing":{"prompt":"0.000002","completion":0.000002},
      "architecture":{"input_modalities":["text",1,"image"]}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "a/b");
  EXPECT_EQ(full->contextLength, 64000);
  EXPECT_DOUBLE_EQ(*full->promptPrice, 2.0);
  EXPECT_DOUBLE_EQ(*full->completionPrice, 2.0);
  EXPECT_TRUE(full->imageInput);
  EXPECT_EQ(full->created, 1.5);
  // An optional member of the wrong type costs only that member. The fractional context length is
  // dropped, not cut to 1, and "IMAGE" does not match because case counts.
  auto odd = read(R"({"id":"x","name":7,"context_length":1.5,"pricing":{"prompt":"abc","completion":true},
      "architecture":{"input_modalities":["IMAGE"]}})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "x");
  EXPECT_EQ(odd->contextLength, std::nullopt);
  EXPECT_EQ(odd->promptPrice, std::nullopt);
  EXPECT_EQ(odd->completionPrice, std::nullopt);
  EXPECT_FALSE(odd->imageInput);
}

TEST(OpenRouterModels, FetchSortsSkipsAndReportsFailures) {
  // Each call gets its own fake server with a single answer, and the request is checked along with
  // the result. The header list is compared whole, so it also shows that the model list is asked
  // for without a key.
  auto fetch = [](std::uint16_t status, std::string body) {
    auto http = std::make_shared<FakeHttpClient>(
        status, std::vector<FakeHttpClient::Step>{FakeHttpClient::Chunk{std::move(body)}});
    auto result = fetch_openrouter_models(OpenRouterClient(http));
    auto seen = http->seen();
    EXPECT_EQ(seen.at(0).method, "GET");
    EXPECT_EQ(seen.at(0).url, "https://openrouter.ai/api/v1/models");
    EXPECT_EQ(seen.at(0).headers, (HttpHeaders{{"X-Title", "Corvanel"}}));
    return result;
  };
  // The entry with the empty id is dropped, and the rest come out by name: Alpha, alpha, beta.
  auto sorted = fetch(200, list_body(R"({"id":"b","name":"beta"},{"id":""},{"id":"a","name":"Alpha"},{"id":"c","name":"alpha"})"));
  ASSERT_TRUE(sorted);
  std::vector<std::string> ids;
  for (const auto& m : *sorted) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b"}));
  // With status 200, a body without a usable list is an empty result and not an error, even when
  // it is not JSON.
  for (const char* empty : {"[]", "{}", R"({"data":{}})", "not json"}) {
    auto none = fetch(200, empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }
  // The server's own message is added in brackets after the fixed text for status 401.
  auto rejected = fetch(401, R"({"error":{"message":"bad key"}})");
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().format_message(),
            "OpenRouter rejected the API key. Check it in Settings \u25B8 Assistant. (bad key)");
}

// A body past the limit is not read to its end, let alone parsed.
TEST(OpenRouterModels, FetchRefusesAnOversizedList) {
  // Read to its end this would be valid JSON with one model, so only its size can make the fetch
  // fail. The padding is sent in blocks of 65536 bytes, as many as fit into the limit, and the
  // text around them adds to that.
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{
               FakeHttpClient::Chunk{R"({"data":[{"id":"a"}],"pad":")"},
               FakeHttpClient::Repeat{std::string(65536, 'x'), MODEL_LIST_LIMIT / 65536},
               FakeHttpClient::Chunk{"\"}"}});
  auto result = fetch_openrouter_models(OpenRouterClient(http));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().format_message(), MODEL_LIST_TOO_LARGE_TEXT);
}

TEST(OpenRouterModels, KeyTestSendsNothingWithoutKeyAndTrimsTheReply) {
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{FakeHttpClient::Chunk{
               "data: {\"choices\":[{\"delta\":{\"content\":\" OK \"}}],\"usage\":{\"cost\":0.0001}}\n"}});
  OpenRouterClient client(http);
  // A key of spaces counts as no key and is refused before a request goes out. That is why the
  // request at index 0 below belongs to the second call.
  auto no_key = test_openrouter_key(client, "  ", "m");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(http->count(), 0u);
  auto reply = test_openrouter_key(client, "k", "m");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "OK");
  EXPECT_EQ(reply->cost, 0.0001);
  auto body = json::Value::parse(*http->seen().at(0).body);
  EXPECT_EQ(body["messages"], json::Value::parse(R"([{"content":"Reply with OK","role":"user"}])"));
}

TEST(AutoModel, Families) {
  using F = ModelFamily;
  // Case does not matter, but the shape does: something must stand between "gpt-" and "-mini", and
  // an id that goes on after "mini" is out. Variants for audio, realtime, online or codex use are
  // refused as well. A Claude Haiku needs a version, which may stand before or after the word.
  const std::pair<const char*, std::optional<F>> cases[] = {
      {"openai/gpt-5-mini", F::GptMini},          {"openai/gpt-4o-mini", F::GptMini},
      {"OpenAI/GPT-5-Mini", F::GptMini},          {"openai/gpt--mini", std::nullopt},
      {"openai/gpt-5-mini:free", std::nullopt},   {"openai/gpt-4o-mini-search-preview", std::nullopt},
      {"openai/gpt-5-ONLINE-mini", std::nullopt}, {"openai/gpt-audio-mini", std::nullopt},
      {"openai/gpt-realtime-mini", std::nullopt}, {"openai/gpt-5-codex-mini", std::nullopt},
      {"anthropic/claude-haiku-4.5", F::ClaudeHaiku}, {"anthropic/claude-3.5-haiku", F::ClaudeHaiku},
      {"anthropic/claude-haiku", std::nullopt},   {"google/gemini-flash", std::nullopt},
  };
  for (auto [id, family] : cases) EXPECT_EQ(model_family(id), family) << id;
}

TEST(AutoModel, QualifyingAndPickPerFamily) {
  // Each model fails just one condition: a context of 63999 is too short, image input is missing,
  // or a price is negative. The fourth, added below, has no completion price at all, which the
  // helper's plain double cannot express.
  std::vector<OpenRouterModel> never = {
      model("openai/gpt-a-mini", 0.1, 0.1, 9, 63999),
      model("openai/gpt-b-mini", 0.1, 0.1, 9, 128000, false),
      model("openai/gpt-c-mini", 0.1, -1, 9),
  };
  never.push_back(model("openai/gpt-d-mini", 0.1, 0.1, 9));
  never.back().completionPrice.reset();
  EXPECT_EQ(newest_in_family(never, ModelFamily::GptMini), std::nullopt);

  std::vector<OpenRouterModel> list = {model("openai/gpt-4o-mini", 0.1, 0.1, 100),
                                       model("openai/gpt-5-mini", 5, 5, 200),
                                       model("openai/gpt-6-mini", 1, 1, 200)};
  // Later creation wins even when dearer; on equal creation the greater id.
  EXPECT_EQ(newest_in_family(list, ModelFamily::GptMini)->id, "openai/gpt-6-mini");
}

TEST(AutoModel, ChoiceTiesAndLogLines) {
  // The capture has to exist before the first choice, because the line count at the end covers the
  // whole test.
  testing::LogCapture log;
  ClaudeSettings settings;
  // Same estimated cost: without a decision the GPT mini pick wins.
  std::vector<OpenRouterModel> list = {model("anthropic/claude-haiku-4.5", 1, 1),
                                       model("openai/gpt-5-mini", 1, 1)};
  // 978307200 is the start of 2001 in Unix seconds, so a choice made 50 seconds later is stored as
  // 50.
  ASSERT_TRUE(choose_auto_model(settings, list, 978307200.0 + 50));
  EXPECT_EQ(settings.autoModel->modelId, "openai/gpt-5-mini");
  EXPECT_EQ(settings.autoModel->decidedAt, 50);
  ASSERT_EQ(settings.autoModel->candidates.size(), 2u);
  // The estimate weighs 8000 tokens at one price and 1500 at the other. At 1 dollar per million
  // for both that is 9500 / 1e6 = 0.0095, the figure in the log line.
  EXPECT_DOUBLE_EQ(settings.autoModel->candidates[1].estimatedCost, (8000.0 + 1500.0) / 1e6);
  // With a previous Haiku decision the tie keeps it.
  settings.autoModel->modelId = "anthropic/claude-haiku-4.5";
  ASSERT_TRUE(choose_auto_model(settings, list, 978307200.0 + 60));
  EXPECT_EQ(settings.autoModel->modelId, "anthropic/claude-haiku-4.5");
  // The time moves on even when the model stays, so the next renewal is counted from this check.
  EXPECT_EQ(settings.autoModel->decidedAt, 60);

  ClaudeSettings fresh;
  // When no model qualifies, the choice reports false and leaves the settings untouched.
  EXPECT_FALSE(choose_auto_model(fresh, {model("x/y", 1, 1)}, 0));
  EXPECT_EQ(fresh, ClaudeSettings{});
  auto lines = log.lines();
  // Three choices ran but only two lines appear: the second kept its model and logged nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(
      "[INFO] Auto model: openai/gpt-5-mini (openai/gpt-5-mini $0.0095, anthropic/claude-haiku-4.5 $0.0095)"));
  EXPECT_TRUE(lines[1].ends_with(
      "[INFO] Auto model: no candidate qualified (1 models); keeping openai/gpt-5-mini"));
}

TEST(AutoModel, NotesAndNames) {
  EXPECT_EQ(auto_model_display_name(std::nullopt), "GPT-5 Mini");
  EXPECT_EQ(auto_model_decided_note(std::nullopt), "built-in default until today's choice is made");
  EXPECT_EQ(auto_model_decided_note(AutoModelDecision{"a", "A", 0, {}}), "chosen 1 Jan 2001");
  // This is exactly midnight UTC, so a conversion to local time west of Greenwich would print the
  // day before.
  EXPECT_EQ(format_date_dmy(1772841600.0), "7 Mar 2026");
  // One second before 1970 must round down to the previous day, not toward zero. A value that is
  // not a number falls back to day zero.
  EXPECT_EQ(format_date_dmy(-1), "31 Dec 1969");
  EXPECT_EQ(format_date_dmy(std::nan("")), "1 Jan 1970");
}

TEST(AutoModelThread, RenewalIsDueAfterADayOrForAFutureDecision) {
  const double now = 2000000000.0;
  // Turns an age in seconds into a stored decision time; the offset moves it from Unix time to the
  // 2001 scale.
  auto decided = [&](double age) {
    ClaudeSettings s;
    s.autoModel = AutoModelDecision{"a", "A", now - age - DECISION_EPOCH_OFFSET, {}};
    return s;
  };
  // The limit is inclusive: 86399 seconds is one short of a day and not yet due, 86400 is.
  EXPECT_FALSE(should_start_auto_model(decided(86399), now));
  EXPECT_TRUE(should_start_auto_model(decided(86400), now));
  // A negative age is a decision from the future, as after the clock was set back. Waiting for it
  // to reach a day would put off the renewal too long.
  EXPECT_TRUE(should_start_auto_model(decided(-10), now));
  EXPECT_TRUE(should_start_auto_model(ClaudeSettings{}, now));
  auto fixed = decided(90000);
  // With a fixed model there is nothing to choose, however old the decision is.
  fixed.openRouterModel = "x/y";
  EXPECT_FALSE(should_start_auto_model(fixed, now));
}

// One model that meets the conditions: a long context, both prices and image input.
const std::string GOOD_LIST = list_body(
    R"({"id":"openai/gpt-5-mini","name":"GPT-5 Mini","context_length":400000,)"
    R"("pricing":{"prompt":"0.00000025","completion":"0.000002"},)"
    R"("architecture":{"input_modalities":["text","image"]}})");

class AutoModelRun : public testing::StoreTest {
 protected:
  std::shared_ptr<FakeHttpClient> list_server(std::uint16_t status, std::string body) {
    return std::make_shared<FakeHttpClient>(
        status, std::vector<FakeHttpClient::Step>{FakeHttpClient::Chunk{std::move(body)}});
  }
  // A fixed time lets the stored decision time be compared exactly.
  UnixClock clock = [] { return 2000000000.0; };
};

TEST_F(AutoModelRun, SettingsChangedDuringTheFetchSurviveAndTwoPassesFetchOnce) {
  auto http = list_server(200, GOOD_LIST);
  // The first promise says that the fetch is under way and the other change is saved; the second
  // lets the fetch go on.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  // The hook saves a settings change while the request is open. A pass that wrote back a copy
  // loaded before the fetch would undo showCost = false.
  http->before_each([&] {
    ClaudeSettings changed = ClaudeSettings::load(*store_);
    changed.showCost = false;
    ASSERT_TRUE(changed.save(*store_));
    entered.set_value();
    released.wait();
  });
  int saved_calls = 0;
  auto first = std::async(std::launch::async,
                          [&] { run_auto_model(store_, http, [&] { ++saved_calls; }, clock); });
  // Without this wait the second pass could claim the check first. It also has to return without
  // waiting for the first, since the release comes only after it.
  entered.get_future().wait();
  run_auto_model(store_, http, {}, clock);  // finds the check claimed and ends
  release.set_value();
  first.get();
  EXPECT_EQ(http->count(), 1u);
  EXPECT_EQ(saved_calls, 1);
  auto stored = ClaudeSettings::load(*store_);
  EXPECT_FALSE(stored.showCost);
  ASSERT_TRUE(stored.autoModel);
  EXPECT_EQ(stored.autoModel->modelId, "openai/gpt-5-mini");
  EXPECT_EQ(stored.autoModel->decidedAt, 2000000000.0 - DECISION_EPOCH_OFFSET);
  // The claim must be given up at the end, or no later pass in this process could run.
  EXPECT_FALSE(AUTO_MODEL_CHECK_RUNNING.load());
}

TEST_F(AutoModelRun, FailedFetchKeepsTheSettingsAndNamesTheFallback) {
  testing::LogCapture log;
  run_auto_model(store_, list_server(500, "oops"), {}, clock);
  // The store starts without a settings row, and a failed fetch must not create one.
  EXPECT_TRUE(rows("SELECT value FROM setting WHERE key = 'claude.settings'").empty());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      "[ERROR] Auto model: couldn't load /models (OpenRouter returned an error (HTTP 500). oops); "
      "keeping openai/gpt-5-mini"));
}

TEST_F(AutoModelRun, AnUnreadableStoredDocumentIsNotOverwritten) {
  testing::LogCapture log;
  // This is valid JSON, but showCost holds text. Saving over it from default settings would lose
  // the user's "mine", so the stored text must stay the same to the byte.
  const std::string damaged = R"({"preset":"lcms","userAdditions":"mine","showCost":"no"})";
  ASSERT_TRUE(save_setting(*store_, CLAUDE_SETTINGS_KEY, damaged));
  run_auto_model(store_, list_server(200, GOOD_LIST), {}, clock);
  EXPECT_EQ(rows("SELECT value FROM setting WHERE key = 'claude.settings'"),
            std::vector<std::string>{damaged});
  bool warned = false;
  // Looks for the warning among all lines, because the number of lines is not fixed here.
  for (const auto& line : log.lines()) warned = warned || line.find("[WARN] Auto model:") != std::string::npos;
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace corvanel
