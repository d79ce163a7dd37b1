/*
 * Turns the text of a document into tokens that the caller pulls one at a time. The input is
 * cleaned up once, then next() runs step() until something is ready; step() picks a handler by the
 * current state, and the handler consumes a character or a whole run. Text gathers as a range of
 * the input or in a buffer, other tokens gather in a queue, and a yield flag makes next() hand out
 * the text before the queue. No step leads from the data state into the raw text, script or
 * plaintext states; those have to be set from outside between two calls.
 */
#include "epub/html_tokenizer.h"

#include "epub/html_entities.h"
#include "util/utf8.h"

namespace corvanel::html {
namespace {

using S = Tokenizer::State;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Takes an int so that kEof can be tested like a character. '\r' isn't listed because preprocess
// has already turned it into '\n'.
bool is_ws(int c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}
bool is_upper(int c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(int c) {
  return c >= 'a' && c <= 'z';
}
bool is_alpha(int c) {
  return is_upper(c) || is_lower(c);
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alnum(int c) {
  return is_alpha(c) || is_digit(c);
}
// Shifts ASCII letters only ('A' 65 becomes 'a' 97), so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(int c) {
  return static_cast<char>(is_upper(c) ? c + 32 : c);
}

// Drops a leading byte order mark, repairs invalid UTF-8 and makes each line break a single '\n':
// "a\r\nb\rc" becomes "a\nb\nc". The states rely on this and don't check for either again.
std::string preprocess(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::sanitize(text);
  if (valid.find('\r') == std::string::npos) return valid;
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] != '\r') {
      out.push_back(valid[i]);
    } else {
      out.push_back('\n');
      // The '\n' of a "\r\n" pair is skipped, since the '\r' has already produced one.
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// Numeric references to C1 controls mean the Windows-1252 characters at those bytes.
char32_t windows_1252_c1(char32_t c) {
  static constexpr char32_t table[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // The table starts at 0x80, so "&#128;" reads entry 0 and gives U+20AC, the euro sign. Entries
  // equal to their own code, such as 0x81, leave the value as it is.
  return c >= 0x80 && c <= 0x9F ? table[c - 0x80] : c;
}

char32_t numeric_reference_value(std::uint32_t value) {
  // Surrogates and values past 0x10FFFF are not characters that UTF-8 can encode, so they become
  // U+FFFD, and zero is treated the same way.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  return windows_1252_c1(value);
}

}  // namespace

Tokenizer::Tokenizer(std::string_view text) : input_(preprocess(text)) {}

// The text of a Characters token is a view into this object, not a copy. When it points into
// chars_ it holds only until the following call, so a caller that needs it longer must copy it.
Token Tokenizer::next() {
  // The clearing waits until now because the token returned last time may still have been viewing
  // this buffer.
  if (chars_handed_out_) {
    chars_.clear();
    chars_handed_out_ = false;
  }
  for (;;) {
    if (yield_) {
      // Text goes first because it was read before the tokens in the queue; no step runs until
      // both are drained.
      if (has_chars()) {
        Token t;
        t.kind = Token::Kind::Characters;
        // With nothing in chars_, the text is one unbroken range of the input and is handed out
        // without copying.
        if (chars_.empty()) {
          t.characters = std::string_view(input_).substr(run_begin_, run_end_ - run_begin_);
          run_begin_ = run_end_ = 0;
        } else {
          t.characters = chars_;
          chars_handed_out_ = true;
        }
        return t;
      }
      if (ready_index_ < ready_.size()) {
        Token t = std::move(ready_[ready_index_++]);
        if (ready_index_ == ready_.size()) {
          // Once drained, the queue starts again at index 0 and stepping resumes on the following
          // call.
          ready_.clear();
          ready_index_ = 0;
          yield_ = false;
        }
        return t;
      }
      // Reached when a yield was asked for the text alone, as the CDATA check does: the text is
      // out, the queue is empty, and the same state runs again.
      yield_ = false;
      continue;
    }
    // Calls past the end keep returning the default token that emit_eof queues.
    if (eof_emitted_) return Token{};
    step();
  }
}

// Moves a pending input range into the buffer before handing the buffer out. Appending to chars_
// without this step would put the new text ahead of older text.
std::string& Tokenizer::chars() {
  if (run_end_ > run_begin_) {
    chars_.append(input_, run_begin_, run_end_ - run_begin_);
    run_begin_ = run_end_ = 0;
  }
  return chars_;
}

void Tokenizer::add_run(std::size_t from, std::size_t to) {
  if (from == to) return;
  // Text stays a plain range while it is contiguous. In "ab&amp;cd", "ab" starts as a range, the
  // reference forces it into the buffer, and "cd" must then be appended there to keep the order.
  if (!chars_.empty() || (run_end_ > run_begin_ && run_end_ != from)) {
    chars().append(input_, from, to - from);
    return;
  }
  // Either opens a new range or, when the pending one ends exactly at from, only extends it.
  if (run_end_ == run_begin_) run_begin_ = from;
  run_end_ = to;
}

// Needs pos_ to be at most the input size, because substr throws beyond that. The caller has just
// consumed a real '!', so this holds.
bool Tokenizer::starts_with(std::string_view word) const {
  return std::string_view(input_).substr(pos_).starts_with(word);
}

// The word must be given in lower case, as only the input side is lowered. The min keeps the
// subtraction from wrapping around if pos_ lies past the end.
bool Tokenizer::starts_with_ascii_ci(std::string_view word) const {
  if (input_.size() - std::min(pos_, input_.size()) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(static_cast<unsigned char>(input_[pos_ + i])) != word[i]) return false;
  }
  return true;
}

void Tokenizer::emit(Token&& token) {
  ready_.push_back(std::move(token));
  yield_ = true;
}

// A default token stands for the end of input. The flag is looked at only when nothing is left to
// yield, so a comment or doctype queued just before still comes out first.
void Tokenizer::emit_eof() {
  emit(Token{});
  eof_emitted_ = true;
}

// Every tag, comment and doctype ends in the data state (or at the end of the input).
void Tokenizer::emit_current() {
  state_ = S::Data;
  if (current_.kind == Token::Kind::StartTag || current_.kind == Token::Kind::EndTag) {
    // The last attribute is still open when '>' arrives, so it has to be stored before the token
    // is moved out.
    close_attribute();
    // Remembers which end tag can close a raw text element. It must be copied before the move
    // below empties current_.
    if (current_.kind == Token::Kind::StartTag) last_start_tag_ = current_.data;
  }
  emit(std::move(current_));
  current_ = Token{};
}

void Tokenizer::start_token(Token::Kind kind) {
  current_ = Token{};
  current_.kind = kind;
  attribute_open_ = false;
  // The names belong to one tag; left in place, they would make attributes of a following tag look
  // like duplicates.
  attribute_names_.clear();
}

void Tokenizer::start_attribute() {
  // Stores the previous attribute, whose value is complete only once another one begins or the tag
  // ends.
  close_attribute();
  attribute_ = Attribute{};
  attribute_open_ = true;
  attribute_duplicate_ = false;
}

// Called when the attribute name is complete: a later duplicate of a name is dropped.
void Tokenizer::finish_attribute_name() {
  const std::string& name = attribute_.name.local;
  // A set takes over from the linear scan on crafted tags with very many attributes.
  if (current_.attributes.size() < 32) {
    for (const Attribute& a : current_.attributes) {
      // The first one wins: in <a href=1 href=2> the second value is still parsed, but
      // close_attribute drops it.
      if (a.name.local == name) attribute_duplicate_ = true;
    }
    return;
  }
  if (attribute_names_.empty()) {
    // Filled once, from the 32 attributes already kept; from then on each name costs one insertion
    // instead of a scan.
    for (const Attribute& a : current_.attributes) attribute_names_.insert(a.name.local);
  }
  attribute_duplicate_ = !attribute_names_.insert(name).second;
}

void Tokenizer::close_attribute() {
  // With no attribute open this does nothing, so it can be called for a tag without attributes and
  // before the first one.
  if (attribute_open_ && !attribute_duplicate_) {
    // Most tags carry one or two attributes, and the vector moves into the tree as it is.
    if (current_.attributes.empty()) current_.attributes.reserve(2);
    current_.attributes.push_back(std::move(attribute_));
  }
  attribute_open_ = false;
}

// Copies the rest of a tag or attribute name in one go, lower-cased.
void Tokenizer::append_name_run(std::string& name, bool attribute) {
  // The scans of this file run on a local index: a char read may alias the member, which would
  // otherwise be written back for every character.
  std::size_t start = pos_;
  std::size_t at = pos_;
  const std::size_t end = input_.size();
  const char* data = input_.data();
  while (at < end) {
    char ch = data[at];
    // A NUL stops the run so that the calling state can replace it with U+FFFD. '=' ends an
    // attribute name but is an ordinary character in a tag name.
    if (is_ws(ch) || ch == '/' || ch == '>' || ch == '\0' || (attribute && ch == '=')) break;
    ++at;
  }
  pos_ = at;
  std::size_t from = name.size();
  name.append(input_, start, pos_ - start);
  // Starts at the old length, since what was there before has already been lowered.
  for (std::size_t i = from; i < name.size(); ++i) name[i] = lower(name[i]);
}

// Takes the step the tag name and after-value states take on the character that usually ends
// their run, a blank or '>', so that common markup needs fewer turns of the state machine.
void Tokenizer::end_of_tag_run() {
  // At the end of the input, or on some other character such as '/', nothing is taken and the
  // state already set deals with it.
  if (pos_ >= input_.size()) return;
  char next = input_[pos_];
  if (next == '>') {
    ++pos_;
    emit_current();
  } else if (is_ws(next)) {
    ++pos_;
    state_ = S::BeforeAttributeName;
  }
}

bool Tokenizer::is_appropriate_end_tag() const {
  // Raw text ends only at the tag that matches the last start tag: inside a title, "</b>" is text.
  // With no start tag so far, nothing matches.
  return !last_start_tag_.empty() && current_.data == last_start_tag_;
}

// Consumes a character reference after '&' and appends what it stands for to the attribute
// value or the character data. The input is all in memory, so this looks ahead directly.
void Tokenizer::character_reference(bool in_attribute) {
  std::string decoded;
  auto out = [&](std::string_view text) {
    if (in_attribute) {
      attribute_.value.append(text);
    } else {
      // Goes through chars() so that a pending input range lands ahead of the decoded text.
      chars().append(text);
    }
  };
  int c = pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : kEof;
  if (is_alnum(c)) {
    auto match = match_named_reference(std::string_view(input_).substr(pos_));
    if (!match) {
      out("&");  // the name is then read as ordinary text
      return;
    }
    std::string_view name = match->reference->name;
    // The character after the match, or kEof at the end of the input, settles the attribute rule
    // below.
    int after = pos_ + match->length < input_.size()
                    ? static_cast<unsigned char>(input_[pos_ + match->length])
                    : kEof;
    pos_ += match->length;
    // Keeps query strings intact: in href="?a=1&copy=2" the match "copy" has no semicolon and is
    // followed by '=', so it stays text. In character data the same match is decoded.
    if (in_attribute && !name.ends_with(';') && (after == '=' || is_alnum(after))) {
      out("&");
      out(name);
      return;
    }
    utf8::append(decoded, match->reference->first);
    // Some names stand for two code points; zero means there is no second one.
    if (match->reference->second) utf8::append(decoded, match->reference->second);
    out(decoded);
    return;
  }
  if (c != '#') {
    out("&");
    return;
  }
  std::size_t start = pos_;
  ++pos_;
  bool hex = pos_ < input_.size() && (input_[pos_] == 'x' || input_[pos_] == 'X');
  if (hex) ++pos_;
  std::size_t digits_start = pos_;
  std::uint32_t value = 0;
  while (pos_ < input_.size() && (hex ? is_hex(input_[pos_]) : is_digit(input_[pos_]))) {
    int ch = input_[pos_];
    int digit = is_digit(ch) ? ch - '0' : lower(ch) - 'a' + 10;
    // Stops growing once past 0x10FFFF, while the digits are still consumed. The largest product
    // is 0x10FFFF * 16 + 15, which fits in 32 bits, so a long digit string can't wrap around to a
    // valid value. "&#x41;" gives 4 * 16 + 1 = 65, an 'A'.
    value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    ++pos_;
  }
  if (pos_ == digits_start) {
    // Going back to the '#' leaves all of "&#x;" in the text: the '&' is added here and the rest
    // is read as ordinary characters.
    pos_ = start;  // no digits: "&#" (and "x") stay as text
    out("&");
    return;
  }
  // The semicolon is optional and belongs to the reference when present.
  if (pos_ < input_.size() && input_[pos_] == ';') ++pos_;
  utf8::append(decoded, numeric_reference_value(value));
  out(decoded);
}

// ---- the state machine ----

void Tokenizer::step() {
  switch (state_) {
    case S::Data:
    case S::Rcdata:
    case S::Rawtext:
    case S::ScriptData:
    case S::Plaintext:
      return step_text();
    case S::TagOpen:
    case S::EndTagOpen:
    case S::TagName:
      return step_tag_open(consume());
    case S::RcdataLessThan:
    case S::RcdataEndTagOpen:
    case S::RcdataEndTagName:
    case S::RawtextLessThan:
    case S::RawtextEndTagOpen:
    case S::RawtextEndTagName:
      return step_raw_end_tag(consume());
    case S::BeforeAttributeName:
    case S::AttributeName:
    case S::AfterAttributeName:
    case S::BeforeAttributeValue:
    case S::AttributeValueDoubleQuoted:
    case S::AttributeValueSingleQuoted:
    case S::AttributeValueUnquoted:
    case S::AfterAttributeValueQuoted:
    case S::SelfClosingStartTag:
      return step_attribute(consume());
    case S::BogusComment:
    case S::CommentStart:
    case S::CommentStartDash:
    case S::Comment:
    case S::CommentLessThan:
    case S::CommentLessThanBang:
    case S::CommentLessThanBangDash:
    case S::CommentLessThanBangDashDash:
    case S::CommentEndDash:
    case S::CommentEnd:
    case S::CommentEndBang:
      return step_comment(consume());
    case S::MarkupDeclarationOpen:
      return step_markup_declaration_open();
    case S::Doctype:
    case S::BeforeDoctypeName:
    case S::DoctypeName:
    case S::AfterDoctypeName:
    case S::BogusDoctype:
      return step_doctype(consume());
    case S::AfterDoctypePublicKeyword:
    case S::BeforeDoctypePublicIdentifier:
    case S::DoctypePublicIdentifierDoubleQuoted:
    case S::DoctypePublicIdentifierSingleQuoted:
    case S::AfterDoctypePublicIdentifier:
    case S::BetweenDoctypePublicAndSystemIdentifiers:
    case S::AfterDoctypeSystemKeyword:
    case S::BeforeDoctypeSystemIdentifier:
    case S::DoctypeSystemIdentifierDoubleQuoted:
    case S::DoctypeSystemIdentifierSingleQuoted:
    case S::AfterDoctypeSystemIdentifier:
      return step_doctype_identifier(consume());
    case S::CdataSection:
    case S::CdataSectionBracket:
    case S::CdataSectionEnd:
      return step_cdata(consume());
    default:
      // The script states end up here, apart from plain ScriptData, which is handled as text
      // above.
      return step_script(consume());
  }
}

void Tokenizer::step_text() {
  // Runs of ordinary characters are copied in one go.
  struct Stops {
    bool at[256] = {};
  };
  static constexpr auto stops = [](bool less_than, bool ampersand) {
    Stops s;
    // NUL stops a run in each table because it needs its own treatment; the other stops depend on
    // the state. Plaintext has no others, so even '<' is literal there.
    s.at[0] = true;
    s.at[static_cast<unsigned char>('<')] = less_than;
    s.at[static_cast<unsigned char>('&')] = ampersand;
    return s;
  };
  static constexpr Stops with_references = stops(true, true);
  static constexpr Stops raw = stops(true, false);
  static constexpr Stops plain = stops(false, false);
  const Stops& stop = state_ == S::Data || state_ == S::Rcdata ? with_references
                      : state_ == S::Plaintext                 ? plain
                                                               : raw;
  std::size_t start = pos_;
  const std::size_t end = input_.size();
  const char* data = input_.data();
  std::size_t at = pos_;
  while (at < end && !stop.at[static_cast<unsigned char>(data[at])]) ++at;
  pos_ = at;
  // Stored before the stopping character is looked at, so that whatever it leads to comes after
  // this text.
  add_run(start, pos_);
  int c = consume();
  switch (c) {
    case kEof:
      return emit_eof();
    case '\0':
      if (state_ == S::Data) {
        chars().push_back('\0');  // the tree builder drops or replaces it
      } else {
        chars().append(kReplacement);
      }
      return;
    case '&':
      // Only the Data and Rcdata tables stop at '&', so references are not decoded in the other
      // text states.
      return character_reference(false);
    case '<':
      // The '<' isn't added to the text yet. The state entered here puts it back if no markup
      // follows.
      switch (state_) {
        case S::Data:
          state_ = S::TagOpen;
          return;
        case S::Rcdata:
          state_ = S::RcdataLessThan;
          return;
        case S::Rawtext:
          state_ = S::RawtextLessThan;
          return;
        default:
          // Only ScriptData is left at this point, since Plaintext doesn't stop at '<'.
          state_ = S::ScriptDataLessThan;
          return;
      }
  }
}

void Tokenizer::step_tag_open(int c) {
  switch (state_) {
    case S::TagOpen:
      if (c == '!') {
        state_ = S::MarkupDeclarationOpen;
      } else if (c == '/') {
        state_ = S::EndTagOpen;
      } else if (is_alpha(c)) {
        start_token(Token::Kind::StartTag);
        // The letter is given back so that the tag name state lowers and stores it with the rest
        // of the name.
        reconsume();
        state_ = S::TagName;
      } else if (c == '?') {
        start_token(Token::Kind::Comment);
        reconsume();
        state_ = S::BogusComment;
      } else {
        // Covers text such as "a < b" and a '<' at the very end: the sign becomes text and the
        // data state handles what follows, including the end of input.
        chars().push_back('<');
        reconsume();
        state_ = S::Data;
      }
      return;
    case S::EndTagOpen:
      if (is_alpha(c)) {
        start_token(Token::Kind::EndTag);
        reconsume();
        state_ = S::TagName;
      } else if (c == '>') {
        // "</>" disappears: it gives neither a token nor text.
        state_ = S::Data;
      } else if (c == kEof) {
        chars().append("</");
        reconsume();
        state_ = S::Data;
      } else {
        start_token(Token::Kind::Comment);
        // The character is part of the comment, so "</3>" becomes a comment holding "3".
        reconsume();
        state_ = S::BogusComment;
      }
      return;
    default:  // TagName
      if (is_ws(c)) {
        state_ = S::BeforeAttributeName;
      } else if (c == '/') {
        state_ = S::SelfClosingStartTag;
      } else if (c == '>') {
        emit_current();
      } else if (c == '\0') {
        current_.data.append(kReplacement);
      } else if (c == kEof) {
        // A tag cut off by the end of the input is dropped, unlike an unfinished comment or
        // doctype, which is still emitted.
        emit_eof();
      } else {
        current_.data.push_back(lower(c));
        // Takes the rest of the name in one go. A NUL inside it returns to this state, which
        // replaces it and carries on with the same name.
        append_name_run(current_.data, false);
        end_of_tag_run();
      }
      return;
  }
}

// Shared by the end tag name states: an appropriate end tag ends the raw text, anything else
// turns the consumed "</name" back into text.
void Tokenizer::end_tag_name(int c, State text_state) {
  if (is_ws(c) && is_appropriate_end_tag()) {
    state_ = S::BeforeAttributeName;
  } else if (c == '/' && is_appropriate_end_tag()) {
    state_ = S::SelfClosingStartTag;
  } else if (c == '>' && is_appropriate_end_tag()) {
    emit_current();
  } else if (is_alpha(c)) {
    current_.data.push_back(lower(c));
    // Keeps the letters as written, while the token's name is lowered for comparing, so the text
    // comes back unchanged if this isn't the closing tag.
    temp_.push_back(static_cast<char>(c));
  } else {
    // Inside a title, "</b>" arrives here at '>': "</" and "b" go back to the text, and the '>' is
    // then read again as text.
    chars().append("</");
    chars().append(temp_);
    reconsume();
    state_ = text_state;
  }
}

// Needs temp_ to be empty: the less-than states clear it on the '/' that leads here.
void Tokenizer::end_tag_open(int c, State name_state, State text_state) {
  if (is_alpha(c)) {
    start_token(Token::Kind::EndTag);
    reconsume();
    state_ = name_state;
  } else {
    chars().append("</");
    reconsume();
    state_ = text_state;
  }
}

void Tokenizer::step_raw_end_tag(int c) {
  switch (state_) {
    case S::RcdataLessThan:
    case S::RawtextLessThan: {
      bool rcdata = state_ == S::RcdataLessThan;
      if (c == '/') {
        temp_.clear();
        state_ = rcdata ? S::RcdataEndTagOpen : S::RawtextEndTagOpen;
      } else {
        // Not an end tag after all, so the withheld '<' becomes text and the character is read
        // again in the state it came from.
        chars().push_back('<');
        reconsume();
        state_ = rcdata ? S::Rcdata : S::Rawtext;
      }
      return;
    }
    case S::RcdataEndTagOpen:
      return end_tag_open(c, S::RcdataEndTagName, S::Rcdata);
    case S::RawtextEndTagOpen:
      return end_tag_open(c, S::RawtextEndTagName, S::Rawtext);
    case S::RcdataEndTagName:
      return end_tag_name(c, S::Rcdata);
    default:
      return end_tag_name(c, S::Rawtext);
  }
}

void Tokenizer::step_script(int c) {
  switch (state_) {
    case S::ScriptDataLessThan:
      if (c == '/') {
        temp_.clear();
        state_ = S::ScriptDataEndTagOpen;
      } else if (c == '!') {
        // Script content stays text in full, so the characters are stored at once and the state
        // only tracks whether "<!--" is forming.
        chars().append("<!");
        state_ = S::ScriptDataEscapeStart;
      } else {
        chars().push_back('<');
        reconsume();
        state_ = S::ScriptData;
      }
      return;
    case S::ScriptDataEndTagOpen:
      return end_tag_open(c, S::ScriptDataEndTagName, S::ScriptData);
    case S::ScriptDataEndTagName:
      return end_tag_name(c, S::ScriptData);
    case S::ScriptDataEscapeStart:
    case S::ScriptDataEscapeStartDash:
      if (c == '-') {
        chars().push_back('-');
        // The second dash goes straight to the dash-dash state, so the two dashes of "<!--" can
        // also be those of "-->": "<!-->" opens and closes the escape.
        state_ = state_ == S::ScriptDataEscapeStart ? S::ScriptDataEscapeStartDash
                                                    : S::ScriptDataEscapedDashDash;
      } else {
        reconsume();
        state_ = S::ScriptData;
      }
      return;
    case S::ScriptDataEscaped:
    case S::ScriptDataEscapedDash:
    case S::ScriptDataEscapedDashDash:
      return step_script_escaped(c);
    case S::ScriptDataEscapedLessThan:
      if (c == '/') {
        temp_.clear();
        state_ = S::ScriptDataEscapedEndTagOpen;
      } else if (is_alpha(c)) {
        // temp_ now collects the word after '<', to find out whether a nested script tag starts.
        temp_.clear();
        chars().push_back('<');
        reconsume();
        state_ = S::ScriptDataDoubleEscapeStart;
      } else {
        chars().push_back('<');
        reconsume();
        state_ = S::ScriptDataEscaped;
      }
      return;
    case S::ScriptDataEscapedEndTagOpen:
      return end_tag_open(c, S::ScriptDataEscapedEndTagName, S::ScriptDataEscaped);
    case S::ScriptDataEscapedEndTagName:
      return end_tag_name(c, S::ScriptDataEscaped);
    case S::ScriptDataDoubleEscapeStart:
    case S::ScriptDataDoubleEscapeEnd: {
      // Entering and leaving the double escape mirror each other. After "<!-- <script>" the next
      // "</script>" only returns to the escaped state; it takes another one to end the element.
      bool starting = state_ == S::ScriptDataDoubleEscapeStart;
      State inside = starting ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
      State outside = starting ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
      if (is_ws(c) || c == '/' || c == '>') {
        // The whole word has to match, so "<scripts>" does not change the nesting.
        state_ = temp_ == "script" ? inside : outside;
        chars().push_back(static_cast<char>(c));
      } else if (is_alpha(c)) {
        // Lowered for the comparison only, so "<SCRIPT" counts as well while the text keeps its
        // case.
        temp_.push_back(lower(c));
        chars().push_back(static_cast<char>(c));
      } else {
        reconsume();
        state_ = outside;
      }
      return;
    }
    case S::ScriptDataDoubleEscapedLessThan:
      if (c == '/') {
        temp_.clear();
        // Only the '/' is added, because step_script_escaped stored the '<' on the way in.
        chars().push_back('/');
        state_ = S::ScriptDataDoubleEscapeEnd;
      } else {
        reconsume();
        state_ = S::ScriptDataDoubleEscaped;
      }
      return;
    default:
      return step_script_escaped(c);
  }
}

// The escaped and double-escaped script states differ only in where '<' leads.
void Tokenizer::step_script_escaped(int c) {
  // Picks the matching set of four states, so that the switch below serves both levels of
  // escaping.
  bool dbl = state_ == S::ScriptDataDoubleEscaped || state_ == S::ScriptDataDoubleEscapedDash ||
             state_ == S::ScriptDataDoubleEscapedDashDash;
  State plain = dbl ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
  State dash = dbl ? S::ScriptDataDoubleEscapedDash : S::ScriptDataEscapedDash;
  State dash_dash = dbl ? S::ScriptDataDoubleEscapedDashDash : S::ScriptDataEscapedDashDash;
  State less_than = dbl ? S::ScriptDataDoubleEscapedLessThan : S::ScriptDataEscapedLessThan;
  switch (c) {
    case '-':
      chars().push_back('-');
      // The first dash leads to the dash state, a further one to dash-dash, and more dashes stay
      // there, so "--->" still ends the escape.
      state_ = state_ == plain ? dash : dash_dash;
      return;
    case '<':
      // In the double-escaped states the '<' is text either way. In the escaped ones it may open
      // the real end tag, so it is withheld until the next character decides.
      if (dbl) chars().push_back('<');
      state_ = less_than;
      return;
    case '>':
      chars().push_back('>');
      // Only "-->" leaves the escape, at either level; elsewhere '>' is an ordinary character.
      state_ = state_ == dash_dash ? S::ScriptData : plain;
      return;
    case '\0':
      chars().append(kReplacement);
      state_ = plain;
      return;
    case kEof:
      return emit_eof();
    default:
      chars().push_back(static_cast<char>(c));
      state_ = plain;
      return;
  }
}

void Tokenizer::step_attribute(int c) {
  switch (state_) {
    case S::BeforeAttributeName:
      if (is_ws(c)) return;
      if (c == '/' || c == '>' || c == kEof) {
        // Handed on so that the end of a tag is dealt with in one state, whether or not a name
        // came before it.
        reconsume();
        state_ = S::AfterAttributeName;
      } else {
        start_attribute();
        if (c == '=') {
          // A leading '=' counts as part of the name: <a =x> has an attribute called "=x".
          attribute_.name.local.push_back('=');
        } else {
          reconsume();
        }
        state_ = S::AttributeName;
      }
      return;
    case S::AttributeName:
      if (is_ws(c) || c == '/' || c == '>' || c == kEof) {
        // The duplicate test needs the whole name, so it runs on leaving this state. The character
        // is then read again, as it may end the tag.
        finish_attribute_name();
        reconsume();
        state_ = S::AfterAttributeName;
      } else if (c == '=') {
        finish_attribute_name();
        state_ = S::BeforeAttributeValue;
      } else if (c == '\0') {
        attribute_.name.local.append(kReplacement);
      } else {
        attribute_.name.local.push_back(lower(c));
        append_name_run(attribute_.name.local, true);
        // Most names are followed by a quoted value: enter it in the same turn.
        if (pos_ < input_.size() && input_[pos_] == '=') {
          ++pos_;
          finish_attribute_name();
          state_ = S::BeforeAttributeValue;
          // NUL serves as "no quote" at the end of the input. Without a quote the state stays
          // BeforeAttributeValue, which skips blanks and handles unquoted values.
          char quote = pos_ < input_.size() ? input_[pos_] : '\0';
          if (quote == '"' || quote == '\'') {
            ++pos_;
            state_ = quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
          }
        }
      }
      return;
    case S::AfterAttributeName:
      if (is_ws(c)) return;
      if (c == '/') {
        state_ = S::SelfClosingStartTag;
      } else if (c == '=') {
        // The attribute is still open, so in <a href = "x"> the value after the blank still goes
        // to href.
        state_ = S::BeforeAttributeValue;
      } else if (c == '>') {
        emit_current();
      } else if (c == kEof) {
        emit_eof();
      } else {
        start_attribute();
        reconsume();
        state_ = S::AttributeName;
      }
      return;
    case S::BeforeAttributeValue:
      if (is_ws(c)) return;
      if (c == '"') {
        state_ = S::AttributeValueDoubleQuoted;
      } else if (c == '\'') {
        state_ = S::AttributeValueSingleQuoted;
      } else if (c == '>') {
        // <a href=> keeps the attribute with an empty value.
        emit_current();
      } else {
        reconsume();
        state_ = S::AttributeValueUnquoted;
      }
      return;
    case S::AttributeValueDoubleQuoted:
    case S::AttributeValueSingleQuoted:
      return step_quoted_value(c);
    case S::AttributeValueUnquoted:
      if (is_ws(c)) {
        state_ = S::BeforeAttributeName;
      } else if (c == '&') {
        character_reference(true);
      } else if (c == '>') {
        emit_current();
      } else if (c == '\0') {
        attribute_.value.append(kReplacement);
      } else if (c == kEof) {
        emit_eof();
      } else {
        // A '/' gets here too, so <a href=/x/> has the value "/x/" and is not self-closing.
        attribute_.value.push_back(static_cast<char>(c));
      }
      return;
    case S::AfterAttributeValueQuoted:
      if (is_ws(c)) {
        state_ = S::BeforeAttributeName;
      } else if (c == '/') {
        state_ = S::SelfClosingStartTag;
      } else if (c == '>') {
        emit_current();
      } else if (c == kEof) {
        emit_eof();
      } else {
        // A missing blank is tolerated: in <a b="1"c="2"> the 'c' starts the next attribute.
        reconsume();
        state_ = S::BeforeAttributeName;
      }
      return;
    default:  // SelfClosingStartTag
      if (c == '>') {
        // Set only when '>' follows the slash directly. In "<br / >" the blank leads back to the
        // attribute states and the slash has no effect.
        current_.self_closing = true;
        emit_current();
      } else if (c == kEof) {
        emit_eof();
      } else {
        reconsume();
        state_ = S::BeforeAttributeName;
      }
      return;
  }
}

void Tokenizer::step_quoted_value(int c) {
  char quote = state_ == S::AttributeValueDoubleQuoted ? '"' : '\'';
  if (c == quote) {
    state_ = S::AfterAttributeValueQuoted;
  } else if (c == '&') {
    character_reference(true);
  } else if (c == '\0') {
    attribute_.value.append(kReplacement);
  } else if (c == kEof) {
    emit_eof();
  } else {
    // The consumed character is stored singly, then everything up to the next quote, '&' or NUL is
    // copied in one go. Blanks and '>' are ordinary inside quotes.
    attribute_.value.push_back(static_cast<char>(c));
    std::size_t start = pos_;
    std::size_t at = pos_;
    const std::size_t end = input_.size();
    const char* data = input_.data();
    while (at < end && data[at] != quote && data[at] != '&' && data[at] != '\0') ++at;
    pos_ = at;
    attribute_.value.append(input_, start, pos_ - start);
    if (pos_ < input_.size() && input_[pos_] == quote) {
      ++pos_;
      state_ = S::AfterAttributeValueQuoted;
      // The state is set first because this call may replace it: a blank or '>' moves on at once,
      // and anything else is left to AfterAttributeValueQuoted.
      end_of_tag_run();
    }
  }
}

void Tokenizer::step_markup_declaration_open() {
  // Looks ahead without consuming, since the choice needs several characters; each branch then
  // skips exactly what it recognized.
  if (starts_with("--")) {
    pos_ += 2;
    start_token(Token::Kind::Comment);
    state_ = S::CommentStart;
  } else if (starts_with_ascii_ci("doctype")) {
    pos_ += 7;
    state_ = S::Doctype;
  } else if (starts_with("[CDATA[")) {
    // Whether CDATA is allowed depends on the tree as it stands after the text before it.
    if (has_chars()) {
      // Nothing has been consumed and the state is unchanged, so once the text is handed out this
      // step runs again with cdata_allowed_ up to date.
      yield_ = true;
      return;
    }
    pos_ += 7;
    if (cdata_allowed_) {
      state_ = S::CdataSection;
    } else {
      start_token(Token::Kind::Comment);
      // The opening is kept as content: where CDATA isn't allowed, "<![CDATA[x]]>" becomes a
      // comment holding "[CDATA[x]]".
      current_.data = "[CDATA[";
      state_ = S::BogusComment;
    }
  } else {
    start_token(Token::Kind::Comment);
    state_ = S::BogusComment;
  }
}

void Tokenizer::step_comment(int c) {
  // Dashes that may belong to the closing "-->" are withheld from this text and put back once it
  // turns out that they don't. A comment cut off by the end of the input is still emitted.
  std::string& text = current_.data;
  switch (state_) {
    case S::BogusComment:
      if (c == '>') {
        emit_current();
      } else if (c == kEof) {
        emit_current();
        emit_eof();
      } else if (c == '\0') {
        text.append(kReplacement);
      } else {
        text.push_back(static_cast<char>(c));
      }
      return;
    case S::CommentStart:
    case S::CommentStartDash:
      if (c == '-') {
        state_ = state_ == S::CommentStart ? S::CommentStartDash : S::CommentEnd;
      } else if (c == '>') {
        // "<!-->" and "<!--->" both close here as empty comments.
        emit_current();
      } else if (c == kEof && state_ == S::CommentStartDash) {
        emit_current();
        emit_eof();
      } else {
        // The dash withheld in CommentStartDash turns out to be content.
        if (state_ == S::CommentStartDash) text.push_back('-');
        reconsume();
        state_ = S::Comment;
      }
      return;
    case S::Comment:
      if (c == '<') {
        // Stored at once, as it is content whatever follows. The less-than states only watch for a
        // "<!--" inside the comment.
        text.push_back('<');
        state_ = S::CommentLessThan;
      } else if (c == '-') {
        state_ = S::CommentEndDash;
      } else if (c == '\0') {
        text.append(kReplacement);
      } else if (c == kEof) {
        emit_current();
        emit_eof();
      } else {
        text.push_back(static_cast<char>(c));
      }
      return;
    case S::CommentLessThan:
      if (c == '!') {
        text.push_back('!');
        state_ = S::CommentLessThanBang;
      } else if (c == '<') {
        text.push_back('<');
      } else {
        reconsume();
        state_ = S::Comment;
      }
      return;
    case S::CommentLessThanBang:
      // Gives the character back first and takes it again only if it is a dash, so the other
      // branch leaves it for the next state.
      reconsume();
      if (c == '-') {
        ++pos_;
        state_ = S::CommentLessThanBangDash;
      } else {
        state_ = S::Comment;
      }
      return;
    case S::CommentLessThanBangDash:
      reconsume();
      if (c == '-') {
        ++pos_;
        state_ = S::CommentLessThanBangDashDash;
      } else {
        // The one dash seen so far may begin the closing sequence. If it doesn't, CommentEndDash
        // puts it into the text.
        state_ = S::CommentEndDash;
      }
      return;
    case S::CommentLessThanBangDashDash:
      reconsume();
      // The two dashes of a nested "<!--" also count as a possible end: "<!-- <!-->" closes here
      // with the content " <!".
      state_ = S::CommentEnd;
      return;
    case S::CommentEndDash:
      if (c == '-') {
        state_ = S::CommentEnd;
      } else if (c == kEof) {
        emit_current();
        emit_eof();
      } else {
        text.push_back('-');
        reconsume();
        state_ = S::Comment;
      }
      return;
    case S::CommentEnd:
      if (c == '>') {
        emit_current();
      } else if (c == '!') {
        state_ = S::CommentEndBang;
      } else if (c == '-') {
        // With three or more dashes the last two are the ones withheld, so "<!--a--->" holds "a-".
        text.push_back('-');
      } else if (c == kEof) {
        emit_current();
        emit_eof();
      } else {
        text.append("--");
        reconsume();
        state_ = S::Comment;
      }
      return;
    default:  // CommentEndBang
      if (c == '-') {
        text.append("--!");
        // The new dash may start another closing sequence, so it is withheld while the earlier
        // "--!" becomes content.
        state_ = S::CommentEndDash;
      } else if (c == '>') {
        // "--!>" closes a comment just as "-->" does, and the '!' is left out of the content.
        emit_current();
      } else if (c == kEof) {
        emit_current();
        emit_eof();
      } else {
        text.append("--!");
        reconsume();
        state_ = S::Comment;
      }
      return;
  }
}

void Tokenizer::emit_doctype_at_eof() {
  // Set before emit_current, which moves the token out. The doctype is queued ahead of the end of
  // input.
  current_.force_quirks = true;
  emit_current();
  emit_eof();
}

void Tokenizer::step_doctype(int c) {
  switch (state_) {
    case S::Doctype:
      if (c == kEof) {
        start_token(Token::Kind::Doctype);
        return emit_doctype_at_eof();
      }
      // A missing blank is tolerated: in "<!DOCTYPEhtml>" the 'h' is given back and starts the
      // name.
      if (!is_ws(c)) reconsume();
      state_ = S::BeforeDoctypeName;
      return;
    case S::BeforeDoctypeName:
      if (is_ws(c)) return;
      start_token(Token::Kind::Doctype);
      if (c == '>') {
        // "<!DOCTYPE>" gives a token whose has_name isn't set here, which keeps a missing name
        // apart from a present one.
        current_.force_quirks = true;
        emit_current();
      } else if (c == kEof) {
        emit_doctype_at_eof();
      } else {
        current_.has_name = true;
        if (c == '\0') {
          current_.data.append(kReplacement);
        } else {
          current_.data.push_back(lower(c));
        }
        state_ = S::DoctypeName;
      }
      return;
    case S::DoctypeName:
      if (is_ws(c)) {
        state_ = S::AfterDoctypeName;
      } else if (c == '>') {
        emit_current();
      } else if (c == '\0') {
        current_.data.append(kReplacement);
      } else if (c == kEof) {
        emit_doctype_at_eof();
      } else {
        current_.data.push_back(lower(c));
      }
      return;
    case S::AfterDoctypeName:
      if (is_ws(c)) return;
      if (c == '>') {
        emit_current();
      } else if (c == kEof) {
        emit_doctype_at_eof();
      } else {
        // The first letter was already consumed, so it is given back for the keyword comparison.
        reconsume();
        if (starts_with_ascii_ci("public")) {
          pos_ += 6;
          state_ = S::AfterDoctypePublicKeyword;
        } else if (starts_with_ascii_ci("system")) {
          pos_ += 6;
          state_ = S::AfterDoctypeSystemKeyword;
        } else {
          // Takes the character again after both comparisons failed. What follows is skipped up to
          // '>'.
          ++pos_;
          current_.force_quirks = true;
          state_ = S::BogusDoctype;
        }
      }
      return;
    default:  // BogusDoctype
      if (c == '>') {
        emit_current();
      } else if (c == kEof) {
        // The end of input doesn't force quirks by itself here; the flag stays as it was when the
        // bogus state was entered.
        emit_current();
        emit_eof();
      }
      return;
  }
}

void Tokenizer::step_doctype_identifier(int c) {
  auto bogus = [&](bool quirks) {
    if (quirks) current_.force_quirks = true;
    reconsume();
    state_ = S::BogusDoctype;
  };
  auto missing = [&] {
    current_.force_quirks = true;
    emit_current();
  };
  auto open = [&](bool is_public, int quote) {
    (is_public ? current_.public_id : current_.system_id).emplace();
    if (is_public) {
      state_ = quote == '"' ? S::DoctypePublicIdentifierDoubleQuoted
                            : S::DoctypePublicIdentifierSingleQuoted;
    } else {
      state_ = quote == '"' ? S::DoctypeSystemIdentifierDoubleQuoted
                            : S::DoctypeSystemIdentifierSingleQuoted;
    }
  };
  // Handled once for all these states: a doctype cut off here is emitted with quirks forced.
  if (c == kEof) return emit_doctype_at_eof();
  switch (state_) {
    case S::AfterDoctypePublicKeyword:
    case S::BeforeDoctypePublicIdentifier:
    case S::AfterDoctypeSystemKeyword:
    case S::BeforeDoctypeSystemIdentifier: {
      bool is_public =
          state_ == S::AfterDoctypePublicKeyword || state_ == S::BeforeDoctypePublicIdentifier;
      if (is_ws(c)) {
        // Public and system identifiers follow the same steps, so one case serves four states and
        // is_public picks the side.
        state_ = is_public ? S::BeforeDoctypePublicIdentifier : S::BeforeDoctypeSystemIdentifier;
      } else if (c == '"' || c == '\'') {
        open(is_public, c);
      } else if (c == '>') {
        missing();
      } else {
        bogus(true);
      }
      return;
    }
    case S::DoctypePublicIdentifierDoubleQuoted:
    case S::DoctypePublicIdentifierSingleQuoted:
    case S::DoctypeSystemIdentifierDoubleQuoted:
    case S::DoctypeSystemIdentifierSingleQuoted: {
      bool is_public = state_ == S::DoctypePublicIdentifierDoubleQuoted ||
                       state_ == S::DoctypePublicIdentifierSingleQuoted;
      bool dq = state_ == S::DoctypePublicIdentifierDoubleQuoted ||
                state_ == S::DoctypeSystemIdentifierDoubleQuoted;
      // The optional holds a value here because these states are entered only through open().
      std::string& id = is_public ? *current_.public_id : *current_.system_id;
      if (c == (dq ? '"' : '\'')) {
        state_ = is_public ? S::AfterDoctypePublicIdentifier : S::AfterDoctypeSystemIdentifier;
      } else if (c == '\0') {
        id.append(kReplacement);
      } else if (c == '>') {
        // A '>' ends the doctype even inside the quotes; the part of the identifier read so far is
        // kept.
        missing();
      } else {
        id.push_back(static_cast<char>(c));
      }
      return;
    }
    case S::AfterDoctypePublicIdentifier:
    case S::BetweenDoctypePublicAndSystemIdentifiers:
      if (is_ws(c)) {
        state_ = S::BetweenDoctypePublicAndSystemIdentifiers;
      } else if (c == '>') {
        emit_current();
      } else if (c == '"' || c == '\'') {
        // A second quoted string after the public identifier is the system identifier, with or
        // without a blank between them.
        open(false, c);
      } else {
        bogus(true);
      }
      return;
    default:  // AfterDoctypeSystemIdentifier
      if (is_ws(c)) return;
      if (c == '>') {
        emit_current();
      } else {
        // Junk after a complete system identifier is skipped without forcing quirks, unlike junk
        // in the earlier states.
        bogus(false);
      }
      return;
  }
}

void Tokenizer::step_cdata(int c) {
  if (c == kEof) {
    // Brackets withheld as a possible "]]>" turn out to be text when the input ends.
    if (state_ == S::CdataSectionBracket) chars().push_back(']');
    if (state_ == S::CdataSectionEnd) chars().append("]]");
    return emit_eof();
  }
  switch (state_) {
    case S::CdataSection:
      if (c == ']') {
        state_ = S::CdataSectionBracket;
      } else {
        // Appended as it is, NUL included, as in the data state; neither references nor tags are
        // recognized here.
        chars().push_back(static_cast<char>(c));
      }
      return;
    case S::CdataSectionBracket:
      if (c == ']') {
        state_ = S::CdataSectionEnd;
      } else {
        chars().push_back(']');
        reconsume();
        state_ = S::CdataSection;
      }
      return;
    default:  // CdataSectionEnd
      if (c == ']') {
        // In "]]]>" the first bracket is text and the last two close the section.
        chars().push_back(']');
      } else if (c == '>') {
        // The end of the section gives no token, so its text joins whatever text follows.
        state_ = S::Data;
      } else {
        chars().append("]]");
        reconsume();
        state_ = S::CdataSection;
      }
      return;
  }
}

}  // namespace corvanel::html
