// The list of active formatting elements: the Noah's Ark clause, reconstruction and the adoption
// agency algorithm of HTML tree construction.
#include <algorithm>
#include <functional>

#include "epub/html_tree_builder.h"

namespace corvanel::html {
namespace {

bool same_attributes(const std::vector<Attribute>& a, const std::vector<Attribute>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const Attribute& x) {
    return std::find(b.begin(), b.end(), x) != b.end();
  });
}

// Independent of attribute order, like the comparison it speeds up.
std::size_t signature_of(const Token& tag) {
  std::hash<std::string> hash;
  std::size_t sum = hash(tag.data);
  for (const Attribute& a : tag.attributes) sum += hash(a.name.local) * 31 + hash(a.value);
  return sum;
}

}  // namespace

void TreeBuilder::push_formatting(NodeId node, const Token& tag) {
  std::size_t signature = signature_of(tag);
  // Fewer than three entries with this signature in the whole list: no scan needed, which keeps
  // crafted runs of distinct formatting elements from costing quadratic time.
  auto counted = signature_counts_.find(signature);
  if (counted == signature_counts_.end() || counted->second < 3) {
    insert_formatting(formatting_.size(), FormattingEntry{node, tag, signature});
    return;
  }
  std::ptrdiff_t earliest = -1;
  int matches = 0;
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    const FormattingEntry& e = formatting_[i];
    if (e.node == NO_NODE) break;
    if (e.signature == signature && e.tag.data == tag.data &&
        same_attributes(e.tag.attributes, tag.attributes)) {
      ++matches;
      earliest = static_cast<std::ptrdiff_t>(i);
    }
  }
  if (matches >= 3) erase_formatting(earliest);
  insert_formatting(formatting_.size(), FormattingEntry{node, tag, signature});
}

void TreeBuilder::insert_formatting(std::size_t at, FormattingEntry entry) {
  if (entry.node != NO_NODE) {
    ++signature_counts_[entry.signature];
    ++formatting_names_[entry.tag.data];
  }
  formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void TreeBuilder::erase_formatting(std::ptrdiff_t at) {
  const FormattingEntry& entry = formatting_[static_cast<std::size_t>(at)];
  if (entry.node != NO_NODE) {
    // Links with distinct targets each have a signature of their own: forgetting the spent ones
    // keeps the table as small as the list.
    auto counted = signature_counts_.find(entry.signature);
    if (--counted->second == 0) signature_counts_.erase(counted);
    --formatting_names_[entry.tag.data];
  }
  formatting_.erase(formatting_.begin() + at);
}

void TreeBuilder::reconstruct_formatting() {
  if (formatting_.empty()) return;
  auto is_open = [&](std::size_t i) {
    return formatting_[i].node == NO_NODE || on_stack(formatting_[i].node);
  };
  std::size_t i = formatting_.size() - 1;
  if (is_open(i)) return;
  while (i > 0 && !is_open(i - 1)) --i;
  for (; i < formatting_.size(); ++i) {
    formatting_[i].node = insert_html_element(formatting_[i].tag);
  }
}

void TreeBuilder::clear_formatting_to_marker() {
  while (!formatting_.empty()) {
    bool marker = formatting_.back().node == NO_NODE;
    erase_formatting(static_cast<std::ptrdiff_t>(formatting_.size()) - 1);
    if (marker) return;
  }
}

std::ptrdiff_t TreeBuilder::formatting_index(NodeId node) const {
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i].node == node) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t TreeBuilder::last_formatting_named(std::string_view local) const {
  // Crafted input leaves long lists of other elements, walked by every end tag otherwise.
  auto named = formatting_names_.find(local);
  if (named == formatting_names_.end() || named->second == 0) return -1;
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i].node == NO_NODE) return -1;
    if (formatting_[i].tag.data == local) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Returns false when the end tag is to be handled as "any other end tag".
bool TreeBuilder::adoption_agency(const std::string& subject) {
  if (current_is(subject) && formatting_index(current().node) < 0) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    std::ptrdiff_t fi = last_formatting_named(subject);
    if (fi < 0) return false;
    NodeId formatting = formatting_[static_cast<std::size_t>(fi)].node;
    std::ptrdiff_t si = stack_index(formatting);
    if (si < 0) {
      erase_formatting(fi);
      return true;
    }
    if (!node_in_scope(formatting)) return true;
    // The lowest special element above the formatting element.
    auto above = std::upper_bound(
        open_special_.begin(), open_special_.end(), si,
        [&](std::ptrdiff_t index, NodeId special) { return index < stack_index(special); });
    std::ptrdiff_t fb = above == open_special_.end() ? -1 : stack_index(*above);
    if (fb < 0) {
      pop_until_node(formatting);
      erase_formatting(fi);
      return true;
    }
    NodeId common_ancestor = stack_[static_cast<std::size_t>(si) - 1].node;
    NodeId furthest_block = stack_[static_cast<std::size_t>(fb)].node;
    std::ptrdiff_t bookmark = fi;
    std::size_t node_index = static_cast<std::size_t>(fb);
    NodeId last_node = furthest_block;
    for (int inner = 1;; ++inner) {
      --node_index;
      NodeId node = stack_[node_index].node;
      if (node == formatting) break;
      std::ptrdiff_t node_fi = formatting_index(node);
      if (inner > 3 && node_fi >= 0) {
        erase_formatting(node_fi);
        if (node_fi < bookmark) --bookmark;
        node_fi = -1;
      }
      if (node_fi < 0) {
        remove_from_stack(node);
        continue;
      }
      FormattingEntry& entry = formatting_[static_cast<std::size_t>(node_fi)];
      NodeId clone = create_element_for(entry.tag, Namespace::Html);
      entry.node = clone;
      replace_on_stack(node_index, clone);
      if (last_node == furthest_block) bookmark = node_fi + 1;
      sink_.append(clone, last_node);
      last_node = clone;
    }
    insert_at(appropriate_place(common_ancestor), last_node);

    fi = formatting_index(formatting);
    Token tag = formatting_[static_cast<std::size_t>(fi)].tag;
    NodeId replacement = create_element_for(tag, Namespace::Html);
    sink_.reparent_children(furthest_block, replacement);
    sink_.append(furthest_block, replacement);
    erase_formatting(fi);
    if (fi < bookmark) --bookmark;
    insert_formatting(static_cast<std::size_t>(bookmark),
                      FormattingEntry{replacement, tag, signature_of(tag)});
    // The formatting element leaves the stack and its replacement goes just above the furthest
    // block: only the few elements between them move.
    auto from = static_cast<std::size_t>(stack_index(formatting));
    auto to = static_cast<std::size_t>(stack_index(furthest_block));
    OpenList& named = open_by_name_[tag.data];
    named.erase(std::find(named.rbegin(), named.rend(), formatting).base() - 1);
    std::rotate(stack_.begin() + static_cast<std::ptrdiff_t>(from),
                stack_.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                stack_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    position_[formatting] = 0;
    if (position_.size() <= replacement) position_.resize(replacement + 1024, 0);
    stack_[to].node = replacement;
    for (std::size_t i = from; i <= to; ++i) {
      position_[stack_[i].node] = static_cast<std::uint32_t>(i + 1);
    }
    auto higher = named.end();
    while (higher != named.begin() &&
           stack_index(*(higher - 1)) > static_cast<std::ptrdiff_t>(to)) {
      --higher;
    }
    named.insert(higher, replacement);
  }
  return true;
}

}  // namespace corvanel::html
