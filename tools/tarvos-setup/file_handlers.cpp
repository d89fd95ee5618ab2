/*
 * Installs and removes the handlers that open self-decrypting files. One is a binfmt_misc entry
 * that has the kernel run the stub program for files with the stub's signature. The other is a
 * shared-mime-info package plus a desktop entry in the XDG data folder. BinfmtRegistration,
 * MimePackage and DesktopEntry only build text. RegisterFileHandlers writes that text, and
 * RemoveFileHandlers removes it only when the installed content matches this stub program. The
 * helpers ReadText, WriteFileAtomically, IsPlainPath and RefreshCache are shared with the
 * decryption opener and the menu installer.
 */
#include "file_handlers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/win_error.h"
#include "stub_signature.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kHexDigits[] = "0123456789abcdef";

// Every byte becomes a four-character "\xHH" in lower-case hex, with the high nibble first; for
// example "MZ" becomes "\x4d\x5a". Because even printable bytes are escaped, no ':' or NUL can end
// a binfmt_misc field early.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    }
    return out;
}

fs::path MimePackagePath(const HandlerPlaces& places) {
    return places.dataHome / "mime" / "packages" / (places.name + ".xml");
}

fs::path DesktopEntryPath(const HandlerPlaces& places) {
    return places.dataHome / "applications" / (places.name + ".desktop");
}

// One write, as binfmt_misc wants its commands.
bool WriteCommand(const fs::path& file, const std::string& command, int& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const ssize_t written = ::write(fd, command.data(), command.size());
    error = written < 0 ? errno : 0;
    ::close(fd);
    return written == ssize_t(command.size());
}

bool CanRegisterBinfmt(const HandlerPlaces& places, std::ostream& report) {
    // Root is checked before the register file, so a non-root run reports the root requirement
    // rather than a permissions error.
    if (::geteuid() != 0) {
        report << "  binfmt   not registered: registering needs root\n";
        return false;
    }
    if (::access((places.binfmtFolder / "register").c_str(), W_OK) != 0) {
        report << "  binfmt   not registered: " << places.binfmtFolder.string()
               << " is not mounted or not writable (self-decrypting files still open through "
                  "the desktop or with SealStub.exe FILE)\n";
        return false;
    }
    return true;
}

// The interpreter of a registered entry, empty when there is none.
std::string BinfmtInterpreter(const HandlerPlaces& places) {
    // 12 is the length of "interpreter ", so the rest of the line is the path. A missing entry
    // reads as empty text and yields "".
    std::istringstream entry(ReadText(places.binfmtFolder / places.name));
    std::string line;
    while (std::getline(entry, line)) {
        if (line.starts_with("interpreter ")) return line.substr(12);
    }
    return {};
}

void RegisterBinfmt(const fs::path& stubProgram, const HandlerPlaces& places,
                    std::ostream& report) {
    if (!CanRegisterBinfmt(places, report)) return;
    int error = 0;
    // binfmt_misc refuses a name that is already registered, so an old entry with this name is
    // first removed by writing "-1" to it. A failure there is not reported; its error is
    // overwritten by the register attempt.
    if (fs::exists(places.binfmtFolder / places.name)) {
        WriteCommand(places.binfmtFolder / places.name, "-1", error);
    }
    if (WriteCommand(places.binfmtFolder / "register", BinfmtRegistration(places.name, stubProgram),
                     error)) {
        report << "  binfmt   " << places.name << ": self-decrypting files run SealStub.exe\n";
    } else {
        report << "  binfmt   not registered: " << std::strerror(error) << "\n";
    }
}

void RemoveBinfmt(const fs::path& stubProgram, const HandlerPlaces& places, std::ostream& report) {
    const fs::path entry = places.binfmtFolder / places.name;
    std::error_code ec;
    // Only an entry whose interpreter is exactly this stub program's path is removed.
    if (!fs::exists(entry, ec) || BinfmtInterpreter(places) != stubProgram.string()) return;
    int error = 0;
    if (WriteCommand(entry, "-1", error)) {
        report << "  removed  binfmt entry " << places.name << "\n";
    } else {
        report << "  kept     binfmt entry " << places.name << ": " << std::strerror(error) << "\n";
    }
}

}  // namespace

// A platform::SystemError from starting or waiting for the tool is swallowed, so a missing tool
// does not stop setup.
void RefreshCache(const char* tool, const fs::path& folder) {
    try {
        platform::WaitForProcess(platform::StartProcess(tool, {folder.string()}));
    } catch (const platform::SystemError&) {
    }
}

// A path a registration can carry as it is: no field separator of binfmt_misc, nothing a desktop
// entry would have to quote or expand.
bool IsPlainPath(const fs::path& path) {
    const std::string text = path.string();
    // NUL is rejected by the below-0x20 test before strchr, which would otherwise match the
    // string's terminator. Relative paths are refused as well.
    return path.is_absolute() && std::none_of(text.begin(), text.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                      std::strchr(":\"`$\\%'", c) != nullptr;
           });
}

std::string ReadText(const fs::path& path) {
    // Binary mode keeps bytes as they are. When the file cannot be opened, nothing is copied and
    // the result is "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileAtomically(const fs::path& path, const std::string& text) {
    // Missing folders are created first; failures there throw filesystem_error, which callers
    // catch. The staging name is ".<name>.new" in the same folder, so the rename stays on one file
    // system and readers see either the old file or the new one.
    fs::create_directories(path.parent_path());
    const fs::path staging = path.parent_path() / ("." + path.filename().string() + ".new");
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // The check comes after close so that a failed flush also counts as a failed write.
        if (!out) throw fs::filesystem_error("cannot write", staging, std::error_code());
    }
    fs::rename(staging, path);
}

HandlerPlaces DefaultHandlerPlaces() {
    HandlerPlaces places;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && fs::path(dataHome).is_absolute()) {
        places.dataHome = dataHome;
    } else {
        // XDG_DATA_HOME is used only when absolute. An unset or empty HOME falls back to /root.
        places.dataHome = fs::path(home != nullptr && *home != 0 ? home : "/root") / ".local/share";
    }
    const char* binfmt = std::getenv("TARVOS_BINFMT_MISC");
    // An empty TARVOS_BINFMT_MISC counts as unset.
    places.binfmtFolder = binfmt != nullptr && *binfmt != 0 ? binfmt : "/proc/sys/fs/binfmt_misc";
    return places;
}

std::string BinfmtRegistration(const std::string& name, const fs::path& interpreter) {
    // "MZ", the rest of the DOS header ignored, then the signature.
    std::string magic(stubgen::kSignatureOffset + stubgen::kSignature.size(), '\0');
    std::string mask(magic.size(), '\0');
    magic.replace(0, 2, "MZ");
    mask.replace(0, 2, "\xff\xff");
    magic.replace(stubgen::kSignatureOffset, stubgen::kSignature.size(), stubgen::kSignature);
    mask.replace(stubgen::kSignatureOffset, stubgen::kSignature.size(), stubgen::kSignature.size(),
                 '\xff');
    // Fields are name, type M (magic), offset 0, magic, mask and interpreter. The final ':' leaves
    // the flags field empty.
    return ":" + name + ":M:0:" + Escaped(magic) + ":" + Escaped(mask) + ":" +
           interpreter.string() + ":";
}

std::string MimePackage() {
    // The string match in the XML carries the signature only up to its first NUL byte.
    const std::string signature(stubgen::kSignature.substr(0, stubgen::kSignature.find('\0')));
    // The sealed type's priority 90 is above the encrypted type's 80, so the signature match is
    // preferred when both could apply. The encrypted type is also recognised by the glob *.trv.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") +
           kSealedMimeType +
           "\">\n"
           "    <comment>Tarvos self-decrypting file</comment>\n"
           "    <magic priority=\"90\">\n"
           "      <match type=\"string\" offset=\"0\" value=\"MZ\">\n"
           "        <match type=\"string\" offset=\"" +
           std::to_string(stubgen::kSignatureOffset) + "\" value=\"" + signature +
           "\"/>\n"
           "      </match>\n"
           "    </magic>\n"
           "  </mime-type>\n"
           "  <mime-type type=\"" +
           kEncryptedMimeType +
           "\">\n"
           "    <comment>Tarvos encrypted file</comment>\n"
           "    <magic priority=\"80\">\n"
           "      <match type=\"little32\" offset=\"0\" value=\"0xf8ebd602\"/>\n"
           "      <match type=\"little32\" offset=\"0\" value=\"0xf8ebd604\"/>\n"
           "    </magic>\n"
           "    <glob pattern=\"*.trv\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// RemoveFileHandlers compares the installed file with this text, so any change here stops older
// entries from being removed.
std::string DesktopEntry(const fs::path& stubProgram) {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tarvos self-decrypting file\n"
               "Comment=Asks for the password and decrypts the file next to it\n"
               "Exec=\"") +
           stubProgram.string() +
           "\" %f\n"
           "MimeType=" +
           kSealedMimeType +
           ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

void RegisterFileHandlers(const fs::path& stubProgram, const HandlerPlaces& places,
                          std::ostream& report) {
    if (!IsPlainPath(stubProgram)) {
        report << "  handlers not registered: the path " << stubProgram.string()
               << " has characters a handler entry cannot carry\n";
        return;
    }
    // binfmt registration reports its own outcome and never stops the desktop part.
    RegisterBinfmt(stubProgram, places, report);
    try {
        // If either write throws, the function returns before the caches are refreshed.
        WriteFileAtomically(MimePackagePath(places), MimePackage());
        WriteFileAtomically(DesktopEntryPath(places), DesktopEntry(stubProgram));
        report << "  desktop  " << kSealedMimeType << " opens with SealStub.exe ("
               << DesktopEntryPath(places).string() << ")\n";
    } catch (const fs::filesystem_error& e) {
        report << "  desktop  not registered: " << e.what() << "\n";
        return;
    }
    RefreshCache("update-mime-database", places.dataHome / "mime");
    RefreshCache("update-desktop-database", places.dataHome / "applications");
}

void RemoveFileHandlers(const fs::path& stubProgram, const HandlerPlaces& places,
                        std::ostream& report) {
    RemoveBinfmt(stubProgram, places, report);
    std::error_code ec;
    const fs::path desktop = DesktopEntryPath(places);
    // The MIME package is removed only together with a matching desktop entry; another
    // installation's package is kept.
    if (fs::exists(desktop, ec) && ReadText(desktop) == DesktopEntry(stubProgram)) {
        fs::remove(desktop, ec);
        fs::remove(MimePackagePath(places), ec);
        report << "  removed  desktop handler " << desktop.string() << "\n";
        RefreshCache("update-mime-database", places.dataHome / "mime");
        RefreshCache("update-desktop-database", places.dataHome / "applications");
    }
}

}  // namespace tarvos::setup
