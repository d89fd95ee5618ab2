#pragma once
// The calling account's master key in its own key store.

#include <string_view>

namespace tarvos::bulkcipher {

bool HasMasterKey();

// Stores the master key of a password (ANSI) and makes the random file key when there is none.
void CreateMasterKey(std::string_view newPassword);

// Throws BulkError(BC_E_NO_MASTER_KEY) without a master key and BulkError(BC_E_NOT_MATCHED) when
// current is not the master password; nothing changes then.
void ChangeMasterKey(std::string_view currentPassword, std::string_view newPassword);

}  // namespace tarvos::bulkcipher
