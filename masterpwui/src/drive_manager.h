#pragma once
// DriveMgr.dll of the product folder, loaded at run time for the Coffer's part of a password
// change: its status, closing it and changing its password.

#include <cstdint>

#include "drivemgr/drivemgr.h"
#include "platform/module.h"

namespace tarvos::masterpwui {

class DriveManager {
public:
    // Loads the library; empty (operator bool false) when it or GetCofferStatus is missing.
    static DriveManager Load();

    explicit operator bool() const { return getStatus_ != nullptr; }

    int32_t Status() const { return getStatus_(); }
    // Whether the open Coffer can be closed without asking (false without the export).
    bool Closable() const { return checkable_ != nullptr && checkable_(0) != 0; }
    // True when it closed (1).
    bool Close() const { return close_ != nullptr && close_() == DM_CLOSE_DONE; }
    // CofferChangePassword's result; DM_FAILED without the export.
    int32_t ChangePassword(const char16_t* user, const char16_t* current,
                           const char16_t* next) const;
    // Whether the calling account has a Coffer (CofferProperties fills the record).
    bool HasCoffer() const;

private:
    platform::Module module_;
    decltype(&::GetCofferStatus) getStatus_ = nullptr;
    decltype(&::CofferCheckable) checkable_ = nullptr;
    decltype(&::CofferClose) close_ = nullptr;
    decltype(&::CofferChangePassword) changePassword_ = nullptr;
    decltype(&::CofferProperties) properties_ = nullptr;
};

}  // namespace tarvos::masterpwui
