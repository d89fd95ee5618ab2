/*
 * Checks ParseXml against a table of cases: each input is parsed, Dump prints the tree as a
 * compact string, and that string is compared with the expected one. Broken inputs must throw
 * XmlSyntaxError. Further tests bound the nesting depth and check that FindElement and
 * AttributeValue match a case-insensitive prefix, first match winning. FindPath is checked to walk
 * one name per level from the document. Every prefix of a file is parsed from a buffer of exact
 * size, so a read past its end would show up.
 */
#include "sensor_config/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvos::ticketsvc {
namespace {

// A compact form of a tree: element "name{children}", attribute "@name=value", text 'text',
// clear section [mark|content]; children separated by one space.
std::string Dump(const XmlNode& node) {
    // Dump prints only the children, so the node passed in leaves no trace of itself; the tree
    // test checks the document's own kind separately.
    std::string out;
    for (const XmlNode& child : node.children) {
        // A space goes before every child but the first, e.g. an empty element b followed by text
        // x gives "b{} 'x'".
        if (!out.empty()) out += ' ';
        switch (child.kind) {
            case XmlNodeKind::kElement:
                // Recursion puts an element's children inside its braces, so nesting in the string
                // mirrors nesting in the tree.
                out += child.name + "{" + Dump(child) + "}";
                break;
            case XmlNodeKind::kAttribute:
                out += "@" + child.name + "=" + child.value;
                break;
            case XmlNodeKind::kText:
                out += "'" + child.value + "'";
                break;
            case XmlNodeKind::kClear:
                out += "[" + child.name + "|" + child.value + "]";
                break;
            // A document node among the children prints as a marker, so a tree holding one differs
            // from every expected string.
            case XmlNodeKind::kDocument:
                out += "?document?";
                break;
        }
    }
    return out;
}

// One row of the table: a label for the failure trace, the input, and the expected Dump output.
struct TreeCase {
    const char* what;
    std::string_view input;
    std::string_view tree;
};

TEST(XmlReader, BuildsTheTreeByItsRules) {
    // Example of the rules: "<a x=1 y z = 2>" gives x with value 1, a bare y with an empty value,
    // and z with value 2 despite the spaces around the equals sign.
    const TreeCase cases[] = {
        {"declaration then TEXT: TEXT is inside the declaration's element",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TEXT>\r\n"
         "  <Item keyname=\"I1SensorPid\" value=\"USB\\VID_1\"/>\r\n</TEXT>\r\n",
         "xml{@version=1.0 @encoding=utf-8 TEXT{Item{@keyname=I1SensorPid @value=USB\\VID_1}}}"},
        {"outermost element named xml", "<xml><TEXT><e k='v'/></TEXT></xml>", "xml{TEXT{e{@k=v}}}"},
        {"an instruction stays open and takes what follows", "<?xml?><?pi x=\"1\"?><a/>",
         "xml{pi{@x=1 a{}}}"},
        {"both quote kinds", "<a x='say \"hi\"' y=\"it's\"/>", "a{@x=say \"hi\" @y=it's}"},
        {"unquoted and bare attributes", "<a x=1 y z = 2>", "a{@x=1 @y= @z=2}"},
        {"the four entities, any other one is a question mark",
         "<a v=\"&amp;&quot;&lt;&gt;|&apos;|&#65;|&nbsp;\"/>", "a{@v=&\"<>|?|?|?}"},
        {"an ampersand that starts no entity stays", "<a v=\"a & b &x\">t &amp; u</a>",
         "a{@v=a & b &x 't & u'}"},
        {"a start tag of the open element's name becomes its sibling",
         "<TEXT><Item a=\"1\"><Item a=\"2\"><Other/></TEXT>",
         "TEXT{Item{@a=1} Item{@a=2 Other{}}}"},
        {"the sibling rule looks at the innermost open element only", "<a><b><a></a></b></a>",
         "a{b{a{}}}"},
        {"an end tag closes what was opened inside its element", "<a><b><c></a><d/>",
         "a{b{c{}}} d{}"},
        {"end tags match ignoring case", "<Item></ITEM><next/>", "Item{} next{}"},
        {"the end of the input closes everything", "<a><b>some text", "a{b{'some text'}}"},
        {"text keeps inner white space, white space alone is dropped",
         "<a>\n  <b/>\n  two  words \n</a>", "a{b{} 'two  words'}"},
        {"clear sections are kept verbatim",
         "<a><![CDATA[<x>&amp;]]><PRE> <b> </PRE><Script>if (a<b) {}</Script></a>"
         "<!DOCTYPE html>",
         "a{[<![CDATA[|<x>&amp;] [<PRE>| <b> ] [<Script>|if (a<b) {}]} [<!DOCTYPE| html]"},
        {"clear section marks ignore case", "<pre><i></PRE>", "[<pre>|<i>]"},
        {"comments are skipped", "<a><!-- <b> --><c/><!----></a>", "a{c{}}"},
        {"empty input", "", ""},
    };
    // All cases share one loop, so SCOPED_TRACE tags any failure with the case's description.
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmlNode document;
        // ASSERT ends the whole test at the first case that throws, so later cases are not run
        // after such a failure.
        ASSERT_NO_THROW(document = ParseXml(c.input));
        EXPECT_EQ(document.kind, XmlNodeKind::kDocument);
        EXPECT_EQ(Dump(document), c.tree);
    }
}

TEST(XmlReader, RefusesBrokenInput) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"unterminated quoted value", "<a x=\"1><b/>"},
        {"unterminated single-quoted value", "<a x='1>"},
        {"end tag of no open element", "<a></b>"},
        {"end tag with nothing open", "</a>"},
        {"end tag of an element already closed", "<a/></a>"},
        {"input ends inside a tag", "<a x=\"1\""},
        {"tag without a name", "<>"},
        {"space before the tag name", "< a>"},
        {"end tag without a name", "<a></>"},
        {"end tag with an attribute", "<a></a x>"},
        {"quote where an attribute name belongs", "<a \"x\">"},
        {"a '<' inside a tag", "<a <b>"},
        {"question mark closing a plain tag", "<a ?>"},
        {"unterminated comment", "<a><!-- x"},
        {"unterminated CDATA", "<a><![CDATA[ x ]]"},
        {"unterminated Script", "<Script>x"},
        {"unknown markup", "<!ENTITY x \"y\">"},
    };
    // Only XmlSyntaxError counts; another exception type, or none, fails the case.
    for (const auto& [what, input] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(ParseXml(input), XmlSyntaxError);
    }
}

// Builds depth start tags with no end tags; the end of the input closes them all.
std::string Nested(size_t depth) {
    std::string input;
    // Alternating names: a start tag of the open element's own name would close it instead.
    for (size_t i = 0; i < depth; ++i)
        input += (i % 2 == 0) ? "<a>" : "<b>";
    return input;
}

// The limit counts open elements: kMaxXmlDepth open tags plus a self-closing leaf parse, while one
// more open tag throws.
TEST(XmlReader, LimitsNestingDepth) {
    EXPECT_NO_THROW(ParseXml(Nested(kMaxXmlDepth) + "<leaf/>"));
    EXPECT_THROW(ParseXml(Nested(kMaxXmlDepth + 1)), XmlSyntaxError);
    // Hostile input fails without exhausting the stack.
    EXPECT_THROW(ParseXml(Nested(1'000'000)), XmlSyntaxError);
}

// The query must be a prefix of the element's name, ignoring case, and the first such child in
// document order wins: "te" finds texts (id 1) before Text, and "item" finds Item1 (id 3) before
// item.
TEST(XmlReader, ElementLookupMatchesPrefixesIgnoringCaseFirstWins) {
    const XmlNode document = ParseXml(
        "<root><texts id='1'/><Text id='2'/><Item1 id='3'/><item id='4'/>"
        "<!-- comment --><![CDATA[item]]>plain</root>");
    const XmlNode* root = document.FindElement("ROOT");
    ASSERT_NE(root, nullptr);

    const std::pair<std::string_view, std::string_view> found[] = {
        {"TEXT", "1"}, {"text", "1"}, {"te", "1"}, {"Texts", "1"}, {"item", "3"}, {"ITEM1", "3"},
    };
    for (const auto& [name, id] : found) {
        SCOPED_TRACE(std::string(name));
        const XmlNode* element = root->FindElement(name);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->AttributeValue("id"), id);
    }
    // "textss" is longer than every name, and "item2" is no prefix of Item1. Text and clear
    // sections are not elements, so "plain" finds nothing.
    EXPECT_EQ(root->FindElement("textss"), nullptr);
    EXPECT_EQ(root->FindElement("item2"), nullptr);
    EXPECT_EQ(root->FindElement("plain"), nullptr);
}

// "keyname" is a prefix of KeyNameX, the first attribute, so it yields "1" rather than the exact
// match's "2".
TEST(XmlReader, AttributeLookupMatchesPrefixesIgnoringCaseFirstWins) {
    const XmlNode document = ParseXml("<e KeyNameX=\"1\" keyname=\"2\" value=''/>");
    const XmlNode* element = document.FindElement("e");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->AttributeValue("keyname"), "1");
    EXPECT_EQ(element->AttributeValue("KEYNAMEX"), "1");
    // An empty value comes back as an empty string, distinct from the nullopt of a missing
    // attribute.
    EXPECT_EQ(element->AttributeValue("value"), "");
    EXPECT_EQ(element->AttributeValue("values"), std::nullopt);
    // Elements and attributes are looked up apart.
    EXPECT_EQ(element->FindElement("keyname"), nullptr);
    EXPECT_EQ(document.FindAttribute("e"), nullptr);
}

// A declaration and an outermost xml element both give a top-level element named xml, so one loop
// checks both forms.
TEST(XmlReader, PathLookupGoesOneNamePerLevel) {
    const XmlNode declaration = ParseXml("<?xml version='1.0'?><TEXT><Item k='v'/></TEXT>");
    const XmlNode outermost = ParseXml("<xml><TEXT><Item k='v'/></TEXT></xml>");
    for (const XmlNode* document : {&declaration, &outermost}) {
        const XmlNode* item = document->FindPath("xml/TEXT/Item");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->AttributeValue("k"), "v");
        // Empty segments from leading, doubled or trailing slashes are skipped, and names match
        // ignoring case.
        EXPECT_EQ(document->FindPath("/XML//text/"), document->FindPath("xml/TEXT"));
        // Item is two levels below xml; with one name per level it cannot be reached by skipping
        // TEXT.
        EXPECT_EQ(document->FindPath("xml/Item"), nullptr);
        // Paths start at the document's top level, where only xml sits.
        EXPECT_EQ(document->FindPath("TEXT"), nullptr);
    }
    // An empty path takes no step, so the document itself comes back.
    EXPECT_EQ(declaration.FindPath(""), &declaration);
}

TEST(XmlReader, NeverReadsPastTheInput) {
    // Every prefix of a valid file either parses or fails cleanly. Each one is copied into a buffer
    // of its exact size, so under the sanitizers a read past its end stops the test.
    const std::string file =
        "<?xml version=\"1.0\"?><TEXT><Item keyname='a&amp;b' value=v/><![CDATA[x]]>"
        "<!-- c --><PRE>p</PRE><Script>s</Script><!DOCTYPE d></TEXT>";
    for (size_t length = 0; length <= file.size(); ++length) {
        // The vector holds exactly length bytes, so any read beyond prefix.size() leaves the
        // allocation.
        const std::vector<char> prefix(file.begin(), file.begin() + static_cast<long>(length));
        try {
            ParseXml(std::string_view(prefix.data(), prefix.size()));
        } catch (const XmlSyntaxError& error) {
            // A reported error offset must lie within the prefix the parser was given.
            EXPECT_LE(error.offset(), length);
        }
    }
}

}  // namespace
}  // namespace tarvos::ticketsvc
