// parse_html_document: the tokenizer and the tree builder over one document's text.
#include "epub/html.h"
#include "epub/html_tokenizer.h"
#include "epub/html_tree_builder.h"
#include "epub/html_tree_sink.h"

namespace corvanel {

HtmlDocument parse_html_document(std::string_view text) {
  HtmlTreeSink sink;
  // Verse markup runs at about one node per 30 to 40 bytes.
  sink.reserve(text.size() / 32 + 16);
  html::Tokenizer tokenizer(text);
  html::TreeBuilder builder(sink, tokenizer);
  builder.run();
  return std::move(sink).take_document();
}

}  // namespace corvanel
