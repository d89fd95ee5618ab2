// The stored Windows password: row 1 of table WinPassword in the account's product database,
// column Pswd, holding the password sealed to the account (never the password itself).

#include "accounts/password_seal.h"
#include "platform/text.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"

namespace {

// IsExist checks for this table before any read or write; kCreateTable makes it with SerialNo as
// the primary key and an untyped Pswd column.
constexpr std::u16string_view kTable = u"WinPassword";
constexpr std::u16string_view kCreateTable =
    u"create table WinPassword (SerialNo integer primary key, Pswd)";

}  // namespace

// Gives empty when the table, row 1 or its text is missing; otherwise it unseals the text and
// converts it, wiping the UTF-8 plain copy before returning.
std::u16string ProductUtility::ReadWindowsPassword() {
    DBUtility db;
    if (!db.IsExist(kTable)) return {};
    std::u16string sealed;
    try {
        sealed = db.Execute_string(u"select Pswd from WinPassword where SerialNo = ?", {1});
    } catch (const ExceptionUtility& e) {
        // Only FirstText's no-row failure is matched by its text, and it means no stored password;
        // any other database failure is raised again.
        if (std::string_view(e.what()) == "nothing to read") return {};
        throw;
    }
    if (sealed.empty()) return {};
    std::string plain = produtil::UnsealForAccount(tarvos::platform::WideToUtf8(sealed));
    std::u16string password = tarvos::platform::Utf8ToWide(plain);
    produtil::Wipe(plain);
    return password;
}

void ProductUtility::WriteWindowsPassword(std::u16string_view password) {
    std::string plain = tarvos::platform::WideToUtf8(password);
    std::string sealed;
    try {
        // The plain UTF-8 copy is wiped both when sealing succeeds and when it raises.
        sealed = produtil::SealForAccount(plain);
    } catch (...) {
        produtil::Wipe(plain);
        throw;
    }
    produtil::Wipe(plain);
    DBUtility db;
    // The create, delete and insert share one transaction, so a commit leaves the table with
    // exactly one row, number 1.
    db.InTransaction([&] {
        if (!db.IsExist(kTable)) db.Execute(kCreateTable);
        db.Execute(u"delete from WinPassword");
        db.Execute(u"insert into WinPassword (SerialNo, Pswd) values (1, ?)",
                   {tarvos::platform::Utf8ToWide(sealed)});
    });
}
