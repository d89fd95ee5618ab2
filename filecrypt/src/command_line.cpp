/*
 * Joins the arguments with single spaces into one parameter text: -e and -d go in bare, and every
 * other argument is wrapped in double quotes. If any argument holds a quotation mark, the whole
 * result is empty. For example, {"-d", "C:\t\a.txt"} gives -d "C:\t\a.txt".
 */
#include "command_line.h"

#include "platform/text.h"

namespace tarvos::filecrypt {

std::u16string EngineCommandLine(const std::vector<std::string>& arguments) {
    std::u16string line;
    for (const std::string& argument : arguments) {
        if (argument.find('"') != std::string::npos) return {};
        if (!line.empty()) line += u' ';
        const std::u16string wide = platform::Utf8ToWide(argument);
        if (argument == "-e" || argument == "-d") {
            line += wide;
        } else {
            line += u'"' + wide + u'"';
        }
    }
    return line;
}

}  // namespace tarvos::filecrypt
