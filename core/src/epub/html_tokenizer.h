// The HTML5 tokenizer: the WHATWG state machine over preprocessed UTF-8 input, pulled one token
// at a time by the tree builder, which switches its state for raw text elements.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "epub/html.h"

namespace corvanel::html {

struct Token {
  enum class Kind : std::uint8_t { Characters, StartTag, EndTag, Comment, Doctype, EndOfFile };
  Kind kind = Kind::EndOfFile;
  std::string data;  // the comment text, the tag name or the doctype name
  // The characters of a Characters token; valid until the tokenizer's next call.
  std::string_view characters;
  std::vector<Attribute> attributes;  // names in the null namespace, first occurrence kept
  bool self_closing = false;
  // Doctype only.
  bool has_name = false;
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  bool force_quirks = false;
};

class Tokenizer {
 public:
  enum class State : std::uint8_t {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    RcdataLessThan,
    RcdataEndTagOpen,
    RcdataEndTagName,
    RawtextLessThan,
    RawtextEndTagOpen,
    RawtextEndTagName,
    ScriptDataLessThan,
    ScriptDataEndTagOpen,
    ScriptDataEndTagName,
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataEscapedLessThan,
    ScriptDataEscapedEndTagOpen,
    ScriptDataEscapedEndTagName,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThan,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicIdentifier,
    DoctypePublicIdentifierDoubleQuoted,
    DoctypePublicIdentifierSingleQuoted,
    AfterDoctypePublicIdentifier,
    BetweenDoctypePublicAndSystemIdentifiers,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemIdentifier,
    DoctypeSystemIdentifierDoubleQuoted,
    DoctypeSystemIdentifierSingleQuoted,
    AfterDoctypeSystemIdentifier,
    BogusDoctype,
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd,
  };

  // Decodes the input for tokenizing: a leading byte order mark is dropped, ill-formed UTF-8
  // becomes U+FFFD and CR LF and lone CR become LF.
  explicit Tokenizer(std::string_view text);

  // The next token; EndOfFile once the input is exhausted (and on every later call).
  Token next();

  void set_state(State state) { state_ = state; }
  // Whether "<![CDATA[" opens a CDATA section: set by the tree builder before each token, true
  // when the adjusted current node is not in the HTML namespace.
  void set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

 private:
  static constexpr int kEof = -1;

  int consume() {
    return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : (++pos_, kEof);
  }
  void reconsume() { --pos_; }
  bool starts_with_ascii_ci(std::string_view word) const;
  bool starts_with(std::string_view word) const;

  void step();  // runs one state; may leave a token in ready_
  void emit(Token&& token);
  void emit_eof();
  void emit_current();
  void emit_doctype_at_eof();
  void start_token(Token::Kind kind);
  void start_attribute();
  void finish_attribute_name();
  void close_attribute();
  bool is_appropriate_end_tag() const;
  void append_name_run(std::string& name, bool attribute);
  void end_of_tag_run();
  void character_reference(bool in_attribute);

  void step_text();
  void step_tag_open(int c);
  void step_raw_end_tag(int c);
  void end_tag_open(int c, State name_state, State text_state);
  void end_tag_name(int c, State text_state);
  void step_script(int c);
  void step_script_escaped(int c);
  void step_attribute(int c);
  void step_quoted_value(int c);
  void step_markup_declaration_open();
  void step_comment(int c);
  void step_doctype(int c);
  void step_doctype_identifier(int c);
  void step_cdata(int c);

  std::string input_;
  std::size_t pos_ = 0;
  State state_ = State::Data;
  bool cdata_allowed_ = false;
  bool eof_emitted_ = false;
  bool yield_ = false;  // hand out the pending characters (and ready_, if any) now

  // Character data not yet handed out: a stretch of the input while it is one (text without
  // references or NULs, handed out without a copy), else the decoded characters in chars_.
  std::string& chars();
  bool has_chars() const { return run_end_ > run_begin_ || !chars_.empty(); }
  void add_run(std::size_t from, std::size_t to);
  std::size_t run_begin_ = 0;
  std::size_t run_end_ = 0;
  std::string chars_;
  bool chars_handed_out_ = false;  // emptied on the next call, keeping its capacity
  Token current_;                  // the tag, comment or doctype being built
  Attribute attribute_;
  bool attribute_open_ = false;
  bool attribute_duplicate_ = false;
  std::unordered_set<std::string> attribute_names_;  // filled only for tags with many attributes
  std::string temp_;  // the temporary buffer of the end tag and double-escape states
  std::string last_start_tag_;
  // Tokens ready to hand out after the pending characters: at most a token and end of file.
  std::vector<Token> ready_;
  std::size_t ready_index_ = 0;
};

}  // namespace corvanel::html
