/*
 * Parses a FrameLayout document into a Layout with QXmlStreamReader and throws LayoutError at the
 * first problem. Read walks the root element and passes each Frame to ReadFrame. ReadFrame passes
 * each child element to ReadControl, which accepts only Column children of a List and Item
 * children of a Combo. Every element first goes through Attributes, so an attribute not on that
 * element's list is refused, and the typed readers (Number, Coordinate, Bits, Flag) report bad
 * values through Fail, which adds the reader's current line. Page links are checked by CheckPages
 * only after every frame is read, because a page may host a frame declared later.
 */
#include "layout_reader.h"

#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <set>

namespace uiframe {
namespace {

// Upper bound for every position, size and column width; a value above it, or a negative one,
// makes Number fail.
constexpr int kMaxCoordinate = 16384;
// How many pages deep CheckPages follows hosted frames before it treats the chain as a loop; a
// frame reached at depth 9 fails, so a chain of nine nested pages is refused even without a cycle.
constexpr int kMaxPageDepth = 8;

struct KindName {
    const char* element;
    ControlKind kind;
};
// Maps each control element name to its kind; ReadControl compares the current element's name with
// every entry, so an element not listed here fails as an unknown control kind.
constexpr KindName kKinds[] = {
    {"Label", ControlKind::kLabel},     {"Button", ControlKind::kButton},
    {"Edit", ControlKind::kEdit},       {"Password", ControlKind::kPassword},
    {"Combo", ControlKind::kCombo},     {"List", ControlKind::kList},
    {"Slider", ControlKind::kSlider},   {"Progress", ControlKind::kProgress},
    {"Check", ControlKind::kCheck},     {"Radio", ControlKind::kRadio},
    {"Picture", ControlKind::kPicture}, {"Page", ControlKind::kPage}};

// Wraps the stream reader; every helper reads the attributes of whatever element is current, so
// each helper only makes sense right after readNextStartElement has moved onto that element.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : xml_(xml) {}

    Layout Read() {
        Layout layout;
        if (!xml_.readNextStartElement()) Fail("no root element");
        if (xml_.name() != QLatin1String("FrameLayout"))
            Fail("the root element is not FrameLayout");
        // The version attribute defaults to 1 when absent, and any other value stops the read.
        Attributes({"version"});
        if (Text("version", "1") != QLatin1String("1")) Fail("unknown layout version");
        // Each child of the root must be a Frame; readNextStartElement returns false at the root's
        // end tag and also on a parse error, which the hasError check below then reports.
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("Frame")) Fail("unknown element " + Name());
            FrameDefinition frame = ReadFrame();
            // The name is copied before the move so the duplicate-frame message can still use it.
            QString name = frame.name;
            if (!layout.frames.emplace(name, std::move(frame)).second) {
                Fail("frame " + name.toStdString() + " is declared twice");
            }
        }
        // Reading the stream to its end lets the parser see anything after the closing root tag,
        // such as a second root element, and flag it as an error.
        while (!xml_.atEnd())
            xml_.readNext();  // nothing may follow the root element
        if (xml_.hasError()) Fail(xml_.errorString().toStdString());
        CheckPages(layout);
        return layout;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw LayoutError("FrameLayout line " + std::to_string(xml_.lineNumber()) + ": " + what);
    }

    std::string Name() const { return xml_.name().toString().toStdString(); }

    // Compares each attribute of the current element with every allowed name, so a misspelt
    // attribute is refused instead of being silently ignored.
    void Attributes(std::initializer_list<const char*> allowed) {
        for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
            bool known = false;
            for (const char* name : allowed)
                known = known || attribute.name() == QLatin1String(name);
            if (!known) {
                Fail("unknown attribute " + attribute.name().toString().toStdString() + " of " +
                     Name());
            }
        }
    }

    // Only a missing attribute gives the fallback; an attribute that is present but empty gives
    // the empty string.
    QString Text(const char* name, const QString& fallback = {}) const {
        return xml_.attributes().hasAttribute(QLatin1String(name))
                   ? xml_.attributes().value(QLatin1String(name)).toString()
                   : fallback;
    }

    // Decimal or 0x-hexadecimal.
    int64_t Number(const char* name, int64_t fallback, int64_t low, int64_t high) const {
        if (!xml_.attributes().hasAttribute(QLatin1String(name))) return fallback;
        // Surrounding whitespace is trimmed, and base 0 lets toLongLong take the base from the
        // prefix, so "0x10" and "16" both give 16.
        QString text = xml_.attributes().value(QLatin1String(name)).toString().trimmed();
        bool ok = false;
        int64_t value = text.toLongLong(&ok, 0);
        // Unparsable text and out-of-range values fail alike, and the message names the allowed
        // range.
        if (!ok || value < low || value > high) {
            Fail("attribute " + std::string(name) + " is not a number from " + std::to_string(low) +
                 " to " + std::to_string(high));
        }
        return value;
    }

    // A missing optional coordinate reads as 0, which ReadControl then turns into the default
    // column width of 100.
    int Coordinate(const char* name, bool required) const {
        if (required && !xml_.attributes().hasAttribute(QLatin1String(name))) {
            Fail(Name() + " lacks attribute " + name);
        }
        return int(Number(name, 0, 0, kMaxCoordinate));
    }

    // Style masks take the full unsigned 32-bit range, up to 0xFFFFFFFF, which is why Number works
    // in int64_t.
    uint32_t Bits(const char* name) const { return uint32_t(Number(name, 0, 0, 0xFFFFFFFFll)); }

    // An absent or empty attribute gives the fallback; only the exact spellings true, 1, false and
    // 0 are accepted, so "True" fails.
    bool Flag(const char* name, bool fallback) const {
        QString text = Text(name);
        if (text.isEmpty()) return fallback;
        if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
        Fail("attribute " + std::string(name) + " is neither true nor false");
    }

    // Used for frames and for every control except a Page; an empty name counts as missing.
    QString RequiredName() const {
        QString name = Text("name");
        if (name.isEmpty()) Fail(Name() + " lacks its name");
        return name;
    }

    TextDefinition ReadText() const { return {Text("textKey"), Text("text")}; }

    FrameDefinition ReadFrame() {
        Attributes({"name", "width", "height", "titleKey", "title"});
        FrameDefinition frame;
        frame.name = RequiredName();
        frame.width = Coordinate("width", true);
        frame.height = Coordinate("height", true);
        frame.title = {Text("titleKey"), Text("title")};
        // Control names only have to be unique within one frame; two frames may reuse a name.
        QSet<QString> names;
        // Every child of a Frame is read as a control, so any element missing from kKinds fails
        // inside ReadControl.
        while (xml_.readNextStartElement()) {
            ControlDefinition control = ReadControl();
            if (names.contains(control.name)) {
                Fail("control " + control.name.toStdString() + " is declared twice in frame " +
                     frame.name.toStdString());
            }
            names.insert(control.name);
            frame.controls.push_back(std::move(control));
        }
        // A control is named by a label of its own frame, never by itself or another kind.
        for (const ControlDefinition& control : frame.controls) {
            if (control.label.isEmpty()) continue;
            // The whole frame is searched, so a label may be declared before or after the control
            // it names.
            auto labelling = std::find_if(
                frame.controls.begin(), frame.controls.end(),
                [&](const ControlDefinition& other) { return other.name == control.label; });
            if (labelling == frame.controls.end() || labelling->kind != ControlKind::kLabel ||
                labelling->name == control.name) {
                Fail("control " + control.name.toStdString() + " names " +
                     control.label.toStdString() + " as its label, which is no Label of frame " +
                     frame.name.toStdString());
            }
        }
        return frame;
    }

    ControlDefinition ReadControl() {
        ControlDefinition control;
        bool known = false;
        // The loop does not stop at a match, but the names in kKinds are distinct, so at most one
        // entry matches.
        for (const KindName& kind : kKinds) {
            if (xml_.name() == QLatin1String(kind.element)) {
                control.kind = kind.kind;
                known = true;
            }
        }
        if (!known) Fail("unknown control kind " + Name());
        Attributes({"name",    "id",           "x",       "y",         "width",
                    "height",  "textKey",      "text",    "style",     "textStyle",
                    "exStyle", "visible",      "enabled", "maxLength", "min",
                    "max",     "value",        "checked", "image",     "frame",
                    "label",   "accessibleKey"});
        control.frame = Text("frame");
        // A Page's name defaults to the frame it hosts, so two unnamed Pages hosting the same
        // frame collide as duplicates in ReadFrame.
        if (control.kind == ControlKind::kPage) {
            if (control.frame.isEmpty()) Fail("Page lacks the frame it hosts");
            control.name = Text("name", control.frame);
        } else {
            control.name = RequiredName();
        }
        control.id = int(Number("id", 0, 0, 0xFFFF));
        control.x = Coordinate("x", true);
        control.y = Coordinate("y", true);
        control.width = Coordinate("width", true);
        control.height = Coordinate("height", true);
        control.text = ReadText();
        control.style = Bits("style");
        control.textStyle = Bits("textStyle");
        control.exStyle = Bits("exStyle");
        control.visible = Flag("visible", true);
        control.enabled = Flag("enabled", true);
        control.maxLength = int(Number("maxLength", 0, 0, 32767));
        control.minimum = int(Number("min", 0, -1000000000, 1000000000));
        control.maximum = int(Number("max", 100, -1000000000, 1000000000));
        // The default for value is the minimum read just above, so min must be read before value.
        control.value = int(Number("value", control.minimum, -1000000000, 1000000000));
        // Checked after both are read: min=10 with max=5 fails, while min=5 with max=5 passes.
        if (control.minimum > control.maximum) Fail("min is above max");
        control.checked = Flag("checked", false);
        control.image = Text("image");
        control.label = Text("label");
        control.accessibleKey = Text("accessibleKey");
        // The image must be a bare file name with no separator, so it can only name a file of the
        // layout's image folder; ".." alone is refused as well.
        if (control.image.contains(QLatin1Char('/')) || control.image.contains(QLatin1Char('\\')) ||
            control.image == QLatin1String("..")) {
            Fail("image must be a file name of the image folder");
        }
        while (xml_.readNextStartElement()) {
            // Only a List may have Column children and only a Combo may have Item children; any
            // other child of any control fails.
            if (control.kind == ControlKind::kList && xml_.name() == QLatin1String("Column")) {
                Attributes({"textKey", "text", "width"});
                control.columns.push_back({ReadText(), Coordinate("width", false)});
                // A column width of 0, whether given or absent, becomes 100, the same default that
                // ColumnDefinition has.
                if (control.columns.back().width == 0) control.columns.back().width = 100;
            } else if (control.kind == ControlKind::kCombo &&
                       xml_.name() == QLatin1String("Item")) {
                Attributes({"textKey", "text"});
                control.items.push_back(ReadText());
            } else {
                Fail("unknown element " + Name() + " inside " + control.name.toStdString());
            }
            // Skips to the end of the Column or Item and ignores anything nested in it, so the
            // next readNextStartElement reaches the next sibling.
            xml_.skipCurrentElement();
        }
        return control;
    }

    // Every page hosts a known frame, and no frame ends up inside itself.
    void CheckPages(const Layout& layout) const {
        // Each Page leads into the frame it hosts with a depth one higher, so a cycle from A to B
        // and back to A keeps getting deeper until it passes kMaxPageDepth and fails, instead of
        // recursing without end.
        std::function<void(const FrameDefinition&, int)> walk = [&](const FrameDefinition& frame,
                                                                    int depth) {
            if (depth > kMaxPageDepth) {
                // Thrown directly instead of through Fail, because the reader has already reached
                // the end of the document and its line number says nothing about this frame.
                throw LayoutError("FrameLayout: frame " + frame.name.toStdString() +
                                  " is hosted inside itself or too deeply");
            }
            for (const ControlDefinition& control : frame.controls) {
                if (control.kind != ControlKind::kPage) continue;
                auto hosted = layout.frames.find(control.frame);
                if (hosted == layout.frames.end()) {
                    throw LayoutError("FrameLayout: page " + control.name.toStdString() +
                                      " of frame " + frame.name.toStdString() +
                                      " hosts the unknown frame " + control.frame.toStdString());
                }
                walk(hosted->second, depth + 1);
            }
        };
        // Every frame is a starting point, so a hosted frame is walked once on its own and again
        // below each frame that hosts it; the depth cap limits this work.
        for (const auto& [name, frame] : layout.frames)
            walk(frame, 0);
    }

    QXmlStreamReader xml_;
};

}  // namespace

// Each call builds a fresh Reader, so no parser state carries over from one read to the next.
Layout ReadLayout(const QByteArray& xml) {
    return Reader(xml).Read();
}

}  // namespace uiframe
