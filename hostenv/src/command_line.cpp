/*
 * Splits one command-line text into arguments. Blanks separate arguments outside quotes, a quote
 * toggles quoting, and backslashes are literal unless they precede a quote.
 */
#include "command_line.h"

namespace tarvos::hostenv {

std::vector<std::string> SplitParameters(std::string_view text) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const auto isBlank = [&](size_t at) { return text[at] == ' ' || text[at] == '\t'; };
    for (;;) {
        while (i < text.size() && isBlank(i))
            ++i;
        // Leading and trailing blanks produce no argument, so an empty or all-blank text gives an
        // empty list.
        if (i >= text.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !isBlank(i))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < text.size() && text[i] == '\\')
                    ++slashes, ++i;
                if (i < text.size() && text[i] == '"') {
                    // Backslashes before a quote are halved, and an odd count makes the quote
                    // literal. Three backslashes and a quote give one backslash and a quote. Four
                    // give two backslashes, and the quote then toggles quoting on the next pass.
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                // Inside quotes, a doubled quote yields one literal quote and quoting stays on.
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(text[i++]);
            }
        }
        // A lone pair of quotes is still pushed, as an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace tarvos::hostenv
