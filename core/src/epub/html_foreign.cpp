// Foreign content (SVG and MathML) in HTML tree construction, with the name adjustments it needs,
// and the quirks mode a doctype selects.
#include <algorithm>
#include <array>
#include <utility>

#include "epub/html_tree_builder.h"

namespace corvanel::html {
namespace {

using K = Token::Kind;
using Rename = std::pair<std::string_view, std::string_view>;

// Maps lower-case tag names to the mixed-case spelling SVG uses. The lookup is an exact
// comparison, so the keys must stay lower case; it scans the whole table, so their order does not
// matter.
constexpr std::array<Rename, 37> kSvgTagNames = {{
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
}};

// The same mapping for attributes of SVG elements. It is separate from the tag table because the
// two sets of names differ, though glyphref is in both.
constexpr std::array<Rename, 58> kSvgAttributeNames = {{
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
}};

// One attribute that gets a namespace in foreign content: the name as written in the markup, and
// the parts it is split into. The prefix has to view a literal, because QualifiedName keeps the
// view and not a copy.
struct ForeignAttribute {
  std::string_view written;
  std::string_view prefix;
  std::string_view local;
  Namespace ns;
};

constexpr std::array<ForeignAttribute, 11> kForeignAttributes = {{
    {"xlink:actuate", "xlink", "actuate", Namespace::XLink},
    {"xlink:arcrole", "xlink", "arcrole", Namespace::XLink},
    {"xlink:href", "xlink", "href", Namespace::XLink},
    {"xlink:role", "xlink", "role", Namespace::XLink},
    {"xlink:show", "xlink", "show", Namespace::XLink},
    {"xlink:title", "xlink", "title", Namespace::XLink},
    {"xlink:type", "xlink", "type", Namespace::XLink},
    {"xml:lang", "xml", "lang", Namespace::Xml},
    {"xml:space", "xml", "space", Namespace::Xml},
    {"xmlns", "", "xmlns", Namespace::Xmlns},
    {"xmlns:xlink", "xmlns", "xlink", Namespace::Xmlns},
}};

// Replaces the name with its listed spelling, or leaves it alone when the table has no entry,
// which is the normal case for names that are all lower case anyway.
template <std::size_t N>
void rename(std::string& name, const std::array<Rename, N>& table) {
  for (const Rename& r : table) {
    if (name == r.first) {
      name = std::string(r.second);
      return;
    }
  }
}

// Corrects the attributes of a token about to become an SVG or MathML element. The spelling fixes
// depend on ns, so viewbox becomes viewBox on an SVG element but stays as it is on a MathML one;
// the namespace split below applies to both.
void adjust_attributes(Token& t, Namespace ns) {
  for (Attribute& a : t.attributes) {
    if (ns == Namespace::Svg) rename(a.name.local, kSvgAttributeNames);
    if (ns == Namespace::MathMl && a.name.local == "definitionurl") a.name.local = "definitionURL";
    for (const ForeignAttribute& f : kForeignAttributes) {
      // The whole written name must match, so "xlink:href" becomes local name "href" in the XLink
      // namespace, while an unlisted name such as "xlink:foo" keeps its colon inside the local
      // name and gets no namespace.
      if (a.name.local == f.written) {
        a.name = QualifiedName{f.ns, std::string(f.local), f.prefix};
        break;
      }
    }
  }
}

// Whether a tag is HTML that ends the surrounding SVG or MathML instead of becoming part of it.
// Among end tags only br and p do so; other end tags are matched against the open elements by
// process_foreign_end_tag.
bool breaks_out_of_foreign_content(const Token& t) {
  if (t.kind == K::EndTag) return t.data == "br" || t.data == "p";
  if (t.kind != K::StartTag) return false;
  // A font tag counts as HTML only when it carries a presentational attribute: with color it
  // breaks out, with nothing but a class it stays a foreign element.
  if (t.data == "font") {
    return std::any_of(t.attributes.begin(), t.attributes.end(), [](const Attribute& a) {
      return a.name.local == "color" || a.name.local == "face" || a.name.local == "size";
    });
  }
  return is_start_tag(
      t, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
          "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
          "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
          "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
          "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

// Folds only the ASCII letters A to Z, by adding 32 ('A' is 65, 'a' is 97), so the result does not
// depend on the locale and other bytes must match exactly.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    char p = prefix[i] >= 'A' && prefix[i] <= 'Z' ? static_cast<char>(prefix[i] + 32) : prefix[i];
    if (c != p) return false;
  }
  return true;
}

// With equal lengths, a matching prefix covers the whole text.
bool equals_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ci(a, b);
}

// Public identifiers that select quirks mode, compared as prefixes because a language code such as
// "EN" follows the last slashes. Those closing slashes are part of the match: they keep the HTML
// 4.0 Transitional entry from also catching 4.01, which is decided separately in quirks_for.
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// Chooses the mode from the doctype, with the tests for full quirks ahead of the one for limited
// quirks. A doctype that names html and has neither identifier passes them all and gives NoQuirks.
QuirksMode quirks_for(const Token& t) {
  if (t.force_quirks || t.data != "html") return QuirksMode::Quirks;
  const std::string public_id = t.public_id.value_or("");
  // These identifiers must match as a whole, unlike the prefixes below; a bare "HTML" would be far
  // too broad as a prefix.
  if (equals_ci(public_id, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
      equals_ci(public_id, "-/W3C/DTD HTML 4.0 Transitional/EN") || equals_ci(public_id, "HTML") ||
      equals_ci(t.system_id.value_or(""),
                "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::Quirks;
  }
  for (std::string_view prefix : kQuirkyPublicPrefixes) {
    if (starts_with_ci(public_id, prefix)) return QuirksMode::Quirks;
  }
  bool html401 = starts_with_ci(public_id, "-//W3C//DTD HTML 4.01 Frameset//") ||
                 starts_with_ci(public_id, "-//W3C//DTD HTML 4.01 Transitional//");
  // For HTML 4.01 Frameset and Transitional the system identifier decides: without one the page
  // gets full quirks, with one it falls to the limited quirks below. Only its presence counts, so
  // an empty identifier is still one. The XHTML 1.0 forms get limited quirks either way.
  if (html401 && !t.system_id) return QuirksMode::Quirks;
  if (starts_with_ci(public_id, "-//W3C//DTD XHTML 1.0 Frameset//") ||
      starts_with_ci(public_id, "-//W3C//DTD XHTML 1.0 Transitional//") || html401) {
    return QuirksMode::LimitedQuirks;
  }
  return QuirksMode::NoQuirks;
}

}  // namespace

// Keeps the builder's own mode and the sink's in step; setting only one would let them disagree.
void TreeBuilder::set_quirks_from_doctype(const Token& t) {
  quirks_ = quirks_for(t);
  sink_.set_quirks_mode(quirks_);
}

// Inserts the token as an element of the given foreign namespace. The token is corrected in place
// first, since insert_element takes the name and attributes from it.
NodeId TreeBuilder::insert_foreign_element(Token& t, Namespace ns) {
  if (ns == Namespace::Svg) rename(t.data, kSvgTagNames);
  adjust_attributes(t, ns);
  NodeId node = insert_element(t, ns);
  // In foreign content a trailing slash really closes the element, so it must leave the stack at
  // once, or the following siblings would become its children. The returned id still names the
  // node in the tree.
  if (t.self_closing) pop();
  return node;
}

// Handles a token by the rules for foreign content; a doctype here is dropped.
void TreeBuilder::foreign_content(Token& t) {
  switch (t.kind) {
    case K::Comment:
      return insert_comment(t);
    case K::Doctype:
      return;
    case K::StartTag:
    case K::EndTag:
      if (breaks_out_of_foreign_content(t)) {
        // Closes foreign elements until HTML rules apply again, at an HTML element or an
        // integration point. With body, svg and g open, a div start tag pops g and svg and is then
        // handled with body as the current node. The empty check comes first because current()
        // needs an open element.
        while (!stack_.empty() && current().ns != Namespace::Html &&
               !is_mathml_text_integration_point(current()) &&
               !is_html_integration_point(current())) {
          pop();
        }
        // The insertion mode was not changed by the foreign elements, so the tag resumes where
        // HTML parsing left off.
        return process_in_mode(mode_, t);
      }
      return t.kind == K::StartTag ? process_foreign_start_tag(t) : process_foreign_end_tag(t);
    default:
      return;
  }
}

// A new element takes its namespace from the current node, so a circle inside an SVG g is SVG too.
void TreeBuilder::process_foreign_start_tag(Token& t) {
  insert_foreign_element(t, current().ns);
}

// Looks for the element to close from the innermost outwards. With body, svg, g and path open, an
// end tag g skips path and matches g, while an end tag section matches none of the three and goes
// to the HTML rules once body is next.
void TreeBuilder::process_foreign_end_tag(Token& t) {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    // The bottom element is never closed here, and returning now also keeps the i - 1 below from
    // wrapping around.
    if (i == 0) return;
    const OpenElement& node = stack_[i];
    // Case is ignored because the open element may carry a corrected spelling: the end tag
    // foreignobject has to find foreignObject.
    if (equals_ascii_ci(node.local, t.data)) {
      // The id is copied out first because node refers into stack_, and popping would leave that
      // reference dangling.
      NodeId target = node.node;
      pop_until_node(target);
      return;
    }
    // The next element out is HTML, so the foreign part of the stack is used up and the insertion
    // mode decides what the tag closes.
    if (stack_[i - 1].ns == Namespace::Html) return process_in_mode(mode_, t);
  }
}

}  // namespace corvanel::html
