#pragma once
// The buttons of a message box type and how they are marked, shared by MessageBoxW and the
// readers of open boxes.

#include <QString>
#include <cstdint>
#include <vector>

namespace uiframe {

// The property holding a button's answer (IDOK, ...).
inline constexpr char kButtonIdProperty[] = "uiframe_id";

// The IDs of the buttons of an MB_ button set, in the order shown; empty for an unknown set.
std::vector<int> ButtonsOf(uint32_t buttons);
QString ButtonLabel(int id);

}  // namespace uiframe
