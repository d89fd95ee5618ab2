// The reader walks the input once, left to right, with an explicit stack of open elements: no
// recursion, and every look at the input is bounded by its size.

#include <array>
#include <utility>

#include "ascii_case.h"
#include "sensor_config/xml_reader.h"

namespace tarvos::ticketsvc {

namespace {

// A section whose text is kept as written, from its opening mark to the first closing mark after
// it: no tags, comments or entities are read inside.
struct ClearSectionMarks {
    std::string_view open;
    std::string_view close;
};

// Tried in this order, with opening and closing marks both matched ignoring case; a DOCTYPE runs
// to the first '>' after it.
constexpr std::array<ClearSectionMarks, 4> kClearSections = {{
    {"<![CDATA[", "]]>"},
    {"<PRE>", "</PRE>"},
    {"<Script>", "</Script>"},
    {"<!DOCTYPE", ">"},
}};

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
// Longest entity name looked at; a longer run after '&' is no entity and stays as written.
constexpr size_t kMaxEntityName = 16;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Anything but white space and these delimiters may be part of a name, so names such as "a:b" or
// "x-1!" are read whole.
bool IsNameChar(char c) {
    switch (c) {
        case '<':
        case '>':
        case '/':
        case '=':
        case '?':
        case '\'':
        case '"':
            return false;
        default:
            return !IsSpace(c);
    }
}

bool IsEntityNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// Tries each start from `from` onwards; npos when the needle is longer than the text or never
// found.
size_t FindIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (EqualsIgnoringCase(text.substr(at, needle.size()), needle)) return at;
    }
    return std::string_view::npos;
}

// Only amp, quot, lt and gt are known; any other well-formed reference, numeric ones included,
// becomes '?', e.g. "&#65;" gives "?". An '&' not followed by 1 to 16 name characters and a ';' is
// copied as is, so "&PID_0001" stays whole because '_' ends the run with no ';'.
std::string DecodeEntities(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        size_t end = i + 1;
        while (end < raw.size() && end - i - 1 < kMaxEntityName && IsEntityNameChar(raw[end])) {
            ++end;
        }
        if (end == i + 1 || end >= raw.size() || raw[end] != ';') {
            out.push_back('&');
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, end - i - 1);
        if (entity == "amp") {
            out.push_back('&');
        } else if (entity == "quot") {
            out.push_back('"');
        } else if (entity == "lt") {
            out.push_back('<');
        } else if (entity == "gt") {
            out.push_back('>');
        } else {
            out.push_back('?');
        }
        // Steps onto the ';'; the loop's ++i then moves past it.
        i = end;
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

class Parser {
public:
    // The document node is the bottom of the stack, so Current() always has a target and top-level
    // nodes become its children.
    explicit Parser(std::string_view input) : input_(input) { open_.push_back(&document_); }

    // Every branch moves pos_ forward or throws, so the loop ends. Elements still open at the end
    // of the input are kept as they are, with no error.
    XmlNode Run() {
        while (pos_ < input_.size()) {
            if (input_[pos_] == '<') {
                ParseMarkup();
            } else {
                ParseText();
            }
        }
        // The stack points into document_, so it is emptied before document_ is moved out.
        open_.clear();
        return std::move(document_);
    }

private:
    // The position given is where the parser stands when it gives up; for an unterminated comment
    // or section that is the opening '<'.
    [[noreturn]] void Fail(const std::string& what) const { throw XmlSyntaxError(what, pos_); }

    bool At(std::string_view mark) const {
        return StartsWithIgnoringCase(input_.substr(pos_), mark);
    }
    // Yields '\0' past the end, so looking one or two characters ahead never reads outside the
    // input.
    char Peek(size_t ahead = 0) const {
        return pos_ + ahead < input_.size() ? input_[pos_ + ahead] : '\0';
    }
    bool AtEnd() const { return pos_ >= input_.size(); }

    void SkipSpace() {
        while (!AtEnd() && IsSpace(input_[pos_]))
            ++pos_;
    }

    std::string_view ReadName() {
        const size_t start = pos_;
        while (!AtEnd() && IsNameChar(input_[pos_]))
            ++pos_;
        return input_.substr(start, pos_ - start);
    }

    XmlNode& Current() { return *open_.back(); }

    void AddChild(XmlNodeKind kind, std::string name, std::string value) {
        XmlNode node;
        node.kind = kind;
        node.name = std::move(name);
        node.value = std::move(value);
        Current().children.push_back(std::move(node));
    }

    // Text runs to the next '<' or the end; runs that are only white space, such as indentation
    // between tags, add no node.
    void ParseText() {
        size_t end = input_.find('<', pos_);
        if (end == std::string_view::npos) end = input_.size();
        const std::string_view text = Trim(input_.substr(pos_, end - pos_));
        if (!text.empty()) AddChild(XmlNodeKind::kText, {}, DecodeEntities(text));
        pos_ = end;
    }

    // Comments are tested first, and any other "<!" that is not a known section fails; "</" starts
    // an end tag and everything else, "<?" included, a start tag.
    void ParseMarkup() {
        if (At(kCommentOpen)) {
            const size_t close = input_.find(kCommentClose, pos_ + kCommentOpen.size());
            if (close == std::string_view::npos) Fail("unterminated comment");
            pos_ = close + kCommentClose.size();
            return;
        }
        for (const ClearSectionMarks& marks : kClearSections) {
            if (At(marks.open)) {
                ParseClearSection(marks);
                return;
            }
        }
        if (Peek(1) == '!') Fail("unknown markup");
        if (Peek(1) == '/') {
            ParseEndTag();
        } else {
            ParseStartTag();
        }
    }

    void ParseClearSection(const ClearSectionMarks& marks) {
        const size_t contentStart = pos_ + marks.open.size();
        const size_t close = FindIgnoringCase(input_, marks.close, contentStart);
        if (close == std::string_view::npos) Fail("unterminated clear section");
        // The node's name is the opening mark as written in the input, so "<pre>" keeps its case;
        // "<![CDATA[<Item/>]]>" gives a clear node whose value is "<Item/>".
        AddChild(XmlNodeKind::kClear, std::string(input_.substr(pos_, marks.open.size())),
                 std::string(input_.substr(contentStart, close - contentStart)));
        pos_ = close + marks.close.size();
    }

    void ParseEndTag() {
        pos_ += 2;
        SkipSpace();
        const std::string_view name = ReadName();
        SkipSpace();
        if (name.empty() || Peek() != '>') Fail("malformed end tag");
        ++pos_;
        // open_[0] is the document, which no end tag closes.
        for (size_t depth = open_.size() - 1; depth > 0; --depth) {
            // Searches from the innermost element outwards; resize(depth) closes the match and
            // everything opened inside it. With document, a, b, c open, "</b>" matches at depth 2
            // and leaves document, a.
            if (EqualsIgnoringCase<char>(open_[depth]->name, name)) {
                open_.resize(depth);
                return;
            }
        }
        Fail("end tag without an open element");
    }

    void ParseStartTag() {
        ++pos_;
        // A "<?" tag is read like an element, so "<?xml ...?>" becomes an element named xml.
        const bool instruction = Peek() == '?';
        if (instruction) ++pos_;
        XmlNode element;
        element.kind = XmlNodeKind::kElement;
        element.name = std::string(ReadName());
        if (element.name.empty()) Fail("tag without a name");

        bool selfClosing = false;
        for (;;) {
            SkipSpace();
            if (AtEnd()) Fail("unterminated tag");
            const char c = Peek();
            if (c == '>') {
                ++pos_;
                break;
            }
            // A '/' not followed by '>', or a '?' outside an instruction, falls through to the
            // name check below and fails.
            if ((c == '/' || (c == '?' && instruction)) && Peek(1) == '>') {
                // The closing '?' of an instruction is dropped: the element stays open.
                selfClosing = c == '/';
                pos_ += 2;
                break;
            }
            if (!IsNameChar(c)) Fail("unexpected character in tag");
            element.children.push_back(ParseAttribute());
        }

        // A start tag named like the innermost open element closes that element first, so
        // "<p>a<p>b" gives two sibling p elements rather than one inside the other; the document
        // itself is never popped.
        if (open_.size() > 1 && EqualsIgnoringCase<char>(Current().name, element.name)) {
            open_.pop_back();
        }
        // open_ counts the document, so at most kMaxXmlDepth elements are ever open; a
        // self-closing element is never pushed and may still sit one level below that.
        if (!selfClosing && open_.size() > kMaxXmlDepth) Fail("elements nested too deeply");
        Current().children.push_back(std::move(element));
        // The pointer is to the element as stored in the parent's vector, not to the local it was
        // moved from.
        if (!selfClosing) open_.push_back(&Current().children.back());
    }

    // An attribute with no '=' gets an empty value. A quoted value runs to the next quote of the
    // same kind, so it may hold '>' or the other quote; an unquoted one stops at white space, '>',
    // "/>" or "?>", so value=a/b/> gives "a/b".
    XmlNode ParseAttribute() {
        XmlNode attribute;
        attribute.kind = XmlNodeKind::kAttribute;
        attribute.name = std::string(ReadName());
        SkipSpace();
        if (Peek() != '=') return attribute;
        ++pos_;
        SkipSpace();
        const char quote = Peek();
        if (quote == '"' || quote == '\'') {
            const size_t close = input_.find(quote, pos_ + 1);
            if (close == std::string_view::npos) Fail("unterminated quoted value");
            attribute.value = DecodeEntities(input_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            return attribute;
        }
        const size_t start = pos_;
        while (!AtEnd() && !IsSpace(Peek()) && Peek() != '>' &&
               !((Peek() == '/' || Peek() == '?') && Peek(1) == '>')) {
            ++pos_;
        }
        attribute.value = DecodeEntities(input_.substr(start, pos_ - start));
        return attribute;
    }

    // A view of the caller's input; every name and value is copied into a std::string, so the
    // returned tree does not refer to it.
    std::string_view input_;
    size_t pos_ = 0;
    XmlNode document_;
    // The document and the elements open inside it, innermost last. Children are only ever added
    // to the innermost entry, whose own vector of children holds no entry of this stack, so no
    // addition moves an element the stack points to.
    std::vector<XmlNode*> open_;
};

}  // namespace

// Throws XmlSyntaxError on input it cannot read; otherwise returns the document node, whose
// children are the top-level nodes.
XmlNode ParseXml(std::string_view input) {
    return Parser(input).Run();
}

}  // namespace tarvos::ticketsvc
