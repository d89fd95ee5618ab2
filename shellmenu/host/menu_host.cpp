#include "menu_host.h"

#include <optional>

#include "identity.h"
#include "platform/com/class_context.h"
#include "platform/com/initialize.h"
#include "platform/com/inproc_server.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "platform/shell_extension.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::shellmenu {
namespace {

namespace com = platform::com;

// Command ids handed to QueryContextMenu; an entry's offset is its id minus kFirstCommand, so the
// first command has offset 0, the form InvokeCommand takes.
constexpr uint32_t kFirstCommand = 1;
constexpr uint32_t kLastCommand = 0x7FFF;

// role is the item data the menu attached to the item; offset is relative to kFirstCommand.
struct Entry {
    uintptr_t role = 0;
    uint32_t offset = 0;
    std::u16string text;
    platform::BitmapHandle bitmap;
};

// Item data other than the three known roles gives nullptr, and list skips such entries.
const char* RoleName(uintptr_t role) {
    switch (role) {
        case kEntryEncrypt:
            return "encrypt";
        case kEntryDecrypt:
            return "decrypt";
        case kEntryMove:
            return "move";
        default:
            return nullptr;
    }
}

// Any name other than the three gives nullopt, which RunMenuHost treats as a usage error.
std::optional<uintptr_t> RoleOf(const std::string& name) {
    for (const uintptr_t role : {kEntryEncrypt, kEntryDecrypt, kEntryMove}) {
        if (name == RoleName(role)) return role;
    }
    return std::nullopt;
}

// -1 marks a character that is not a hex digit, so a malformed escape is copied as it stands.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A host path, or a file:// URI's path with its escapes decoded.
std::optional<std::string> HostPathOf(const std::string& argument) {
    constexpr std::string_view kScheme = "file://";
    if (!argument.starts_with(kScheme)) return argument;
    std::string path = argument.substr(kScheme.size());
    if (!path.starts_with('/')) {
        // "file://localhost/..." names this machine; another host is none of ours.
        if (!path.starts_with("localhost/")) return std::nullopt;
        path.erase(0, 9);
    }
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        // Decodes only when two hex digits follow: "a%20b" becomes "a b", while "%zz" or a "%" too
        // near the end is copied unchanged.
        if (path[i] == '%' && i + 2 < path.size() + 0 && HexValue(path[i + 1]) >= 0 &&
            HexValue(path[i + 2]) >= 0) {
            decoded.push_back(char(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2])));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

// The class object: the registered class, else the ShellMenu.dll beside this program.
com::HRESULT CreateMenuObject(com::ComPtr<platform::IShellExtInit>& object) {
    com::HRESULT hr = com::CoCreateInstance(kClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                            platform::IID_IShellExtInit, object.put());
    // Only an unregistered class or a missing DLL leads to the fallback; success and every other
    // error are returned as they are.
    if (hr != com::REGDB_E_CLASSNOTREG && hr != com::CO_E_DLLNOTFOUND) return hr;
    // The address of a static in this module lets ModuleFolder find the program's own folder.
    static const int anchor = 0;
    const auto folder = platform::ModuleFolder(&anchor);
    if (!folder) return hr;
    platform::Module library = platform::Module::Load(*folder / "ShellMenu.dll");
    if (!library) return hr;
    auto* entry = library.EntryAs<com::DllGetClassObjectFunction>("DllGetClassObject");
    if (entry == nullptr) return hr;
    // The library stays loaded because the object made from it must outlive the Module handle.
    std::move(library).KeepLoaded();
    com::ComPtr<com::IClassFactory> factory;
    hr = entry(kClsid, com::IID_IClassFactory, factory.put());
    if (com::Failed(hr)) return hr;
    // If any step of the fallback finds nothing, the original error from CoCreateInstance is
    // returned.
    return factory->CreateInstance(nullptr, platform::IID_IShellExtInit, object.put());
}

class MenuSession {
public:
    // Throws std::runtime_error with the reason when the object cannot be made.
    explicit MenuSession(const std::vector<std::u16string>& selection) {
        if (com::Failed(com::CoInitializeEx(nullptr, 0))) {
            throw std::runtime_error("COM cannot be initialized");
        }
        // Set only after a successful CoInitializeEx, so that the destructor calls CoUninitialize
        // only in that case.
        initialized_ = true;
        com::ComPtr<platform::IShellExtInit> init;
        if (com::Failed(CreateMenuObject(init))) {
            throw std::runtime_error("ShellMenu.dll is neither registered nor installed here");
        }
        const auto data = platform::MakeFileDropDataObject(selection);
        // A path too long for the menu is left out of the selection, as in Explorer.
        init->Initialize(nullptr, data.get(), nullptr);
        if (com::Failed(init.As(platform::IID_IContextMenu, object_))) {
            throw std::runtime_error("ShellMenu.dll offers no context menu");
        }
        menu_ = platform::CreatePopupMenu();
        // For QueryContextMenu the HRESULT carries how many ids were used; a failure or zero
        // leaves top_ null and entries_ empty, so list prints nothing and offers returns 1.
        const com::HRESULT count = object_->QueryContextMenu(menu_.get(), 0, kFirstCommand,
                                                             kLastCommand, platform::CMF_NORMAL);
        if (com::Failed(count) || count == 0) return;
        // Every top-level item with a submenu is visited: top_ ends at the last one, and entries_
        // collects the items of all of them.
        for (size_t i = 0; i < menu_->ItemCount(); ++i) {
            const platform::MenuItem& item = menu_->ItemAt(i);
            if (!item.submenu) continue;
            top_ = &item;
            for (size_t j = 0; j < item.submenu->ItemCount(); ++j) {
                const platform::MenuItem& entry = item.submenu->ItemAt(j);
                entries_.push_back(
                    {entry.itemData, entry.id - kFirstCommand, entry.text, entry.bitmap});
            }
        }
    }
    ~MenuSession() {
        // The object is released before CoUninitialize, since COM objects must go before COM is
        // torn down.
        object_.Reset();
        if (initialized_) com::CoUninitialize();
    }
    MenuSession(const MenuSession&) = delete;
    MenuSession& operator=(const MenuSession&) = delete;

    const platform::MenuItem* top() const { return top_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // Gives the first entry with that role, or nullptr.
    const Entry* Find(uintptr_t role) const {
        for (const Entry& entry : entries_) {
            if (entry.role == role) return &entry;
        }
        return nullptr;
    }
    com::HRESULT Run(const Entry& entry) {
        platform::InvokeCommandInfo info;
        // The verb is the entry's offset as an integer resource and not as a text verb.
        info.verb = platform::MakeIntResourceVerb(uint16_t(entry.offset));
        return object_->InvokeCommand(&info);
    }

private:
    bool initialized_ = false;
    com::ComPtr<platform::IContextMenu> object_;
    std::unique_ptr<platform::Menu> menu_;
    const platform::MenuItem* top_ = nullptr;
    std::vector<Entry> entries_;
};

// An item without a bitmap leaves its field empty.
std::string BitmapText(const platform::BitmapHandle& bitmap) {
    return bitmap ? bitmap->file.string() : std::string();
}

// Tabs and line ends would break the line format; a text never needs them.
std::string Field(const std::u16string& text) {
    std::string utf8 = platform::WideToUtf8(text);
    for (char& c : utf8) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return utf8;
}

void PrintUsage(std::ostream& err) {
    err << "usage: tarvos-menu list PATH...\n"
           "       tarvos-menu offers encrypt|decrypt|move PATH...\n"
           "       tarvos-menu run encrypt|decrypt|move PATH...\n";
}

}  // namespace

// Exit codes: 0 for success, 1 when offers finds nothing or the command fails, 2 for usage or
// setup errors, 3 when run asks for an entry that is not offered.
int RunMenuHost(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        PrintUsage(err);
        return 2;
    }
    const std::string& action = arguments[0];
    size_t first = 1;
    std::optional<uintptr_t> role;
    // offers and run need a known role name as the second argument; the paths follow it.
    if (action == "offers" || action == "run") {
        if (arguments.size() < 2 || !(role = RoleOf(arguments[1]))) {
            PrintUsage(err);
            return 2;
        }
        first = 2;
    } else if (action != "list") {
        PrintUsage(err);
        return 2;
    }
    // One "--" before the paths is skipped; at least one path must remain after it.
    if (first < arguments.size() && arguments[first] == "--") ++first;
    if (first >= arguments.size()) {
        PrintUsage(err);
        return 2;
    }
    std::vector<std::u16string> selection;
    for (size_t i = first; i < arguments.size(); ++i) {
        // A file URI of another host stops with 2 before COM is touched.
        const auto host = HostPathOf(arguments[i]);
        if (!host) {
            err << "tarvos-menu: not a file of this machine: " << arguments[i] << "\n";
            return 2;
        }
        try {
            // A relative path is resolved against the current directory first; if ToWindowsPath
            // throws, the exit code is 2.
            selection.push_back(platform::ToWindowsPath(std::filesystem::absolute(*host)));
        } catch (const std::exception&) {
            err << "tarvos-menu: no Windows path for " << *host << "\n";
            return 2;
        }
    }
    try {
        MenuSession session(selection);
        if (action == "list") {
            // Without a submenu, list prints nothing and still exits 0.
            if (const platform::MenuItem* top = session.top()) {
                out << "menu\t" << Field(top->text) << "\t" << BitmapText(top->bitmap) << "\n";
                for (const Entry& entry : session.entries()) {
                    const char* name = RoleName(entry.role);
                    if (name == nullptr) continue;
                    out << "entry\t" << name << "\t" << Field(entry.text) << "\t"
                        << BitmapText(entry.bitmap) << "\n";
                }
            }
            return 0;
        }
        const Entry* entry = session.Find(*role);
        // offers prints nothing and answers only through its exit code.
        if (action == "offers") return entry != nullptr ? 0 : 1;
        if (entry == nullptr) {
            err << "tarvos-menu: the menu does not offer " << arguments[1]
                << " for this selection\n";
            return 3;
        }
        // Only S_OK counts as success; any other result, even another success code, gives 1.
        return session.Run(*entry) == com::S_OK ? 0 : 1;
    } catch (const std::exception& e) {
        err << "tarvos-menu: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace tarvos::shellmenu
