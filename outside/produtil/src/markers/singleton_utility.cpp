/*
 * Builds a named single-instance marker and asks it whether the name is already held. MarkerName
 * can put the calling account's SID into the name so that each account gets its own marker. The
 * constructor turns a platform error into ExceptionUtility.
 */
#include "produtil/singleton_utility.h"

#include "platform/accounts.h"
#include "platform/instance_marker.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "produtil/exception_utility.h"

namespace {
constexpr std::u16string_view kGlobal = u"Global\\";
constexpr std::u16string_view kLocal = u"Local\\";
}  // namespace

// "Global\App" becomes "Global\<sid>\App", while "Local\App" and "App" both become "<sid>\App"
// because the Local prefix is dropped.
std::u16string SingletonUtility::MarkerName(std::u16string_view name, bool perAccount) {
    if (!perAccount) return std::u16string(name);
    std::u16string scope;
    if (name.starts_with(kGlobal)) {
        scope = kGlobal;
        name.remove_prefix(kGlobal.size());
    } else if (name.starts_with(kLocal)) {
        name.remove_prefix(kLocal.size());
    }
    const std::u16string sid = tarvos::platform::Utf8ToWide(tarvos::platform::CurrentAccount().sid);
    return scope + sid + u"\\" + std::u16string(name);
}

SingletonUtility::SingletonUtility(std::u16string_view name, bool perAccount) {
    // An empty name is refused before any marker is made.
    if (name.empty()) {
        throw ExceptionUtility(tarvos::platform::kErrorInvalidName, "a marker needs a name");
    }
    try {
        marker_ = std::make_unique<tarvos::platform::InstanceMarker>(MarkerName(name, perAccount));
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot make the single-instance marker");
    }
}

SingletonUtility::~SingletonUtility() = default;

bool SingletonUtility::IsExist() const {
    return marker_->AlreadyHeld();
}
