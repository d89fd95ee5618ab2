// tarvos-menu: see menu_host.h.

#include <iostream>
#include <string>
#include <vector>

#include "menu_host.h"

// Hands the arguments after the program name to RunMenuHost and uses its result as the exit code.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return tarvos::shellmenu::RunMenuHost(arguments, std::cout, std::cerr);
}
