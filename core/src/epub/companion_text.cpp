#include "epub/companion_text.h"

namespace corvanel {

const LazyRegex COMPANION_REF_PATTERN{
    "^((?:[1-4] )?[A-Za-z][A-Za-z.]*(?: (?:of )?[A-Za-z]+)?)\\.? (\\d{1,3})"
    "(?:\\s*[-\xE2\x80\x93]\\s*(\\d{1,3}))?$"};

std::string element_text(const HtmlDocument& doc, NodeId element) {
  return collect_text(doc, element);
}

}  // namespace corvanel
