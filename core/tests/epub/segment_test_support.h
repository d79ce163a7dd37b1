// Small helpers shared by the segmenter and markup walk tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "epub/chapter_builder.h"
#include "epub/html.h"
#include "canon/versification.h"

namespace corvanel {

inline void PrintTo(const BuiltVerse& v, std::ostream* out) {
  *out << v.bookId << "." << v.chapter << "." << v.verse << " (" << v.nativeChapter << ":"
       << v.nativeVerse << ") \"" << v.text << "\"";
}

}  // namespace corvanel

namespace corvanel::testing {

// The first element with this id, or with this local name when no element has the id.
inline NodeId find_element(const HtmlDocument& doc, std::string_view id_or_name) {
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).is_element() && doc.node(id).element_id() == id_or_name) return id;
  }
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).local_name() == id_or_name) return id;
  }
  return NO_NODE;
}

// A builder for Genesis in the KJV numbering, as most segmenter tests use.
inline ChapterBuilder genesis() {
  return ChapterBuilder("GEN", versification_map("kjv"));
}

// A verse row of Genesis whose own numbering is the canon's.
inline BuiltVerse gen_verse(std::int64_t chapter, std::int64_t verse, std::string text) {
  return BuiltVerse{"GEN", chapter, verse, std::move(text), chapter, verse};
}

// The verse number element the builder writes before a verse's text.
inline std::string vn(std::string_view ref, std::string_view label) {
  return "<sup class=\"vn\" data-ref=\"" + std::string(ref) + "\">" + std::string(label) + "</sup>";
}

inline std::string body_document(std::string_view body) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body>" + std::string(body) +
         "</body></html>";
}

}  // namespace corvanel::testing
