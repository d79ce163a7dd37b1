#include "epub/xml.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "util/log.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

bool is_tag_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool ends_tag_name(char c) {
  return is_tag_space(c) || c == '/' || c == '>';
}
bool ends_attribute_name(char c) {
  return is_tag_space(c) || c == '/' || c == '=' || c == '>';
}
bool ends_unquoted_value(char c) {
  return is_tag_space(c) || c == '>';
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An unsigned 32-bit number in the given radix; one leading "+" is accepted.
std::optional<std::uint32_t> parse_u32(std::string_view digits, int radix) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::string> resolve_entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return "\u00A0";
  if (name.empty() || name.front() != '#') return std::nullopt;
  std::optional<std::uint32_t> number;
  if (name.size() > 2 && (name[1] == 'x' || name[1] == 'X')) {
    number = parse_u32(name.substr(2), 16);
  } else {
    number = parse_u32(name.substr(1), 10);
  }
  if (!number || *number > 0x10FFFF || (*number >= 0xD800 && *number <= 0xDFFF)) {
    return std::nullopt;
  }
  return utf8::encode(static_cast<char32_t>(*number));
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = fold(c);
  return out;
}

// Builds the tree. The stack holds the open elements, the root at the bottom; an element joins
// its parent's children when it is closed, which keeps document order because nothing else can
// be added to the parent while it is open.
class Parser {
 public:
  explicit Parser(std::string_view text, std::size_t max_nodes)
      : text_(text), nodes_left_(max_nodes) {
    stack_.push_back(std::make_unique<XmlElement>("#root"));
  }

  XmlElement run();

 private:
  void add_text(std::string text);
  void flush_text(std::size_t end);
  void push(std::unique_ptr<XmlElement> element);
  void pop();
  std::size_t skip_comment(std::size_t p);
  std::size_t read_cdata(std::size_t p);
  std::size_t skip_declaration(std::size_t p);
  std::size_t read_closing_tag(std::size_t p);
  // The position after the start tag, or nothing when "<" starts no tag.
  std::optional<std::size_t> read_start_tag(std::size_t p);
  std::size_t read_attribute(std::size_t i, XmlElement& element);
  std::size_t skip_space(std::size_t i) const {
    while (i < text_.size() && is_tag_space(text_[i])) ++i;
    return i;
  }
  std::size_t after(std::size_t found, std::size_t length) const {
    return found == std::string_view::npos ? text_.size() : found + length;
  }
  bool take_node() {
    if (nodes_left_ == 0) return false;
    --nodes_left_;
    return true;
  }

  std::string_view text_;
  std::vector<std::unique_ptr<XmlElement>> stack_;
  // Stack positions of the open elements by folded name, so that a closing tag finds its
  // element without walking a deep stack (which would make crafted input quadratic).
  std::unordered_map<std::string, std::vector<std::size_t>> open_;
  std::size_t text_start_ = 0;
  std::size_t nodes_left_;
};

void Parser::add_text(std::string text) {
  if (!take_node()) return;
  stack_.back()->children.push_back(XmlNode{nullptr, std::move(text)});
}

void Parser::flush_text(std::size_t end) {
  if (end <= text_start_) return;
  add_text(decode_xml_entities(text_.substr(text_start_, end - text_start_)));
}

void Parser::push(std::unique_ptr<XmlElement> element) {
  open_[folded(element->name)].push_back(stack_.size());
  stack_.push_back(std::move(element));
}

void Parser::pop() {
  std::unique_ptr<XmlElement> closed = std::move(stack_.back());
  stack_.pop_back();
  auto it = open_.find(folded(closed->name));
  it->second.pop_back();
  if (it->second.empty()) open_.erase(it);
  stack_.back()->children.push_back(XmlNode{std::move(closed), {}});
}

std::size_t Parser::skip_comment(std::size_t p) {
  return after(text_.find("-->", p), 3);
}

std::size_t Parser::read_cdata(std::size_t p) {
  const std::size_t end = text_.find("]]>", p);
  const std::size_t content_end = end == std::string_view::npos ? text_.size() : end;
  add_text(std::string(text_.substr(p + 9, content_end - p - 9)));
  return after(end, 3);
}

std::size_t Parser::skip_declaration(std::size_t p) {
  long depth = 0;
  for (std::size_t i = p + 2; i < text_.size(); ++i) {
    if (text_[i] == '[') ++depth;
    if (text_[i] == ']') --depth;
    if (text_[i] == '>' && depth < 1) return i + 1;
  }
  return text_.size();
}

// Closes the innermost open element of that name and everything opened inside it; a name
// that matches no open element (or only the root) is ignored.
std::size_t Parser::read_closing_tag(std::size_t p) {
  const std::size_t gt = text_.find('>', p + 2);
  const std::size_t name_end = gt == std::string_view::npos ? text_.size() : gt;
  std::string_view name = unicode::trim_white_space(text_.substr(p + 2, name_end - p - 2));
  auto it = open_.find(folded(name));
  if (it != open_.end()) {
    const std::size_t depth = it->second.back();
    while (stack_.size() > depth) pop();
  }
  return after(gt, 1);
}

std::size_t Parser::read_attribute(std::size_t i, XmlElement& element) {
  const std::size_t name_start = i;
  while (i < text_.size() && !ends_attribute_name(text_[i])) ++i;
  std::string_view name = text_.substr(name_start, i - name_start);
  i = skip_space(i);
  std::string_view value;
  if (i < text_.size() && text_[i] == '=') {
    i = skip_space(i + 1);
    if (i < text_.size() && (text_[i] == '"' || text_[i] == '\'')) {
      const std::size_t close = text_.find(text_[i], i + 1);
      const std::size_t value_end = close == std::string_view::npos ? text_.size() : close;
      value = text_.substr(i + 1, value_end - i - 1);
      i = after(close, 1);
    } else {
      const std::size_t value_start = i;
      while (i < text_.size() && !ends_unquoted_value(text_[i])) ++i;
      value = text_.substr(value_start, i - value_start);
    }
  }
  if (name.empty()) {
    // A stray "=": its value goes, and so does the character after it.
    return std::min(i + 1, text_.size());
  }
  element.attributes.push_back({std::string(name), decode_xml_entities(value)});
  return i;
}

std::optional<std::size_t> Parser::read_start_tag(std::size_t p) {
  std::size_t i = p + 1;
  while (i < text_.size() && !ends_tag_name(text_[i])) ++i;
  if (i == p + 1) return std::nullopt;
  auto element = std::make_unique<XmlElement>(std::string(text_.substr(p + 1, i - p - 1)));
  bool self_closing = false;
  for (;;) {
    i = skip_space(i);
    if (i >= text_.size()) break;
    if (text_[i] == '/') {
      self_closing = true;
      ++i;
    } else if (text_[i] == '>') {
      ++i;
      break;
    } else {
      i = read_attribute(i, *element);
    }
  }
  if (!take_node()) return i;
  if (self_closing) {
    stack_.back()->children.push_back(XmlNode{std::move(element), {}});
  } else {
    push(std::move(element));
  }
  return i;
}

XmlElement Parser::run() {
  std::size_t scan = 0;
  while (nodes_left_ > 0) {
    const std::size_t p = text_.find('<', scan);
    if (p == std::string_view::npos) break;
    flush_text(p);
    const std::string_view rest = text_.substr(p);
    std::size_t next;
    if (rest.starts_with("<!--")) {
      next = skip_comment(p);
    } else if (rest.starts_with("<![CDATA[")) {
      next = read_cdata(p);
    } else if (rest.starts_with("<?")) {
      next = after(text_.find("?>", p), 2);
    } else if (rest.starts_with("<!")) {
      next = skip_declaration(p);
    } else if (rest.starts_with("</")) {
      next = read_closing_tag(p);
    } else if (auto end = read_start_tag(p)) {
      next = *end;
    } else {
      // Not a tag: the "<" begins the next text.
      text_start_ = p;
      scan = p + 1;
      continue;
    }
    text_start_ = next;
    scan = next;
  }
  if (nodes_left_ > 0) {
    flush_text(text_.size());
  } else {
    log_message("WARN", "XML document has too many nodes; the rest of it is ignored");
  }
  while (stack_.size() > 1) pop();
  return std::move(*stack_.front());
}

// Visits the elements below root in document order (pre-order) without recursion; visit
// returns true to stop.
template <typename Visit>
void walk_below(const XmlElement& root, Visit visit) {
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto& [element, next] = stack.back();
    if (next == element->children.size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& child = element->children[next++];
    if (!child.is_element()) continue;
    if (visit(*child.element)) return;
    stack.emplace_back(child.element.get(), 0);
  }
}

}  // namespace

XmlElement::XmlElement(XmlElement&&) noexcept = default;
XmlElement& XmlElement::operator=(XmlElement&&) noexcept = default;

XmlElement::~XmlElement() {
  std::vector<std::unique_ptr<XmlElement>> pending;
  auto detach = [&pending](XmlElement& element) {
    for (XmlNode& child : element.children) {
      if (child.element) pending.push_back(std::move(child.element));
    }
    element.children.clear();
  };
  detach(*this);
  while (!pending.empty()) {
    std::unique_ptr<XmlElement> element = std::move(pending.back());
    pending.pop_back();
    detach(*element);
  }
}

bool xml_name_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

const XmlElement* XmlElement::find(std::string_view wanted) const {
  const XmlElement* found = nullptr;
  walk_below(*this, [&](const XmlElement& element) {
    if (xml_name_equals(element.name, wanted)) found = &element;
    return found != nullptr;
  });
  return found;
}

std::vector<const XmlElement*> XmlElement::find_all(std::string_view wanted) const {
  std::vector<const XmlElement*> found;
  walk_below(*this, [&](const XmlElement& element) {
    if (xml_name_equals(element.name, wanted)) found.push_back(&element);
    return false;
  });
  return found;
}

std::string XmlElement::attr(std::string_view wanted) const {
  for (const XmlAttribute& attribute : attributes) {
    if (xml_name_equals(attribute.name, wanted)) return attribute.value;
  }
  return {};
}

namespace {

// The texts below root in document order, stopping once max_bytes are collected or max_nodes
// nodes visited.
std::string collect_text(const XmlElement& root, std::size_t max_bytes, std::size_t max_nodes) {
  std::string out;
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty() && out.size() < max_bytes && max_nodes > 0) {
    auto& [element, next] = stack.back();
    if (next == element->children.size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& child = element->children[next++];
    --max_nodes;
    if (child.is_element()) {
      stack.emplace_back(child.element.get(), 0);
    } else {
      out += child.text;
    }
  }
  return out;
}

std::string normalize_space(std::string_view raw) {
  std::string out;
  bool space_pending = false;
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::decode_next(raw, pos);
    if (unicode::is_white_space(c)) {
      space_pending = true;
    } else if (c != 0x00AD && c != 0x200B) {
      if (space_pending && !out.empty()) out += ' ';
      space_pending = false;
      out.append(raw, start, pos - start);
    }
  }
  return out;
}

}  // namespace

std::string XmlElement::raw_text() const {
  return collect_text(*this, SIZE_MAX, SIZE_MAX);
}

std::string XmlElement::text() const {
  return normalize_space(raw_text());
}

std::string XmlElement::bounded_text(std::size_t max_raw_bytes) const {
  std::string raw = collect_text(*this, max_raw_bytes, max_raw_bytes);
  if (raw.size() > max_raw_bytes) {
    // Cut at a character boundary, so the cut leaves no broken sequence behind.
    std::size_t cut = max_raw_bytes;
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;
    raw.resize(cut);
  }
  return normalize_space(raw);
}

XmlElement parse_xml(std::string_view text, std::size_t max_nodes) {
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return Parser(text, max_nodes).run();
}

std::string decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    std::size_t end = amp + 1;
    while (end < text.size()) {
      std::size_t next = end;
      const char32_t c = utf8::decode_next(text, next);
      if (c == '&' || c == ';' || unicode::is_white_space(c)) break;
      end = next;
    }
    if (end >= text.size() || text[end] != ';') {
      out += '&';
      i = amp + 1;
      continue;
    }
    if (auto value = resolve_entity(text.substr(amp + 1, end - amp - 1))) {
      out += *value;
    } else {
      out.append(text.substr(amp, end - amp + 1));
    }
    i = end + 1;
  }
  return out;
}

std::string parent_dir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

}  // namespace corvanel
