#pragma once
// A small non-validating XML reader for the service's configuration files.
//
// The input becomes a tree under a nameless document node. Each element keeps its name and its
// children in document order, of four kinds: attributes, elements, text and clear sections.
//
// What it accepts, and how:
// - Attribute values are quoted with ' or ", or unquoted up to white space or the tag's end; an
//   attribute without '=' has an empty value. In values and text &amp; &quot; &lt; &gt; are
//   decoded and any other entity ("&name;", "&#NN;") becomes '?'; a '&' that starts no entity
//   stays as it is.
// - "<?name ...?>" (a declaration or processing instruction) becomes an element "name" with its
//   attributes, and stays open like any other element.
// - An element stays open until its end tag, a start tag of the same name (which closes it and
//   becomes its sibling), or the end of the input. An end tag closes the innermost open element of
//   its name and every element opened inside it.
// - Clear sections are kept verbatim, without their marks: "<![CDATA[" ... "]]>",
//   "<PRE>" ... "</PRE>", "<Script>" ... "</Script>", "<!DOCTYPE" ... ">" (the marks compare
//   ignoring case). Comments "<!--" ... "-->" are dropped.
// - Text is kept without the white space around it; text that is only white space is dropped.
// - The parse fails (XmlSyntaxError) on an end tag that matches no open element, an unterminated
//   quoted value, a tag, comment or clear section that the input ends inside, a tag without a
//   name, an unexpected character inside a tag, any other "<!" markup, and on elements nested
//   deeper than kMaxXmlDepth (so a hostile file cannot exhaust the stack of the code that walks or
//   frees the tree).
//
// Lookups compare names ignoring the case of ASCII letters and only over the length of the name
// searched for: "TEXT" finds "TEXT" and "texts" alike. The first match in document order wins.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::ticketsvc {

inline constexpr size_t kMaxXmlDepth = 256;

enum class XmlNodeKind { kDocument, kElement, kAttribute, kText, kClear };

struct XmlNode {
    XmlNodeKind kind = XmlNodeKind::kDocument;
    // Element or attribute name; for a clear section its opening mark as written ("<![CDATA[").
    std::string name;
    // Attribute value, text, or the content of a clear section.
    std::string value;
    // Children of the document or an element, in document order.
    std::vector<XmlNode> children;

    // The first child element whose name begins with `name`, ignoring case.
    const XmlNode* FindElement(std::string_view name) const;
    // The first attribute whose name begins with `name`, ignoring case.
    const XmlNode* FindAttribute(std::string_view name) const;
    // Element lookup one name per level along a path with '/' separators ("xml/TEXT"); empty
    // segments are skipped.
    const XmlNode* FindPath(std::string_view path) const;
    std::optional<std::string_view> AttributeValue(std::string_view name) const;
};

class XmlSyntaxError : public std::runtime_error {
public:
    XmlSyntaxError(const std::string& what, size_t offset)
        : std::runtime_error(what + " at offset " + std::to_string(offset)), offset_(offset) {}
    size_t offset() const noexcept { return offset_; }

private:
    size_t offset_;
};

// Parses the whole input into a document node. Throws XmlSyntaxError.
XmlNode ParseXml(std::string_view input);

}  // namespace tarvos::ticketsvc
