#pragma once
// The Coffer's row in the account's product database: table tblSecurityDisk, keyed by the
// Windows user name. Every value travels as a bound parameter, limited to 260 characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvos::drivemgr {

// Which columns an update or delete names.
enum SecurityDiskColumn : uint32_t {
    kColUser = 0x1,
    kColPswd = 0x2,
    kColImgPath = 0x4,
    kColStatus = 0x8,
    kColCapacity = 0x10,
    kColUsedSpace = 0x20,
    kColDriveLetter = 0x40,
    kColSN = 0x80,
    kColAccessDate = 0x100,
};

struct SecurityDiskValues {
    std::u16string user, pswd, imgPath, status, capacity, usedSpace, driveLetter, sn, accessDate;
};

class CSecurityDBDelegate {
public:
    // Makes the table when it is missing, then adds the row. False on failure.
    bool Insert(std::u16string_view imagePath, std::u16string_view user);
    // Sets the chosen columns of the user's row; false on failure, true (doing nothing) without
    // the table.
    bool Update(uint32_t columns, const SecurityDiskValues& values, std::u16string_view user);
    // Deletes the rows matching every chosen column.
    bool Delete(uint32_t columns, const SecurityDiskValues& values);
    // The user's ImgPath; empty without the table, without a row or on failure.
    std::u16string SelectImagePath(std::u16string_view user);
};

}  // namespace tarvos::drivemgr
