// parse_html_document: the tokenizer and the tree builder over one document's text.
#include "epub/html.h"

#include <limits>

#include "epub/html_tokenizer.h"
#include "epub/html_tree_builder.h"
#include "epub/html_tree_sink.h"

namespace corvanel {

HtmlDocument parse_html_document(std::string_view text) {
  // With the largest size_t as the limit, the cap is out of practical reach, so the optional is
  // dereferenced without a check.
  return *parse_html_document_within(text, std::numeric_limits<std::size_t>::max());
}

std::optional<HtmlDocument> parse_html_document_within(std::string_view text,
                                                       std::size_t max_nodes) {
  HtmlTreeSink sink;
  html::Tokenizer tokenizer(text);
  html::TreeBuilder builder(sink, tokenizer);
  builder.run(max_nodes);
  // Reaching the limit yields nullopt, so no partial tree is handed out.
  if (builder.over_node_limit()) return std::nullopt;
  return std::move(sink).take_document();
}

}  // namespace corvanel
