#pragma once
// SVG pictures drawn in one colour of the widget's palette, so that icons follow the desktop's
// light or dark scheme; they are drawn again whenever the palette changes, sharp at any scale.

#include <QPalette>
#include <QString>

#include "uiframe/export.h"

class QWidget;

namespace uiframe {

// Shows the SVG file (or Qt resource path) on a QLabel as its picture or on a button as its icon,
// tinted with the role's colour. False when the file holds no SVG drawing.
UIFRAME_API bool ShowTintedSvg(QWidget* widget, const QString& path,
                               QPalette::ColorRole role = QPalette::WindowText);

}  // namespace uiframe
