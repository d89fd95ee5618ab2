#pragma once
// The application's colour scheme. Windows follow the desktop's palette; tests and users switch
// between the light and the dark scheme at run time, and every window repaints (icons included).

#include <QPalette>
#include <QString>
#include <optional>

#include "uiframe/export.h"

namespace uiframe {

enum class ColorScheme { kLight, kDark };

// "light" or "dark"; nullopt for anything else.
UIFRAME_API std::optional<ColorScheme> ColorSchemeNamed(const QString& name);
UIFRAME_API QPalette SchemePalette(ColorScheme scheme);
// Sets the application palette (on the UI thread).
UIFRAME_API void ApplyColorScheme(ColorScheme scheme);

// WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
UIFRAME_API double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace uiframe
