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
struct TextDefinition {
    QString key;
    QString text;
};

struct ColumnDefinition {
    TextDefinition title;
    int width = 100;
};

struct ControlDefinition {
    ControlKind kind = ControlKind::kLabel;
    QString name;
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    TextDefinition text;
    uint32_t style = 0, textStyle = 0, exStyle = 0;
    bool visible = true, enabled = true;
    int maxLength = 0;  // 0: no limit
    int minimum = 0, maximum = 100, value = 0;
    bool checked = false;
    QString image;  // a file of the layout's image folder (an .svg is tinted from the palette)
    QString label;  // the Label control of the same frame whose text names this one
    QString accessibleKey;  // language key of the name accessibility clients are given
    QString frame;          // the frame a page hosts
    std::vector<ColumnDefinition> columns;
    std::vector<TextDefinition> items;
};

struct FrameDefinition {
    QString name;
    int width = 0, height = 0;
    TextDefinition title;
    std::vector<ControlDefinition> controls;
};

struct Layout {
    std::map<QString, FrameDefinition> frames;
    QString imageFolder;  // host path of the images beside the layout
};

}  // namespace uiframe
