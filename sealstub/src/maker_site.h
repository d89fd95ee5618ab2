#pragma once
// The maker's web address that the dialog's banner opens: the machine setting "maker-site", an
// http or https address; anything else (or none) gives the default.

#include <string>

namespace tarvos::sealstub {

inline constexpr char kDefaultMakerSite[] = "https://www.qarnco.com/";

std::string MakerSite();

}  // namespace tarvos::sealstub
