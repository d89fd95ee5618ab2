/*
 * Registers or unregisters the desktop gadget. Install first checks that the host program is in
 * the product folder, then calls the control library's self-registration entry, then writes the
 * host's application-menu entry. Removal unregisters the control only when the library is present.
 * It then drops the menu entry, but only when the entry's text matches this host and machine root.
 */
#include "gadget_entry.h"

#include "file_handlers.h"
#include "menu_launcher.h"
#include "platform/com/hresult.h"
#include "platform/module.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
namespace com = platform::com;

constexpr char kHost[] = "tarvos-gadget";
constexpr char kControl[] = "DeskGadget.dll";

// Calls DllRegisterServer or DllUnregisterServer of the product's control.
void CallControl(const fs::path& productFolder, const char* entry, std::ostream& report) {
    const fs::path library = productFolder / kControl;
    if (!fs::is_regular_file(library)) {
        report << "  gadget   no " << kControl << " in the product\n";
        return;
    }
    const platform::Module module = platform::Module::Load(library);
    // EntryAs is only asked when the module loaded. A module that failed to load and one without
    // the entry both leave call null, which becomes E_FAIL below, so the report says failed
    // instead of calling through null.
    auto* call = module ? module.EntryAs<com::HRESULT()>(entry) : nullptr;
    const com::HRESULT hr = call != nullptr ? call() : com::E_FAIL;
    report << "  gadget   " << entry << (com::Succeeded(hr) ? " done" : " failed") << "\n";
}

}  // namespace

void InstallGadget(const fs::path& productFolder, const fs::path& machineRoot,
                   const fs::path& dataHome, std::ostream& report) {
    const fs::path host = productFolder / kHost;
    if (!fs::is_regular_file(host)) {
        report << "  gadget   none: the product has no " << kHost << "\n";
        return;
    }
    // A missing control library only adds a report line, because CallControl returns early; the
    // menu entry is still written.
    CallControl(productFolder, "DllRegisterServer", report);
    // Only dataHome is given, since the launcher goes under <data>/applications; the other member
    // is left value-initialised.
    InstallMenuLauncher(kGadgetLauncher, host, machineRoot, HandlerPlaces{dataHome, {}}, report);
}

void RemoveGadget(const fs::path& productFolder, const fs::path& machineRoot,
                  const fs::path& dataHome, std::ostream& report) {
    // This must run while the product folder still holds the library; without it, unregistering is
    // skipped and only the menu entry is handled.
    if (fs::is_regular_file(productFolder / kControl))
        CallControl(productFolder, "DllUnregisterServer", report);
    RemoveMenuLauncher(kGadgetLauncher, productFolder / kHost, machineRoot,
                       HandlerPlaces{dataHome, {}}, report);
}

}  // namespace tarvos::setup
