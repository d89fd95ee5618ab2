#pragma once
// The product's web pages. A page number names an address: HKLM "Software\Qarnco Tarvos"
// "LandPage<number>" when it holds an http or https address, else the built-in one:
//   101 web site, 102 online support, 702 what's new.
// LiveUpdate opens the update page of a product family (HKLM "LiveUpdatePage", else built-in) with
// the family's name as a query parameter. Pages open in the desktop's browser; the results tell
// whether a browser was started and callers may ignore them.

#include <optional>
#include <string>
#include <string_view>

#include "produtil/export.h"

class PRODUTIL_API CFeatureInfo {
public:
    CFeatureInfo() = default;

    bool LandPage(int page);
    bool LiveUpdate(std::u16string_view family);

    // The address LandPage opens for a page; nullopt for an unknown page.
    static std::optional<std::string> PageAddress(int page);
    // The address LiveUpdate opens; nullopt for a family that is not a plain word.
    static std::optional<std::string> UpdateAddress(std::u16string_view family);
};
