/*
 * Answers lookups on a parsed XML tree: a child element or attribute by name, a chain of elements
 * by a slash-separated path, and an attribute's text. Each step takes the first matching child in
 * document order.
 */
#include "ascii_case.h"
#include "sensor_config/xml_reader.h"

namespace tarvos::ticketsvc {

namespace {

const XmlNode* FindChild(const XmlNode& parent, XmlNodeKind kind, std::string_view name) {
    for (const XmlNode& child : parent.children) {
        // A name matches when the child's name begins with it, ignoring case, so a search for
        // "Item" also stops at a child named "Items".
        if (child.kind == kind && StartsWithIgnoringCase<char>(child.name, name)) return &child;
    }
    return nullptr;
}

}  // namespace

const XmlNode* XmlNode::FindElement(std::string_view elementName) const {
    return FindChild(*this, XmlNodeKind::kElement, elementName);
}

const XmlNode* XmlNode::FindAttribute(std::string_view attributeName) const {
    return FindChild(*this, XmlNodeKind::kAttribute, attributeName);
}

const XmlNode* XmlNode::FindPath(std::string_view path) const {
    const XmlNode* node = this;
    while (node != nullptr && !path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty segments are skipped, so "a//b" and "/a/b" act like "a/b"; an empty path returns
        // this node, and a missing segment returns nullptr.
        if (!segment.empty()) node = node->FindElement(segment);
    }
    return node;
}

std::optional<std::string_view> XmlNode::AttributeValue(std::string_view attributeName) const {
    const XmlNode* attribute = FindAttribute(attributeName);
    if (attribute == nullptr) return std::nullopt;
    // The view points into the attribute node's string, so it lasts only while the tree is kept
    // unchanged.
    return std::string_view(attribute->value);
}

}  // namespace tarvos::ticketsvc
