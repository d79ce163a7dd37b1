// The report's stored JSON: written by hand so that the key order and the number form stay fixed
// whatever the JSON library does, and read back leniently enough for a restored backup.
#include <charconv>
#include <cmath>
#include <optional>

#include "library/import_report.h"
#include "util/json.h"

namespace corvanel {

namespace {

// Serves keys as well as values; the quotes around the text come from json::dump, so callers add
// none.
void write_string(std::string_view text, std::string& out) {
  // Escapes as JSON requires and leaves non-ASCII as UTF-8; a broken byte becomes U+FFFD.
  out += json::dump(json::Value(std::string(text)));
}

// Needs an object already opened in out, since back() must have a character to look at. A last
// character of '{' means this is the object's first key, which takes no comma. No value written
// here ends in '{', so every later key gets one: after {"chapters":50 the next key starts with a
// comma.
void write_key(std::string_view key, std::string& out) {
  if (out.back() != '{') out += ',';
  write_string(key, out);
  out += ':';
}

// The shortest digits that read back to the same double, laid out with a ".0" on whole numbers
// and an exponent only for very large or very small magnitudes.
Status write_number(double value, std::string& out) {
  // to_chars would write "inf" or "nan" here, which JSON does not allow and the reader could not
  // take back.
  if (!std::isfinite(value)) {
    return fail(CoreError::invalid_data("a report number is not finite"));
  }
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so 40
  // leave room.
  char buffer[40];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc{}) return fail(CoreError::invalid_data("a report number cannot be written"));
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  // Scientific form has an 'e' for every finite value, so the search cannot miss. From 98.75 comes
  // "9.875e+01", which leaves the digits "9875" and the exponent text "+01".
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars accepts a minus but no plus; with the plus left in, it would fail and the exponent
  // would stay 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // Position of the decimal point counted from the first digit.
  const int point = exponent + 1;
  const int length = static_cast<int>(digits.size());
  // Whole numbers: 1500 has the digits "15" and point 4, so two zeros are added to give "1500.0".
  // Zero has the digit "0" and point 1 and becomes "0.0". Beyond point 16 the exponent form takes
  // over, so 1e16 is written "1e16".
  if (point >= length && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: "9875" with point 2 gives "98.75".
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // A zero or negative point counts the zeros after "0.": 0.00012 has the digits "12" and point
    // -3, which gives three zeros and "0.00012".
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else {
    // One digit stands before the point, so the written exponent is point - 1: 2.5e-7 has point -6
    // and becomes "2.5e-7". A single digit gets no decimal point at all.
    out += digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(point - 1);
  }
  return {};
}

// An empty list becomes "[]", so its key is still present for the reader, which requires it.
void write_strings(const std::vector<std::string>& items, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write_string(items[i], out);
  }
  out += ']';
}

// The counts are written as plain integers and never pass through a double, so large values keep
// every digit. The names must match those in read_book_line.
void write_book_line(const BookLine& line, std::string& out) {
  out += '{';
  write_key("bookId", out);
  write_string(line.bookId, out);
  write_key("nativeName", out);
  write_string(line.nativeName, out);
  write_key("chapters", out);
  out += std::to_string(line.chapters);
  write_key("canonChapters", out);
  out += std::to_string(line.canonChapters);
  write_key("verses", out);
  out += std::to_string(line.verses);
  write_key("canonVerses", out);
  out += std::to_string(line.canonVerses);
  out += '}';
}

void write_book_lines(const std::vector<BookLine>& lines, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ',';
    write_book_line(lines[i], out);
  }
  out += ']';
}

// Appends to out as it goes, so after a failure out holds half an object and must be thrown away,
// as to_json does. A key added here must also be read in read_report_value, and reports stored
// before that will lack it.
Status write_import_report_json(const ImportReport& report, std::string& out) {
  out += '{';
  write_key("profile", out);
  write_string(report.profile, out);
  write_key("parserVersion", out);
  out += std::to_string(report.parserVersion);
  write_key("booksFound", out);
  out += std::to_string(report.booksFound);
  write_key("books", out);
  write_book_lines(report.books, out);
  write_key("missingBooks", out);
  write_strings(report.missingBooks, out);
  write_key("chapterMismatches", out);
  write_strings(report.chapterMismatches, out);
  write_key("verseCoverage", out);
  if (auto ok = write_number(report.verseCoverage, out); !ok) return ok;
  write_key("verseLevel", out);
  out += report.verseLevel ? "true" : "false";
  write_key("frontBackMatter", out);
  write_strings(report.frontBackMatter, out);
  write_key("warnings", out);
  write_strings(report.warnings, out);
  write_key("durationSeconds", out);
  if (auto ok = write_number(report.durationSeconds, out); !ok) return ok;
  write_key("importedAt", out);
  write_string(report.importedAt, out);
  out += '}';
  return {};
}

// ---- reading ----

// JSON has no infinity, but an over-long exponent reads as one; the writer never makes either.
Result<double> read_finite(const json::Value& value) {
  // A value that is not a number skips the check and is returned with the error as_double gave it.
  auto number = json::as_double(value);
  if (number && !std::isfinite(*number)) {
    return fail(CoreError::invalid_data("invalid value: the number is out of range"));
  }
  return number;
}

Result<std::vector<std::string>> read_strings(const json::Value& value) {
  return json::as_list(value, json::as_string);
}

Result<BookLine> read_book_line(const json::Value& value) {
  BookLine line;
  json::MemberReader read(value);
  read("bookId", json::as_string, line.bookId);
  read("nativeName", json::as_string, line.nativeName);
  read("chapters", json::as<std::uint64_t>, line.chapters);
  read("canonChapters", json::as<std::uint64_t>, line.canonChapters);
  read("verses", json::as<std::uint64_t>, line.verses);
  read("canonVerses", json::as<std::uint64_t>, line.canonVerses);
  // Tested before the line is handed out, because a failed member would leave its field at the
  // default, and a count of 0 would look like a real one.
  if (auto ok = std::move(read).status(); !ok) return fail(std::move(ok.error()));
  return line;
}

Result<std::vector<BookLine>> read_book_lines(const json::Value& value) {
  return json::as_list(value, read_book_line);
}

// Members are looked up by name, so the order of the reads need not follow the order of the
// writer. A failure inside a nested list or book refuses the whole report.
Result<ImportReport> read_report_value(const json::Value& value) {
  ImportReport report;
  json::MemberReader read(value);
  read("profile", json::as_string, report.profile);
  read("parserVersion", json::as<std::uint64_t>, report.parserVersion);
  read("booksFound", json::as<std::uint64_t>, report.booksFound);
  read("books", read_book_lines, report.books);
  read("missingBooks", read_strings, report.missingBooks);
  read("chapterMismatches", read_strings, report.chapterMismatches);
  read("verseCoverage", read_finite, report.verseCoverage);
  read("verseLevel", json::as_bool, report.verseLevel);
  read("frontBackMatter", read_strings, report.frontBackMatter);
  read("warnings", read_strings, report.warnings);
  read("durationSeconds", read_finite, report.durationSeconds);
  read("importedAt", json::as_string, report.importedAt);
  if (auto ok = std::move(read).status(); !ok) return fail(std::move(ok.error()));
  return report;
}

}  // namespace

Result<std::string> ImportReport::to_json() const {
  std::string out;
  out.reserve(128);
  // The error returns in place of the text, so a caller never sees a half-written object.
  if (auto ok = write_import_report_json(*this, out); !ok) return fail(std::move(ok.error()));
  return out;
}

Result<ImportReport> read_import_report(std::string_view text) {
  // A name given twice is refused with the rest of the text: the report never writes one.
  return json::parse_as(text, read_report_value);
}

}  // namespace corvanel
