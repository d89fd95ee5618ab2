/*
 * Implements the lazy binding: the module is loaded from this library's own folder at the first
 * Entry call. A failed load keeps its error so no later call tries again, and every name looked
 * up, found or not, is cached in entries_. A copy keeps only the name, and assignment also drops
 * the loaded module, so either one loads afresh.
 */
#include "fplink/vendor_api_binding.h"

#include <filesystem>

#include "platform/last_error.h"

namespace tarvos::fplink {
namespace {

// The folder FpLink.dll was loaded from: the product folder, where the vendor libraries are
// installed beside it.
std::filesystem::path LibraryFolder() {
    return platform::ModuleFolder(&LibraryFolder).value_or(std::filesystem::path());
}

}  // namespace

VendorApiBinding::VendorApiBinding(std::string libraryName) : name_(std::move(libraryName)) {}

VendorApiBinding::~VendorApiBinding() = default;

// Only the name is copied: module, error and cache start empty, so the copy loads the library
// itself on its first use.
VendorApiBinding::VendorApiBinding(const VendorApiBinding& other) : name_(other.name_) {}

VendorApiBinding& VendorApiBinding::operator=(const VendorApiBinding& other) {
    if (this != &other) {
        Unload();
        name_ = other.name_;
        // Clearing the error lets the assigned binding try loading again.
        loadError_ = 0;
        entries_.clear();
    }
    return *this;
}

void VendorApiBinding::Unload() {
    module_ = platform::Module();
}

void* VendorApiBinding::Entry(const char* entryName) {
    // A cached missing entry returns null at once, so a name is never looked up twice.
    for (EntrySlot& slot : entries_) {
        if (slot.name == entryName) return slot.state == State::kPresent ? slot.address : nullptr;
    }
    // Only one load is attempted: a failure leaves loadError_ nonzero, and a system error of 0
    // becomes kUnknownLoadError so the block still holds.
    if (!module_ && loadError_ == 0) {
        module_ = platform::Module::Load(LibraryFolder() / (name_ + ".dll"));
        if (!module_) {
            const uint32_t error = platform::LastError();
            loadError_ = error != 0 ? error : kUnknownLoadError;
        }
    }
    EntrySlot slot;
    slot.name = entryName;
    // After a failed load the address stays null and the name is cached as missing.
    if (module_) slot.address = module_.Entry(entryName);
    slot.state = slot.address != nullptr ? State::kPresent : State::kMissing;
    entries_.push_back(slot);
    return slot.address;
}

}  // namespace tarvos::fplink
