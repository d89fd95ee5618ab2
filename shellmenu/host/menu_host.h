#pragma once
// tarvos-menu: ShellMenu.dll's menu for a selection, for file managers that cannot load it. The
// library runs in this small process; no secret and no cipher runs in the file manager's.
//
//   tarvos-menu list PATH...            the entries, one a line (below); nothing when none
//   tarvos-menu offers COMMAND PATH...  exit 0 when the menu offers the command, else 1
//   tarvos-menu run COMMAND PATH...     runs the command as the menu would; refused (exit 3)
//                                       when the menu does not offer it for this selection
//
// COMMAND is "encrypt", "decrypt" or "move". PATH is a host path or a file:// URI. Exit codes:
// 0 done, 1 not offered (offers) or the command started nothing (run), 2 usage or no menu object,
// 3 refused.
//
// list prints, fields separated by a tab, in this order:
//   menu  <title>  <bitmap>                      the submenu's own entry
//   entry <command> <text> <bitmap>              each entry of the submenu, in menu order
// where <bitmap> is the host path of the entry's picture, empty when it has none.

#include <ostream>
#include <string>
#include <vector>

namespace tarvos::shellmenu {

int RunMenuHost(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tarvos::shellmenu
