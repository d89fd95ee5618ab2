/*
 * Turns a list of string fields into one line and back. EncodeLine escapes backslash, tab, line
 * feed and carriage return inside each field, joins the fields with tabs and ends the line with a
 * line feed. DecodeLine splits on bare tabs and undoes the escapes, so decoding an encoded line
 * without its line feed gives the same fields back.
 */
#include "protocol/line_codec.h"

namespace uiframe::protocol {

std::string EncodeLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += '\t';
        for (char c : fields[i]) {
            switch (c) {
                case '\\':
                    line += "\\\\";
                    break;
                case '\t':
                    line += "\\t";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                default:
                    line += c;
            }
        }
    }
    line += '\n';
    return line;
}

std::vector<std::string> DecodeLine(std::string_view line) {
    // Starts with one empty field, so an empty line decodes to one empty field and each bare tab
    // opens the next one; a line with two tabs gives three fields.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            switch (next) {
                case 't':
                    fields.back() += '\t';
                    break;
                case 'n':
                    fields.back() += '\n';
                    break;
                case 'r':
                    fields.back() += '\r';
                    break;
                // Any other escaped character is taken as it stands, so a doubled backslash
                // decodes to a single one.
                default:
                    fields.back() += next;
            }
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace uiframe::protocol
