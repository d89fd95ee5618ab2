/*
 * Keeps the console's last open group as a one-character tag in the "ApConfig" table of the
 * product database. ReadRememberedGroup parses the stored tag as decimal digits and falls back to
 * 1. StoreRememberedGroup writes the tag inside one transaction: it creates the table if needed,
 * then updates the row or inserts it. Both functions catch ExceptionUtility, so a database failure
 * never reaches the caller.
 */
#include "remembered_group.h"

#include <string>

#include "console_config.h"
#include "produtil/db_utility.h"

namespace tarvos::mgrconsole {
namespace {

constexpr char16_t kTable[] = u"ApConfig";
constexpr char16_t kName[] = u"VX_Console";

}  // namespace

int ReadRememberedGroup() {
    try {
        DBUtility database;
        // With no table, nothing was ever stored. Reading never creates the table.
        if (!database.IsExist(kTable)) return 1;
        const std::u16string tag =
            database.Execute_string(u"select ApTag from ApConfig where ApName = ?;", {kName});
        int group = 0;
        for (const char16_t c : tag) {
            if (c < u'0' || c > u'9' || group > kGroupSlots) return 1;
            group = group * 10 + (c - u'0');
        }
        return group >= 1 && group <= kGroupSlots ? group : 1;
    } catch (const ExceptionUtility&) {
        return 1;
    }
}

void StoreRememberedGroup(int group) {
    // A group past the slot count leaves the stored value untouched, while 0 or a negative number
    // is stored as 1.
    if (group > kGroupSlots) return;
    if (group < 1) group = 1;
    try {
        DBUtility database;
        // Creating the table, counting the row and writing it form one unit.
        database.InTransaction([&] {
            if (!database.IsExist(kTable)) {
                database.Execute(u"create table ApConfig (ApName, ApTag);");
            }
            // This is one digit, for example 3 becomes "3", because group is now between 1 and
            // kGroupSlots.
            const std::u16string tag = std::u16string(1, char16_t(u'0' + group));
            // count(*) comes back as text, so a row exists whenever it is anything but "0".
            const bool present =
                database.Execute_string(u"select count(*) from ApConfig where ApName = ?;",
                                        {kName}) != u"0";
            if (present) {
                database.Execute(u"update ApConfig set ApTag = ? where ApName = ?;", {tag, kName});
            } else {
                database.Execute(u"insert into ApConfig (ApName, ApTag) values (?, ?);",
                                 {kName, tag});
            }
        });
    } catch (const ExceptionUtility&) {
    }
}

}  // namespace tarvos::mgrconsole
