// A small, lenient XML reader for the XML files of an EPUB container (container.xml, the package
// document, the navigation document, the NCX). It never fails: whatever it cannot make sense of
// is kept as text or skipped. No namespaces, no DTD, and no entities beyond a fixed handful, so
// nothing outside the text is ever fetched or expanded.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

struct XmlNode;

struct XmlAttribute {
  std::string name;  // as written, prefix included
  std::string value;
};

struct XmlElement {
  std::string name;  // as written, prefix included ("dc:title")
  std::vector<XmlAttribute> attributes;
  std::vector<XmlNode> children;

  XmlElement() = default;
  explicit XmlElement(std::string element_name) : name(std::move(element_name)) {}
  XmlElement(XmlElement&&) noexcept;
  XmlElement& operator=(XmlElement&&) noexcept;
  // Frees the subtree with an explicit list rather than recursion, so any depth is safe.
  ~XmlElement();

  // Searches below this element (not the element itself), depth first in document order.
  // Names compare with ASCII letters folded ("NavPoint" matches "navPoint").
  const XmlElement* find(std::string_view wanted) const;
  std::vector<const XmlElement*> find_all(std::string_view wanted) const;
  // The first attribute of that name (ASCII-folded), or "" when there is none.
  std::string attr(std::string_view wanted) const;
  // Every text below the element, in document order, joined as it stands.
  std::string raw_text() const;
  // raw_text with white-space runs made one space, leading and trailing space dropped, and soft
  // hyphens and zero-width spaces removed.
  std::string text() const;
  // text() of no more than the first max_raw_bytes of raw text, found within as many nodes:
  // the same as text() for any element that small, and bounded work for one that is not.
  std::string bounded_text(std::size_t max_raw_bytes) const;
};

// One node of the tree: an element, or a text when element is empty.
struct XmlNode {
  std::unique_ptr<XmlElement> element;
  std::string text;

  bool is_element() const { return element != nullptr; }
};

// Far more elements and texts than any package document or table of contents holds. A crafted
// document stops growing the tree there (about 200 bytes a node), and the rest is ignored.
inline constexpr std::size_t XML_MAX_NODES = 1'000'000;

// Parses any text into a tree under a synthetic root named "#root". Never fails.
XmlElement parse_xml(std::string_view text, std::size_t max_nodes = XML_MAX_NODES);

// &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric references; anything else stays as written.
std::string decode_xml_entities(std::string_view text);

// "OEBPS/content.opf" → "OEBPS"; "" when the path has no "/" or only a leading one.
std::string parent_dir(std::string_view path);

// Whether two names are equal with ASCII letters folded; other bytes must match exactly.
bool xml_name_equals(std::string_view a, std::string_view b);

}  // namespace corvanel
