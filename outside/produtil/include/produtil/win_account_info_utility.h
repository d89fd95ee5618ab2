#pragma once
// The machine's accounts (root and every interactive user) as the object saw them when made.

#include <cstddef>
#include <string>
#include <vector>

#include "produtil/export.h"

class PRODUTIL_API WinAccountInfoUtility {
public:
    struct AccountEntry {
        std::u16string name;
        std::u16string sid;
    };

    // Raises ExceptionUtility when the accounts cannot be listed.
    WinAccountInfoUtility();

    size_t GetAccountCount() const { return accounts_.size(); }
    // The SID or name at an index; empty past the end of the list.
    std::u16string GetAccountSID(size_t index) const;
    std::u16string GetAccountName(size_t index) const;
    const std::vector<AccountEntry>& Accounts() const { return accounts_; }

    // The SID of the calling account, e.g. "S-1-5-21-...-1000".
    static std::u16string GetCurrentAccountSID();

private:
    std::vector<AccountEntry> accounts_;
};
