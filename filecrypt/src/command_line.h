#pragma once
// The command line FileCrypt hands to its engine: the program's arguments after its name, as a
// Windows parameter text. The suite starts FileCrypt with -e or -d and a list file, or with the
// path of one encrypted file (the file manager's double-click).

#include <string>
#include <vector>

namespace tarvos::filecrypt {

// Options stay as they are, every other argument is quoted (the engine takes the quotes off).
// Empty when an argument holds a quotation mark: no path of the suite does, and the engine could
// not tell where such an argument ends.
std::u16string EngineCommandLine(const std::vector<std::string>& arguments);

}  // namespace tarvos::filecrypt
