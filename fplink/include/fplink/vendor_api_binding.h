#pragma once
// One use of a vendor library, loaded by name at the first lookup of an entry: a failed load is
// recorded and never tried again; each entry is looked up once and remembered.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/module.h"

namespace tarvos::fplink {

class VendorApiBinding {
public:
    // The load error when the system reported none.
    static constexpr uint32_t kUnknownLoadError = 0x20000000;

    // "SensorBankApi" or "SensorCryptApi": the file "<name>.dll" of the product folder.
    explicit VendorApiBinding(std::string libraryName);
    ~VendorApiBinding();
    // A copy has the same name and loads the library again itself when first used.
    VendorApiBinding(const VendorApiBinding& other);
    VendorApiBinding& operator=(const VendorApiBinding& other);

    const std::string& Name() const { return name_; }
    uint32_t LoadError() const { return loadError_; }
    // The entry's address, or null when the library or the entry is missing.
    void* Entry(const char* entryName);
    bool Has(const char* entryName) { return Entry(entryName) != nullptr; }

    // Calls the entry with the arguments; -1 without calling when it is missing.
    template <typename Function, typename... Arguments>
    int32_t Call(const char* entryName, Arguments... arguments) {
        void* address = Entry(entryName);
        if (address == nullptr) return -1;
        return reinterpret_cast<Function*>(address)(arguments...);
    }

private:
    enum class State { kNotLookedUp = 0, kMissing = 1, kPresent = 2 };
    struct EntrySlot {
        std::string name;
        State state = State::kNotLookedUp;
        void* address = nullptr;
    };
    void Unload();

    std::string name_;
    platform::Module module_;
    uint32_t loadError_ = 0;
    std::vector<EntrySlot> entries_;
};

}  // namespace tarvos::fplink
