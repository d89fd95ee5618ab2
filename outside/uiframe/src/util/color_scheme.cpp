/*
 * Names the light and dark colour schemes, builds the palette for each and applies it to the whole
 * application, and measures the contrast between two colours. Light is the current style's
 * standard palette and dark is a fixed set of colours. ContrastRatio follows the WCAG relative
 * luminance formula.
 */
#include "uiframe/color_scheme.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace uiframe {
namespace {

double Linear(double channel) {
    // Removes the sRGB gamma from one channel between 0 and 1. Values up to 0.04045 lie on the
    // straight segment; 0.5 becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& color) {
    // The channel weights add up to 1, so white has luminance 1 and black has 0.
    return 0.2126 * Linear(color.redF()) + 0.7152 * Linear(color.greenF()) +
           0.0722 * Linear(color.blueF());
}

QPalette DarkPalette() {
    const QColor window(0x2b, 0x2b, 0x2e), text(0xf0, 0xf0, 0xf0), base(0x1e, 0x1e, 0x20),
        button(0x3a, 0x3a, 0x3e), disabled(0x8a, 0x8a, 0x8e), highlight(0x3d, 0x7a, 0xd6),
        link(0x8a, 0xb4, 0xf8);
    // This constructor derives every role from the button and window colours; the lines below then
    // set each role that matters explicitly.
    QPalette palette(button, window);
    // Active and inactive get the same colours, so a window looks the same with or without focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, disabled);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, link);
    }
    // Disabled text is dimmed, and disabled fields take the window colour as their base, so they
    // blend into the window.
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

}  // namespace

std::optional<ColorScheme> ColorSchemeNamed(const QString& name) {
    if (name == QLatin1String("light")) return ColorScheme::kLight;
    if (name == QLatin1String("dark")) return ColorScheme::kDark;
    return std::nullopt;
}

QPalette SchemePalette(ColorScheme scheme) {
    if (scheme == ColorScheme::kDark) return DarkPalette();
    // The light scheme follows whichever style is current.
    return QApplication::style()->standardPalette();
}

void ApplyColorScheme(ColorScheme scheme) {
    QApplication::setPalette(SchemePalette(scheme));
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double first = Luminance(a), second = Luminance(b);
    // The order of the two colours does not matter. Equal colours give 1, and black on white gives
    // (1+0.05)/(0+0.05) = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace uiframe
