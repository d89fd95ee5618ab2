/*
 * Builds and runs SQL against tblSecurityDisk through DBUtility, with column names taken only from
 * a fixed list. Update and Delete share Chosen, which turns the column bit mask into name and
 * value pairs. Insert creates the table on first use, while the other methods treat a missing
 * table as nothing to do. Database errors arrive as ExceptionUtility and become a false or empty
 * result.
 */
#include "security_db_delegate.h"

#include <array>
#include <utility>
#include <vector>

#include "drive_log.h"
#include "produtil/db_utility.h"

namespace tarvos::drivemgr {
namespace {

constexpr size_t kMaxValue = 260;
constexpr std::u16string_view kTable = u"tblSecurityDisk";

std::u16string Limited(std::u16string_view text) {
    // Cuts the text at 260 UTF-16 code units; shorter text is kept whole.
    return std::u16string(text.substr(0, kMaxValue));
}

// The chosen columns in their fixed order, each with its value.
std::vector<std::pair<std::u16string_view, const std::u16string*>> Chosen(
    uint32_t columns, const SecurityDiskValues& values) {
    const std::array<std::pair<std::u16string_view, const std::u16string*>, 9> all = {{
        {u"User", &values.user},
        {u"Pswd", &values.pswd},
        {u"ImgPath", &values.imgPath},
        {u"Status", &values.status},
        {u"Capacity", &values.capacity},
        {u"UsedSpace", &values.usedSpace},
        {u"DriveLetter", &values.driveLetter},
        {u"SN", &values.sn},
        {u"AccessDate", &values.accessDate},
    }};
    std::vector<std::pair<std::u16string_view, const std::u16string*>> chosen;
    for (size_t i = 0; i < all.size(); ++i) {
        // Bit i picks entry i, matching the SecurityDiskColumn values, so kColImgPath | kColStatus
        // (0xC) yields ImgPath and then Status; bits above 8 are ignored.
        if (columns & (1u << i)) chosen.push_back(all[i]);
    }
    return chosen;
}

}  // namespace

bool CSecurityDBDelegate::Insert(std::u16string_view imagePath, std::u16string_view user) {
    try {
        DBUtility db;
        if (!db.IsExist(kTable)) {
            // Only ImgPath and User are filled at insert; the other columns, including Timeout and
            // EX1 to EX5, which Chosen never names, are left unset.
            db.Execute(
                u"create table tblSecurityDisk (SerialNo integer primary key, User, Pswd, Status, "
                u"ImgPath, Capacity, UsedSpace, DriveLetter, SN, AccessDate, Timeout, EX1, EX2, "
                u"EX3, EX4, EX5);");
        }
        db.Execute(u"insert into tblSecurityDisk(ImgPath, User) values (?, ?);",
                   {Limited(imagePath), Limited(user)});
        return true;
    } catch (const ExceptionUtility& e) {
        LogLine(std::string("CSecurityDBDelegate::Insert failed: ") + e.what());
        return false;
    }
}

bool CSecurityDBDelegate::Update(uint32_t columns, const SecurityDiskValues& values,
                                 std::u16string_view user) {
    const auto chosen = Chosen(columns, values);
    // An empty mask succeeds without opening the database.
    if (chosen.empty()) return true;
    try {
        DBUtility db;
        if (!db.IsExist(kTable)) return true;
        std::u16string statement = u"update tblSecurityDisk set ";
        std::vector<DBValue> parameters;
        for (size_t i = 0; i < chosen.size(); ++i) {
            if (i != 0) statement += u" , ";
            // With ImgPath and Status chosen, the statement reads "update tblSecurityDisk set
            // ImgPath = ? , Status = ? where User = ?;" with the user bound last, so every row
            // with that user is set.
            statement += std::u16string(chosen[i].first) + u" = ?";
            parameters.emplace_back(Limited(*chosen[i].second));
        }
        statement += u" where User = ?;";
        parameters.emplace_back(Limited(user));
        db.Execute(statement, parameters);
        return true;
    } catch (const ExceptionUtility& e) {
        LogLine(std::string("CSecurityDBDelegate::Update failed: ") + e.what());
        return false;
    }
}

bool CSecurityDBDelegate::Delete(uint32_t columns, const SecurityDiskValues& values) {
    const auto chosen = Chosen(columns, values);
    if (chosen.empty()) return false;  // never every row at once
    try {
        DBUtility db;
        // A missing table counts as success, unlike an empty mask.
        if (!db.IsExist(kTable)) return true;
        std::u16string statement = u"delete from tblSecurityDisk where ";
        std::vector<DBValue> parameters;
        for (size_t i = 0; i < chosen.size(); ++i) {
            if (i != 0) statement += u" and ";
            statement += std::u16string(chosen[i].first) + u" = ?";
            parameters.emplace_back(Limited(*chosen[i].second));
        }
        statement += u";";
        db.Execute(statement, parameters);
        return true;
    } catch (const ExceptionUtility& e) {
        LogLine(std::string("CSecurityDBDelegate::Delete failed: ") + e.what());
        return false;
    }
}

std::u16string CSecurityDBDelegate::SelectImagePath(std::u16string_view user) {
    try {
        DBUtility db;
        if (!db.IsExist(kTable)) return {};
        return db.Execute_string(u"select ImgPath from tblSecurityDisk where User = ?;",
                                 {Limited(user)});
    } catch (const ExceptionUtility&) {
        return {};  // no row ("nothing to read") or no database: no path
    }
}

}  // namespace tarvos::drivemgr
