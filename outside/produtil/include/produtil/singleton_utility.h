#pragma once
// A single-instance marker held for the object's life. A holder that dies gives the marker up.
//
// With perAccount set (what the suite's programs pass) the marker is the calling account's: the
// same program run by two accounts in one session scope holds two markers. Without it the name is
// the machine's marker name itself ("Global\..." for every session, else this session).

#include <memory>
#include <string>
#include <string_view>

#include "produtil/export.h"

namespace tarvos::platform {
class InstanceMarker;
}

class PRODUTIL_API SingletonUtility {
public:
    // Raises ExceptionUtility when the marker cannot be made (no machine root, a bad name).
    SingletonUtility(std::u16string_view name, bool perAccount);
    ~SingletonUtility();
    SingletonUtility(const SingletonUtility&) = delete;
    SingletonUtility& operator=(const SingletonUtility&) = delete;

    // True when another holder has the marker (this object then holds nothing).
    bool IsExist() const;

    // The marker's name as the machine knows it.
    static std::u16string MarkerName(std::u16string_view name, bool perAccount);

private:
    std::unique_ptr<tarvos::platform::InstanceMarker> marker_;
};
