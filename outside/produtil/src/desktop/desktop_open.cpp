/*
 * Starts the desktop's handler for an address and builds percent-encoded addresses for it.
 * OpenWithDesktop hands the started process to a detached thread that waits for it, so the caller
 * returns at once. FileAddress encodes the host path while keeping '/', then adds the fragment
 * fully encoded.
 */
#include "desktop/desktop_open.h"

#include <thread>

#include "platform/process.h"

namespace produtil {

bool OpenWithDesktop(const std::string& address) {
    try {
        // A failure to start either the handler or the waiting thread answers false.
        const auto handler = tarvos::platform::ShellOpen(address, {});
        std::thread([handler] {
            try {
                tarvos::platform::WaitForProcess(handler);
            } catch (...) {
            }
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string PercentEncode(std::string_view text, std::string_view alsoKeep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned, so each byte of a UTF-8 sequence is escaped on its own; for
    // example, a space becomes %20.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || alsoKeep.find(char(c)) != std::string_view::npos;
        if (unreserved) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one, so '/' (0x2F) gives %2F unless it is
            // kept.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string FileAddress(const std::filesystem::path& file, std::string_view fragment) {
    // The path keeps '/', but the fragment keeps nothing extra, so a '/' or '#' inside the
    // fragment is escaped.
    std::string address = "file://" + PercentEncode(file.string(), "/");
    if (!fragment.empty()) address += "#" + PercentEncode(fragment);
    return address;
}

}  // namespace produtil
