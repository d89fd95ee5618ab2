#include "gadget_entry.h"

#include <exception>
#include <system_error>

#include "file_handlers.h"
#include "platform/com/hresult.h"
#include "platform/module.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
namespace com = platform::com;

constexpr char kHost[] = "tarvos-gadget";
constexpr char kControl[] = "DeskGadget.dll";

fs::path EntryPath(const fs::path& dataHome) {
    return dataHome / "applications" / (std::string(kHost) + ".desktop");
}

// Calls DllRegisterServer or DllUnregisterServer of the product's control.
void CallControl(const fs::path& productFolder, const char* entry, std::ostream& report) {
    const fs::path library = productFolder / kControl;
    if (!fs::is_regular_file(library)) {
        report << "  gadget   no " << kControl << " in the product\n";
        return;
    }
    const platform::Module module = platform::Module::Load(library);
    auto* call = module ? module.EntryAs<com::HRESULT()>(entry) : nullptr;
    const com::HRESULT hr = call != nullptr ? call() : com::E_FAIL;
    report << "  gadget   " << entry << (com::Succeeded(hr) ? " done" : " failed") << "\n";
}

}  // namespace

std::string GadgetDesktopEntry(const fs::path& host, const fs::path& machineRoot) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvos Gadget\n"
           "Comment=The Coffer's state and commands, and a place to drop files to encrypt\n"
           "Exec=env \"TARVOS_ROOT=" +
           machineRoot.string() + "\" \"" + host.string() +
           "\"\n"
           "Categories=Utility;\n"
           "Terminal=false\n";
}

void InstallGadget(const fs::path& productFolder, const fs::path& machineRoot,
                   const fs::path& dataHome, std::ostream& report) {
    const fs::path host = productFolder / kHost;
    if (!fs::is_regular_file(host)) {
        report << "  gadget   none: the product has no " << kHost << "\n";
        return;
    }
    CallControl(productFolder, "DllRegisterServer", report);
    if (!IsPlainPath(host) || !IsPlainPath(machineRoot)) {
        report << "  gadget   no desktop entry: the path " << host.string()
               << " has characters an entry cannot carry\n";
        return;
    }
    try {
        WriteFileAtomically(EntryPath(dataHome), GadgetDesktopEntry(host, machineRoot));
        report << "  gadget   desktop entry " << EntryPath(dataHome).string() << "\n";
    } catch (const std::exception& e) {
        report << "  gadget   no desktop entry: " << e.what() << "\n";
    }
}

void RemoveGadget(const fs::path& productFolder, const fs::path& machineRoot,
                  const fs::path& dataHome, std::ostream& report) {
    if (fs::is_regular_file(productFolder / kControl))
        CallControl(productFolder, "DllUnregisterServer", report);
    const fs::path entry = EntryPath(dataHome);
    std::error_code ec;
    if (fs::exists(entry, ec) &&
        ReadText(entry) == GadgetDesktopEntry(productFolder / kHost, machineRoot)) {
        fs::remove(entry, ec);
        report << "  removed  gadget desktop entry " << entry.string() << "\n";
    }
}

}  // namespace tarvos::setup
