#pragma once
// A loaded layout: frames by name, each with its controls in the order they are drawn.

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace uiframe {

enum class ControlKind {
    kLabel,
    kButton,
    kEdit,
    kPassword,
    kCombo,
    kList,
    kSlider,
    kProgress,
    kCheck,
    kRadio,
    kPicture,
    kPage
};

// A text given by language key, with the text written in the layout as fallback.
struct TextSpec {
    QString key;
    QString text;
};

struct ColumnSpec {
    TextSpec title;
    int width = 100;
};

struct ControlSpec {
    ControlKind kind = ControlKind::kLabel;
    QString name;
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    TextSpec text;
    uint32_t style = 0, textStyle = 0, exStyle = 0;
    bool visible = true, enabled = true;
    int maxLength = 0;  // 0: no limit
    int minimum = 0, maximum = 100, value = 0;
    bool checked = false;
    QString image;  // a file of the layout's image folder
    QString frame;  // the frame a page hosts
    std::vector<ColumnSpec> columns;
    std::vector<TextSpec> items;
};

struct FrameSpec {
    QString name;
    int width = 0, height = 0;
    TextSpec title;
    std::vector<ControlSpec> controls;
};

struct Layout {
    std::map<QString, FrameSpec> frames;
    QString imageFolder;  // host path of the images beside the layout
};

}  // namespace uiframe
