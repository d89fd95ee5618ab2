// The master password's homes in the product: the stored password (sealed by ProdUtil) and hint
// in the account's product database, BulkCipher's master key, and the Coffer through DriveMgr.

#include <optional>
#include <stdexcept>
#include <string>

#include "bulkcipher/bulkcipher.h"
#include "drive_manager.h"
#include "master_password.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"

namespace tarvos::masterpwui {
namespace {

// Used as the table name in the IsExist checks.
constexpr char16_t kHintTable[] = u"DefPswdHint";

using AnsiSecret = platform::SecretText<char>;

AnsiSecret Ansi(std::u16string_view text) {
    // BulkCipher's calls take ANSI text, which is held in a SecretText.
    return AnsiSecret(platform::WideToAnsi(text));
}

void Check(int32_t status, const char* what) {
    // Turns any BulkCipher status other than BC_OK into the exception that PasswordHomes requires,
    // naming the call and its status.
    if (status != BC_OK) {
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
    }
}

class ProductHomes final : public PasswordHomes {
public:
    Secret StoredPassword() override { return Secret(ProductUtility::ReadWindowsPassword()); }

    std::u16string StoredHint() override {
        DBUtility db;
        // Without the table, the hint is empty.
        if (!db.IsExist(kHintTable)) return {};
        try {
            return db.Execute_string(u"select PswdHint from DefPswdHint where SerialNo = ?;", {1});
        } catch (const ExceptionUtility&) {
            return {};  // the table has no row
        }
    }

    void StorePassword(std::u16string_view password) override {
        ProductUtility::WriteWindowsPassword(password);
    }

    void StoreHint(std::u16string_view hint) override {
        DBUtility db;
        // Whether the table is new or emptied first, it ends with a single row, SerialNo 1, which
        // is the row StoredHint reads.
        db.InTransaction([&] {
            if (!db.IsExist(kHintTable)) {
                db.Execute(u"create table DefPswdHint( SerialNo integer primary key, PswdHint);");
            } else {
                db.Execute(u"delete from DefPswdHint;");
            }
            db.Execute(u"insert into DefPswdHint (SerialNo, PswdHint) values (1, ?);", {hint});
        });
    }

    void CreateMasterKey(std::u16string_view password) override {
        Check(BC_CreateMarsterAndRandomKey(Ansi(password).c_str()), "BC_CreateMarsterAndRandomKey");
    }

    void ChangeMasterKey(std::u16string_view current, std::u16string_view next) override {
        int32_t exists = 0;
        Check(BC_IsDefaultKeyExist(&exists), "BC_IsDefaultKeyExist");
        // With no default key, the change becomes a creation from the new password, and the
        // current password is not checked.
        if (exists == 0) {
            CreateMasterKey(next);
            return;
        }
        Check(BC_ChangeMarsterKey(Ansi(current).c_str(), Ansi(next).c_str()),
              "BC_ChangeMarsterKey");
    }

    bool ChangeCofferPassword(std::u16string_view current, std::u16string_view next) override {
        // Loaded on the first call and kept, so the roll-back's reverse call reuses the same
        // library.
        if (!drive_) drive_ = DriveManager::Load();
        // A missing library throws instead of answering false, so the change fails rather than
        // pass as an account without a Coffer.
        if (!*drive_) throw std::runtime_error("DriveMgr.dll is missing");
        const std::u16string user = platform::CurrentAccount().name;
        const Secret from(current);
        const Secret to(next);
        const int32_t result = drive_->ChangePassword(user.c_str(), from.c_str(), to.c_str());
        if (result == DM_OK) return true;
        // A failure of an account without a Coffer is no failure: there is nothing to re-key.
        if (!drive_->HasCoffer()) return false;
        throw std::runtime_error("CofferChangePassword failed with " + std::to_string(result));
    }

private:
    std::optional<DriveManager> drive_;  // loaded for the first Coffer step
};

}  // namespace

std::unique_ptr<PasswordHomes> ProductPasswordHomes() {
    return std::make_unique<ProductHomes>();
}

}  // namespace tarvos::masterpwui
