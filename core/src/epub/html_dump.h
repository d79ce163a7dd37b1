// A text picture of a document tree in the format of the html5lib tree-construction tests
// ("| <html>", two spaces per level, sorted attributes), for tests and the bench tools.
#pragma once

#include <string>

#include "epub/html.h"

namespace corvanel {

// The doctype's name and identifiers are not kept in the tree, so a doctype shows as
// "<!DOCTYPE>".
std::string dump_html_tree(const HtmlDocument& doc);

}  // namespace corvanel
