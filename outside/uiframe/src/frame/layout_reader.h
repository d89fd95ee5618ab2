#pragma once
// Reads "FrameLayout.XML" (format in the README) with a real XML parser and checks it whole:
// a file that is not well-formed, has unknown elements or attributes, bad numbers, duplicate
// names, pages of unknown frames or pages that host themselves is refused.

#include <QByteArray>
#include <stdexcept>
#include <string>

#include "layout.h"

namespace uiframe {

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws LayoutError naming the line and what is wrong.
Layout ReadLayout(const QByteArray& xml);

}  // namespace uiframe
