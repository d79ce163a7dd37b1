#include "epub/toc.h"

#include <algorithm>

#include "epub/package.h"
#include "epub/xml.h"

namespace corvanel {

namespace {

bool has_property(std::string_view properties, std::string_view wanted) {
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

TocEntry make_entry(std::string label, std::string_view href, std::string_view base,
                    unsigned depth) {
  SplitHref split = split_href(href, base);
  return {std::move(label), std::move(split.path), std::move(split.fragment), depth};
}

std::vector<TocEntry> read_from(const ZipArchive& archive, const ManifestItem& item,
                                std::vector<TocEntry> (*reader)(std::string_view,
                                                                std::string_view)) {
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
      if (!href.empty()) {
        entries.push_back(
            make_entry(item.element->text(), href, base, item.level > 0 ? item.level - 1 : 0));
      }
    }
    push_children(stack, *item.element, child_of(item.level));
  }
  return entries;
}

std::vector<TocEntry> read_ncx_toc(std::string_view text, std::string_view path) {
  const XmlElement root = parse_xml(text);
  const std::string base = parent_dir(path);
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
      const XmlElement* label = item.element->find("navLabel");
      const XmlElement* content = first_child(*item.element, "content");
      if (label && content) {
        entries.push_back(make_entry(label->text(), content->attr("src"), base, item.depth));
      }
      inner = item.depth + 1;
    }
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
    break;
  }
  if (!entries.empty()) return entries;

  const ManifestItem* ncx = nullptr;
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
