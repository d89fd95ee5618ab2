/*
 * Adds the suite's three commands to the context menus of several file managers, each running the
 * menu host program with the command name and the selected files. Dolphin, Nemo and Caja each get
 * one file per command under the XDG data folder, named with the "tarvos-" prefix. Thunar keeps
 * all its actions in one uca.xml, so the actions there are edited inside that file. kCommands
 * drives every format, and CommandNamed looks up a command by name for the per-format builders.
 * Installing writes everything afresh each time. Removal deletes the fixed file names and strips
 * "tarvos-" actions from uca.xml.
 */
#include "file_manager_menus.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "file_handlers.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

// name goes into file names, action IDs and the host's command line. text is the menu label, and
// description the tooltip or comment. encryptedOnly limits a command to encrypted files and
// folders.
struct MenuCommand {
    std::string_view name;
    std::string_view text;
    std::string_view description;
    bool encryptedOnly;
};

// The order of this list is the order the Thunar actions are written in.
constexpr std::array<MenuCommand, 3> kCommands = {{
    {"encrypt", "Encrypt File", "Encrypts the selected files and folders", false},
    {"decrypt", "Decrypt File", "Decrypts the selected encrypted files and folders", true},
    {"move", "Move to Coffer", "Moves the selected items into the Coffer", false},
}};
constexpr std::string_view kSubmenu = "Vinterra";
constexpr std::string_view kIdPrefix = "tarvos-";

// Throws std::invalid_argument for an unknown name; InstallFileManagerMenus catches it with the
// other exceptions.
const MenuCommand& CommandNamed(std::string_view name) {
    for (const MenuCommand& command : kCommands) {
        if (command.name == name) return command;
    }
    throw std::invalid_argument("no such menu command");
}

// Folders are always included. Commands that are not encryptedOnly match application/octet-stream
// instead of the encrypted type.
std::string MimeTypes(const MenuCommand& command) {
    return command.encryptedOnly ? std::string(kEncryptedMimeType) + ";inode/directory;"
                                 : "application/octet-stream;inode/directory;";
}

// The command line every entry runs; the host's path is a plain path (IsPlainPath), so quoting
// it is enough.
std::string Exec(const MenuCommand& command, const fs::path& host, std::string_view files) {
    return "\"" + host.string() + "\" run " + std::string(command.name) + " " + std::string(files);
}

// Escapes &, <, > and " for uca.xml, which is enough for element text; apostrophes pass through
// unchanged.
std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

fs::path DolphinFile(const MenuPlaces& places, std::string_view command) {
    return places.dataHome / "kio" / "servicemenus" /
           (std::string(kIdPrefix) + std::string(command) + ".desktop");
}
fs::path NemoFile(const MenuPlaces& places, std::string_view command) {
    return places.dataHome / "nemo" / "actions" /
           (std::string(kIdPrefix) + std::string(command) + ".nemo_action");
}
fs::path CajaFile(const MenuPlaces& places, std::string_view command) {
    return places.dataHome / "file-manager" / "actions" /
           (std::string(kIdPrefix) + std::string(command) + ".desktop");
}
// Unlike the other file managers, Thunar reads a single file under the configuration folder,
// shared with the user's own actions.
fs::path ThunarFile(const MenuPlaces& places) {
    return places.configHome / "Thunar" / "uca.xml";
}

// Used when uca.xml is missing or has no closing </actions> tag.
constexpr std::string_view kEmptyUca =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

}  // namespace

// Falls back the same way as the handler places: a relative XDG folder is ignored, and an unset or
// empty HOME means /root.
MenuPlaces DefaultMenuPlaces() {
    MenuPlaces places;
    const char* home = std::getenv("HOME");
    const fs::path homeFolder = home != nullptr && *home != 0 ? home : "/root";
    const char* data = std::getenv("XDG_DATA_HOME");
    places.dataHome = data != nullptr && fs::path(data).is_absolute() ? fs::path(data)
                                                                      : homeFolder / ".local/share";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    places.configHome = config != nullptr && fs::path(config).is_absolute()
                            ? fs::path(config)
                            : homeFolder / ".config";
    return places;
}

// X-KDE-Submenu groups the entries under "Vinterra", and the single action's ID is the command
// name.
std::string DolphinServiceMenu(std::string_view name, const fs::path& menuHost) {
    const MenuCommand& command = CommandNamed(name);
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "Name=" +
           std::string(kSubmenu) + ": " + std::string(command.text) +
           "\n"
           "MimeType=" +
           MimeTypes(command) +
           "\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "X-KDE-Submenu=" +
           std::string(kSubmenu) +
           "\n"
           "Actions=" +
           std::string(command.name) +
           ";\n"
           "\n"
           "[Desktop Action " +
           std::string(command.name) +
           "]\n"
           "Name=" +
           std::string(command.text) + "\nExec=" + Exec(command, menuHost, "%F") + "\n";
}

// Nemo gets a Mimetypes line only for the decrypt command; the other commands match any file
// through Extensions=any.
std::string NemoAction(std::string_view name, const fs::path& menuHost) {
    const MenuCommand& command = CommandNamed(name);
    std::string action =
        "[Nemo Action]\n"
        "Name=" +
        std::string(kSubmenu) + ": " + std::string(command.text) +
        "\n"
        "Comment=" +
        std::string(command.description) + "\nExec=" + Exec(command, menuHost, "%F") +
        "\n"
        "Selection=notnone\n"
        "Extensions=any;\n";
    if (command.encryptedOnly) {
        action += "Mimetypes=" + std::string(kEncryptedMimeType) + ";inode/directory;\n";
    }
    return action;
}

std::string CajaAction(std::string_view name, const fs::path& menuHost) {
    const MenuCommand& command = CommandNamed(name);
    return "[Desktop Entry]\n"
           "Type=Action\n"
           "Name=" +
           std::string(kSubmenu) + ": " + std::string(command.text) +
           "\n"
           "Tooltip=" +
           std::string(command.description) +
           "\n"
           "Profiles=files;\n"
           "\n"
           "[X-Action-Profile files]\n"
           "Exec=" +
           Exec(command, menuHost, "%F") +
           "\n"
           "MimeTypes=" +
           MimeTypes(command) + "\n";
}

// Every <action> block containing "<unique-id>tarvos-" is dropped, together with one newline after
// it. After an erase, at stays put so the block that moved into place is checked next. An <action>
// with no closing tag ends the scan, and everything from it on is left as it was.
std::string WithoutThunarActions(const std::string& ucaXml) {
    std::string text = ucaXml;
    size_t at = 0;
    while ((at = text.find("<action>", at)) != std::string::npos) {
        const size_t end = text.find("</action>", at);
        if (end == std::string::npos) break;
        size_t stop = end + std::string_view("</action>").size();
        const std::string block = text.substr(at, stop - at);
        if (block.find("<unique-id>" + std::string(kIdPrefix)) == std::string::npos) {
            at = stop;
            continue;
        }
        if (stop < text.size() && text[stop] == '\n') ++stop;
        text.erase(at, stop - at);
    }
    return text;
}

std::string WithThunarActions(const std::string& ucaXml, const fs::path& menuHost) {
    std::string text = WithoutThunarActions(ucaXml);
    // Text without </actions>, including an empty or missing file, is replaced by the empty
    // skeleton, and whatever it held is dropped.
    if (text.find("</actions>") == std::string::npos) text = kEmptyUca;
    std::string ours;
    for (const MenuCommand& command : kCommands) {
        ours +=
            "<action>\n"
            "\t<icon></icon>\n"
            "\t<name>" +
            XmlEscaped(std::string(kSubmenu) + ": " + std::string(command.text)) +
            "</name>\n"
            "\t<unique-id>" +
            std::string(kIdPrefix) + std::string(command.name) +
            "</unique-id>\n"
            "\t<command>" +
            XmlEscaped(Exec(command, menuHost, "%F")) +
            "</command>\n"
            "\t<description>" +
            XmlEscaped(command.description) +
            "</description>\n"
            "\t<patterns>" +
            (command.encryptedOnly ? "*.trv" : "*") +
            "</patterns>\n"
            "\t<directories/>\n" +
            (command.encryptedOnly ? ""
                                   : "\t<audio-files/>\n\t<image-files/>\n"
                                     "\t<other-files/>\n\t<text-files/>\n"
                                     "\t<video-files/>\n") +
            "</action>\n";
    }
    // Our actions go before the last closing tag. Because any earlier copies were removed first,
    // installing twice does not duplicate them.
    text.insert(text.rfind("</actions>"), ours);
    return text;
}

void InstallFileManagerMenus(const fs::path& menuHost, const MenuPlaces& places,
                             std::ostream& report) {
    // A path that fails IsPlainPath would break the quoting in Exec, so no menu file is written
    // for it.
    if (!IsPlainPath(menuHost)) {
        report << "  menus    not installed: the path " << menuHost.string()
               << " has characters a menu entry cannot carry\n";
        return;
    }
    try {
        // The first exception ends the whole install, and files already written stay in place.
        for (const MenuCommand& command : kCommands) {
            WriteFileAtomically(DolphinFile(places, command.name),
                                DolphinServiceMenu(command.name, menuHost));
            // Plasma runs only service menus that are executable.
            fs::permissions(DolphinFile(places, command.name),
                            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add);
            WriteFileAtomically(NemoFile(places, command.name), NemoAction(command.name, menuHost));
            WriteFileAtomically(CajaFile(places, command.name), CajaAction(command.name, menuHost));
        }
        const fs::path uca = ThunarFile(places);
        // uca.xml is read and rewritten in one step here, keeping the user's own actions.
        WriteFileAtomically(uca, WithThunarActions(ReadText(uca), menuHost));
        report << "  menus    Dolphin, Nemo, Caja and Thunar entries run " << menuHost.string()
               << "\n";
    } catch (const std::exception& e) {
        report << "  menus    not installed: " << e.what() << "\n";
    }
}

// Files are removed by name without checking their content, unlike the handlers. Thunar actions
// are removed by their ID prefix.
void RemoveFileManagerMenus(const MenuPlaces& places, std::ostream& report) {
    std::error_code ec;
    bool removed = false;
    for (const MenuCommand& command : kCommands) {
        for (const fs::path& file :
             {DolphinFile(places, command.name), NemoFile(places, command.name),
              CajaFile(places, command.name)}) {
            // fs::remove comes first in the expression so the short-circuit never skips it once
            // removed is true. Absent files just return false.
            removed = fs::remove(file, ec) || removed;
        }
    }
    const fs::path uca = ThunarFile(places);
    if (fs::exists(uca, ec)) {
        const std::string text = ReadText(uca);
        const std::string without = WithoutThunarActions(text);
        // uca.xml is written only when it actually held our actions.
        if (without != text) {
            try {
                WriteFileAtomically(uca, without);
                removed = true;
            } catch (const std::exception& e) {
                report << "  menus    " << uca.string() << " kept our actions: " << e.what()
                       << "\n";
            }
        }
    }
    // Nothing is reported when nothing was found.
    if (removed) report << "  removed  the file managers' menu entries\n";
}

}  // namespace tarvos::setup
