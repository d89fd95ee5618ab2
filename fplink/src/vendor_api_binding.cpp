#include "fplink/vendor_api_binding.h"

#include <dlfcn.h>

#include <cerrno>
#include <filesystem>

#include "library_folder.h"

namespace tarvos::fplink {

VendorApiBinding::VendorApiBinding(std::string libraryName) : name_(std::move(libraryName)) {}

VendorApiBinding::~VendorApiBinding() {
    Unload();
}

VendorApiBinding::VendorApiBinding(const VendorApiBinding& other) : name_(other.name_) {}

VendorApiBinding& VendorApiBinding::operator=(const VendorApiBinding& other) {
    if (this != &other) {
        Unload();
        name_ = other.name_;
        loadError_ = 0;
        entries_.clear();
    }
    return *this;
}

void VendorApiBinding::Unload() {
    if (module_ != nullptr && ownsModule_) ::dlclose(module_);
    module_ = nullptr;
    ownsModule_ = false;
}

void* VendorApiBinding::Entry(const char* entryName) {
    for (EntrySlot& slot : entries_) {
        if (slot.name == entryName) return slot.state == State::kPresent ? slot.address : nullptr;
    }
    if (module_ == nullptr && loadError_ == 0) {
        const std::filesystem::path file = LibraryFolder() / (name_ + ".dll");
        errno = 0;
        module_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) {
            loadError_ = errno != 0 ? uint32_t(errno) : kUnknownLoadError;
        } else {
            ownsModule_ = true;
        }
    }
    EntrySlot slot;
    slot.name = entryName;
    if (module_ != nullptr) slot.address = ::dlsym(module_, entryName);
    slot.state = slot.address != nullptr ? State::kPresent : State::kMissing;
    entries_.push_back(slot);
    return slot.address;
}

}  // namespace tarvos::fplink
