/*
 * Flattens a tree of contents links into a list in document order, with the nesting kept as a
 * depth number. read_toc picks the manifest item, read_from loads its text, and one of the two
 * readers parses it and walks the elements. The walks use explicit stacks instead of recursion, so
 * deep nesting does not use up the call stack. Those stacks hold bare pointers into the parsed
 * tree, which each reader keeps alive until its walk ends, while the entries own their strings.
 */
#include "epub/toc.h"

#include <algorithm>
#include <unordered_map>

#include "epub/package.h"
#include "epub/xml.h"
#include "util/log.h"

namespace corvanel {

namespace {

bool has_property(std::string_view properties, std::string_view wanted) {
  // Compares whole blank-separated words, so "nav" is not found in "navigation". The last word
  // ends at size(), which puts start one past it and ends the loop.
  std::size_t start = 0;
  while (start <= properties.size()) {
    std::size_t end = properties.find(' ', start);
    if (end == std::string_view::npos) end = properties.size();
    if (properties.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

bool is_list(const XmlElement& element) {
  return xml_name_equals(element.name, "ol") || xml_name_equals(element.name, "ul");
}

// The nav to read ("epub:type" exactly "toc", else the first) and how many lists enclose it.
std::pair<const XmlElement*, unsigned> choose_nav(const XmlElement& root) {
  std::vector<std::pair<const XmlElement*, unsigned>> navs;
  std::vector<std::pair<const XmlElement*, unsigned>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [element, lists] = stack.back();
    stack.pop_back();
    if (element != &root && xml_name_equals(element->name, "nav")) navs.push_back({element, lists});
    // Counts the lists around the children, this element included. A nav inside one ol is recorded
    // with 1, and read_nav_toc starts its own count from there.
    const unsigned inner = lists + (element != &root && is_list(*element) ? 1 : 0);
    for (auto it = element->children.rbegin(); it != element->children.rend(); ++it) {
      if (it->is_element()) stack.push_back({it->element.get(), inner});
    }
  }
  if (navs.empty()) return {nullptr, 0};
  for (const auto& nav : navs) {
    if (nav.first->attr("epub:type") == "toc") return nav;
  }
  return navs.front();
}

// Pushes an element's child elements so that they come off the stack in document order.
template <typename Item, typename Make>
void push_children(std::vector<Item>& stack, const XmlElement& element, Make make) {
  for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) {
    if (it->is_element()) stack.push_back(make(*it->element));
  }
}

const XmlElement* first_child(const XmlElement& element, std::string_view name) {
  for (const XmlNode& child : element.children) {
    if (child.is_element() && xml_name_equals(child.element->name, name)) {
      return child.element.get();
    }
  }
  return nullptr;
}

// Appends an entry; false once the list is full.
bool add_entry(std::vector<TocEntry>& entries, const XmlElement& label, std::string_view href,
               std::string_view base, unsigned depth) {
  if (entries.size() >= TOC_MAX_ENTRIES) {
    log_message("WARN", "Table of contents has too many entries; the rest is ignored");
    return false;
  }
  SplitHref split = split_href(href, base);
  // The link is split against the directory of the contents document, so relative paths resolve
  // from where that document lies.
  entries.push_back({label.bounded_text(TOC_MAX_LABEL_BYTES), std::move(split.path),
                     std::move(split.fragment), depth});
  return true;
}

// For every element, the first navLabel below it in document order, found in one pass from
// the leaves up (searching below each navPoint separately would be quadratic on deep input).
std::unordered_map<const XmlElement*, const XmlElement*> first_labels(const XmlElement& root) {
  std::unordered_map<const XmlElement*, const XmlElement*> first;
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    // These names refer into the top of the stack, and emplace_back may move the stack's storage.
    // That is why next is advanced before the push and neither name is used between the push and
    // the continue.
    auto& [element, next] = stack.back();
    if (next < element->children.size()) {
      const XmlNode& child = element->children[next++];
      if (child.is_element()) stack.emplace_back(child.element.get(), 0);
      continue;
    }
    // All children are finished by now, so their results are final and the first hit in document
    // order wins. A navPoint without a navLabel of its own therefore takes the one of a navPoint
    // nested in it.
    for (const XmlNode& child : element->children) {
      if (!child.is_element()) continue;
      if (xml_name_equals(child.element->name, "navLabel")) {
        first[element] = child.element.get();
        break;
      }
      if (auto found = first.find(child.element.get()); found != first.end()) {
        first[element] = found->second;
        break;
      }
    }
    // Must come after the loop above, which still reads element through the entry being removed.
    stack.pop_back();
  }
  return first;
}

std::vector<TocEntry> read_from(const ZipArchive& archive, const ManifestItem& item,
                                std::vector<TocEntry> (*reader)(std::string_view,
                                                                std::string_view)) {
  // An entry that gives no text becomes an empty list, which read_toc treats like a document
  // without links.
  auto text = read_zip_text(archive, item.href);
  if (!text) return {};
  return reader(*text, item.href);
}

}  // namespace

std::vector<TocEntry> read_nav_toc(std::string_view text, std::string_view path) {
  const XmlElement root = parse_xml(text);
  auto [nav, start_level] = choose_nav(root);
  if (!nav) return {};
  const std::string base = parent_dir(path);
  std::vector<TocEntry> entries;
  struct Item {
    const XmlElement* element;
    unsigned level;
  };
  std::vector<Item> stack;
  // An item's level is the number of lists around it, counting the item itself if it is a list.
  auto child_of = [](unsigned level) {
    return [level](const XmlElement& child) {
      return Item{&child, level + (is_list(child) ? 1u : 0u)};
    };
  };
  push_children(stack, *nav, child_of(start_level));
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (xml_name_equals(item.element->name, "a")) {
      const std::string href = item.element->attr("href");
      // A link in the outermost list has level 1 and gets depth 0; one in a list nested in that
      // has level 2 and depth 1. A link outside any list has level 0 and also gets depth 0, as the
      // unsigned subtraction would wrap. A link without an href adds no entry, but its children
      // are still walked.
      if (!href.empty() &&
          !add_entry(entries, *item.element, href, base, item.level > 0 ? item.level - 1 : 0)) {
        break;
      }
    }
    push_children(stack, *item.element, child_of(item.level));
  }
  return entries;
}

std::vector<TocEntry> read_ncx_toc(std::string_view text, std::string_view path) {
  const XmlElement root = parse_xml(text);
  const std::string base = parent_dir(path);
  // Built before the walk, so that finding a navPoint's label below is a single lookup.
  const auto labels = first_labels(root);
  std::vector<TocEntry> entries;
  struct Item {
    const XmlElement* element;
    unsigned depth;
  };
  std::vector<Item> stack;
  push_children(stack, root, [](const XmlElement& child) { return Item{&child, 0}; });
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    unsigned inner = item.depth;
    if (xml_name_equals(item.element->name, "navPoint")) {
      auto label = labels.find(item.element);
      // The content element must be a direct child, while the label may lie deeper. A navPoint
      // lacking either adds no entry but still counts as a level for what is below it.
      const XmlElement* content = first_child(*item.element, "content");
      if (label != labels.end() && content &&
          !add_entry(entries, *label->second, content->attr("src"), base, item.depth)) {
        // The list is full; the entries gathered so far are still returned.
        break;
      }
      inner = item.depth + 1;
    }
    // Elements other than navPoint pass their depth on unchanged, so wrappers such as navMap add
    // no level.
    push_children(stack, *item.element, [inner](const XmlElement& child) {
      return Item{&child, inner};
    });
  }
  return entries;
}

std::vector<TocEntry> read_toc(const std::map<std::string, ManifestItem>& manifest,
                               const XmlElement* spine, const ZipArchive& archive) {
  // The manifest is ordered by id, byte by byte, which is the order that picks among several.
  std::vector<TocEntry> entries;
  for (const auto& [id, item] : manifest) {
    if (!has_property(item.properties, "nav")) continue;
    entries = read_from(archive, item, read_nav_toc);
    // Only the first item marked "nav" is tried. If it yields no entries, control goes on to the
    // NCX and not to another nav item.
    break;
  }
  if (!entries.empty()) return entries;

  const ManifestItem* ncx = nullptr;
  // An id that the manifest lacks, or a missing spine, leads to the search by media type. An item
  // found by id is used whatever its media type.
  auto named = manifest.find(spine ? spine->attr("toc") : std::string());
  if (named != manifest.end()) {
    ncx = &named->second;
  } else {
    auto typed = std::find_if(manifest.begin(), manifest.end(), [](const auto& pair) {
      return pair.second.media_type == "application/x-dtbncx+xml";
    });
    if (typed != manifest.end()) ncx = &typed->second;
  }
  if (!ncx) return {};
  return read_from(archive, *ncx, read_ncx_toc);
}

}  // namespace corvanel
