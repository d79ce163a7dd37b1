/*
 * Runs the self-test and holds its database and canon checks. run_core_checks calls the groups in
 * a fixed order, and each appends its rows to one shared SelfTestChecks list. Most checks here are
 * bodies that return a CheckVerdict, which run_guarded_check times, shields from exceptions and
 * turns into a row. The database rows read a DatabaseHealth gathered by database_health, and the
 * canon rows test the built-in catalog, aliases, reference parser and versification map against
 * known answers.
 */
#include "selftest/check_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "canon/book_name_groups.h"
#include "canon/canon.h"
#include "canon/versification.h"
#include "scripture/migrations.h"
#include "scripture/reference.h"
#include "selftest/assistant_checks.h"
#include "selftest/network_checks.h"
#include "selftest/update_checks.h"
#include "selftest/version_checks.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

// Appends exactly one row whether the body returns or throws, so one broken check cannot stop
// those after it. An exception becomes a Fail with a "panicked: " detail, and the time up to the
// throw is still recorded.
void run_guarded_check(SelfTestChecks& checks, std::string_view group, std::string_view name,
                       const CheckBody& body) {
  auto started = std::chrono::steady_clock::now();
  CheckVerdict verdict;
  try {
    verdict = body();
  } catch (const std::exception& failure) {
    verdict = {false, fmt::format("panicked: {}", failure.what())};
  } catch (...) {
    verdict = {false, "panicked: "};
  }
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  auto row = SelfTestCheck::make(std::string(group), std::string(name),
                                 verdict.pass ? CheckStatus::Pass : CheckStatus::Fail,
                                 std::move(verdict.detail));
  row.ms = elapsed.count();
  checks.push_back(std::move(row));
}

// Runs on the write connection because the full-text check is written as an INSERT. A failure to
// read the migrations or the integrity result is returned as an error, while problems found in the
// data are put into the result.
Result<DatabaseHealth> database_health(Store& store) {
  return store.write([](Connection& writer) -> Result<DatabaseHealth> {
    DatabaseHealth health;
    auto applied = applied_migrations(writer);
    if (!applied) return fail(applied.error());
    health.applied = std::move(*applied);
    for (auto id : MIGRATIONS) {
      if (is_migration_pending(health.applied, id)) health.pending.emplace_back(id);
    }
    auto rows = writer.prepare("PRAGMA integrity_check");
    if (!rows) return fail(rows.error());
    std::vector<std::string> problems;
    // SQLite answers with a single row "ok" for a sound database and otherwise with a row for each
    // problem. Joined by "; ", the text equals "ok" only if that was the sole row, which is what
    // the integrity check compares.
    for (;;) {
      auto more = rows->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto text = rows->column_text(0);
      if (!text) return fail(text.error());
      problems.push_back(std::move(*text));
    }
    health.integrity = fmt::format("{}", fmt::join(problems, "; "));
    // For SQLite's full-text tables this INSERT is a command: it adds no row and fails when the
    // index is inconsistent. Such a failure is noted and the loop goes on, so both tables are
    // reported.
    for (std::string_view table : {"verse_fts", "notes_fts"}) {
      auto checked =
          writer.exec(fmt::format("INSERT INTO {0}({0}) VALUES('integrity-check')", table));
      if (!checked) {
        health.fts_problems.push_back(fmt::format("{}: {}", table, checked.error().format_message()));
      }
    }
    std::sort(health.applied.begin(), health.applied.end());
    return health;
  });
}

// Each row holds an input and the references it should give; a bare book name such as "gen" means
// chapter 1. A row not flagged ambiguous is judged by its first expected entry, so expected must
// not be empty.
const std::vector<ReferenceVector>& reference_parser_vectors() {
  static const std::vector<ReferenceVector> VECTORS = {
      {"Iki 3:5", {"1KI 3:5"}},       {"1 King 3:5", {"1KI 3:5"}},
      {"I king 3:4", {"1KI 3:4"}},    {"ii kings 2", {"2KI 2"}},
      {"jn 3:16", {"JHN 3:16"}},      {"1 jn 1", {"1JN 1"}},
      {"ps 23", {"PSA 23"}},          {"song 2", {"SNG 2"}},
      {"rev 21:1-4", {"REV 21:1-4"}}, {"is 53", {"ISA 53"}},
      {"gen", {"GEN 1"}},             {"sir 1", {"SIR 1"}},
      {"phil 4:13", {"PHP 4:13"}},    {"phm", {"PHM 1"}},
      {"jud 1", {"JUD 1", "JDG 1"}, true},
      {"ezr", {"EZR 1"}},             {"eze", {"EZK 1"}},
      {"ezk", {"EZK 1"}},
  };
  return VECTORS;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char32_t c : utf8::decode(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out += utf8::encode(c);
        }
    }
  }
  return out + "\"";
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const auto& item : items) quoted.push_back(quoted_text(item));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

namespace {

constexpr std::string_view DATABASE = "Database";
constexpr std::string_view CANON = "Canon";

// Writes a candidate in the form the vectors use, since the two are compared as strings: "REV
// 21:1-4" within a chapter, "GEN 1:1-2:3" across chapters. An end chapter without an end verse is
// written with verse 1.
std::string candidate_text(const ParsedReference& candidate) {
  std::string text = fmt::format("{} {}", candidate.book_id, candidate.chapter);
  if (candidate.verse) text += fmt::format(":{}", *candidate.verse);
  if (candidate.end_chapter) {
    text += fmt::format("-{}:{}", *candidate.end_chapter, candidate.end_verse.value_or(1));
  } else if (candidate.end_verse) {
    text += fmt::format("-{}", *candidate.end_verse);
  }
  return text;
}

CheckVerdict reference_vectors_verdict() {
  auto names = book_name_groups({}, {});
  std::vector<std::string> failures;
  for (const auto& row : reference_parser_vectors()) {
    std::vector<std::string> got;
    for (const auto& candidate : parse_references(names, row.input, std::nullopt, 5)) {
      got.push_back(candidate_text(candidate));
    }
    std::vector<std::string> expected(row.expected.begin(), row.expected.end());
    // For an ambiguous input each expected reading must be among the candidates, in any order, and
    // extra ones are allowed: "jud 1" needs both JUD 1 and JDG 1. For the others only the top
    // candidate counts.
    if (row.ambiguous) {
      bool all = std::all_of(expected.begin(), expected.end(), [&](const std::string& e) {
        return std::find(got.begin(), got.end(), e) != got.end();
      });
      if (!all) {
        failures.push_back(fmt::format("{} \xE2\x86\x92 {} (expected all of {})", row.input,
                                       quoted_list(got), quoted_list(expected)));
      }
    } else if (got.empty() || got.front() != expected.front()) {
      failures.push_back(fmt::format("{} \xE2\x86\x92 {} (expected {})", row.input,
                                     got.empty() ? std::string("nothing") : got.front(),
                                     expected.front()));
    }
  }
  if (!failures.empty()) return {false, fmt::format("{}", fmt::join(failures, "; "))};
  return {true, fmt::format("{} vectors", reference_parser_vectors().size())};
}

// An alias that leads to two or more books is a fault only if the canon does not list it as
// ambiguous. The findings are sorted so that the message does not depend on the index's own order.
CheckVerdict alias_verdict() {
  const Canon& canon = global_canon();
  std::vector<std::pair<std::string, std::vector<std::string>>> findings;
  for (const auto& [alias, ids] : canon.alias_index) {
    if (ids.size() >= 2 && !canon.is_ambiguous(alias)) findings.emplace_back(alias, ids);
  }
  if (findings.empty()) return {true, fmt::format("{} aliases", canon.alias_index.size())};
  std::sort(findings.begin(), findings.end());
  std::vector<std::string> pairs;
  for (const auto& [alias, ids] : findings) {
    pairs.push_back(fmt::format("({}, {})", quoted_text(alias), quoted_list(ids)));
  }
  return {false, fmt::format("[{}]", fmt::join(pairs, ", "))};
}

// The chapter total leaves out books marked DC and must be exactly 1189, while the book count
// includes them and need only reach 66. Adding a DC book therefore still passes, but a wrong
// chapter count in another book fails.
CheckVerdict canon_catalog_verdict() {
  const Canon& canon = global_canon();
  std::int64_t chapters = 0;
  for (const auto& book : canon.books) {
    if (book.testament != Testament::DC) chapters += book.chapters;
  }
  auto n = canon.books.size();
  if (n >= 66 && chapters == 1189) {
    return {true, fmt::format("{} books, 1189 Protestant-canon chapters", n)};
  }
  return {false, fmt::format("{} books, {} chapters", n, chapters)};
}

CheckVerdict versification_verdict() {
  auto map = versification_map("vulgate");
  std::size_t rules = 0;
  for (const auto& [chapter, chapter_rules] : map->by_native) rules += chapter_rules.size();
  if (rules == 0) return {false, "vulgate map is empty"};
  // The Vulgate numbers most psalms one lower than the Hebrew, so its Psalm 22 must come out as
  // 23. This shows that the rules are applied, not just loaded; only the chapter is compared.
  VerseKey mapped = map_verse_by_versification(*map, "PSA", 22, 1);
  if (mapped.chapter == 23) return {true, fmt::format("vulgate: {} rules", rules)};
  return {false, fmt::format("Douay Ps 22:1 \xE2\x86\x92 {}.{}.{}", mapped.bookId, mapped.chapter,
                             mapped.verse)};
}

}  // namespace

// The first three rows each gather the health afresh, so each one's time covers the whole
// gathering, and an error there fails all three with its own message.
void database_checks(SelfTestChecks& checks, Store& store, const std::filesystem::path& data_folder) {
  run_guarded_check(checks, DATABASE, "Migrations are current", [&]() -> CheckVerdict {
    auto health = database_health(store);
    if (!health) return {false, health.error().format_message()};
    if (!health->pending.empty()) {
      return {false, fmt::format("pending: {}", fmt::join(health->pending, ", "))};
    }
    return {true, fmt::format("{}", fmt::join(health->applied, ", "))};
  });
  run_guarded_check(checks, DATABASE, "PRAGMA integrity_check", [&]() -> CheckVerdict {
    auto health = database_health(store);
    if (!health) return {false, health.error().format_message()};
    return {health->integrity == "ok", health->integrity};
  });
  run_guarded_check(checks, DATABASE, "Full-text indexes consistent", [&]() -> CheckVerdict {
    auto health = database_health(store);
    if (!health) return {false, health.error().format_message()};
    if (!health->fts_problems.empty()) {
      return {false, fmt::format("{}", fmt::join(health->fts_problems, "; "))};
    }
    return {true, "verse_fts, notes_fts"};
  });
  run_guarded_check(checks, DATABASE, "Data folder writable", [&]() -> CheckVerdict {
    // Writing a real file proves more than reading permissions would. The probe is removed
    // afterwards, and a failed removal is ignored because the write has already answered the
    // question.
    auto probe = data_folder / ".selftest-write";
    auto written = write_file(probe, "ok");
    std::string shown = path_to_utf8(data_folder);
    if (!written) return {false, fmt::format("{}: {}", shown, written.error().format_message())};
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return {true, shown};
  });
}

void canon_checks(SelfTestChecks& checks) {
  run_guarded_check(checks, CANON, "Book catalog loads", canon_catalog_verdict);
  run_guarded_check(checks, CANON, "Aliases resolve uniquely", alias_verdict);
  // The literal is split because a hex escape takes all the hex digits that follow: unsplit, the 5
  // of "5.2" would join \xA7.
  run_guarded_check(checks, CANON, "Reference parser \xC2\xA7" "5.2 vectors", reference_vectors_verdict);
  run_guarded_check(checks, CANON, "Versification maps load", versification_verdict);
}

// The order of calls is the order of the rows. performance_checks needs what version_checks
// returns, and network_checks runs only when update_checks returns true.
SelfTestChecks run_core_checks(Store& store, const std::filesystem::path& data_folder,
                               const SelfTestOptions& options) {
  SelfTestChecks checks;
  database_checks(checks, store, data_folder);
  canon_checks(checks);
  auto versions = version_checks(store, checks);
  performance_checks(store, versions, checks);
  assistant_checks(assistant_check_inputs(store, data_folder), data_folder, options, checks);
  if (update_checks(options, checks)) network_checks(options, checks);
  return checks;
}

}  // namespace corvanel
