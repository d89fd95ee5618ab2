// The user's user-interface language from the locale of the environment.

#include "platform/ui_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvos::platform {
namespace {

// Sets the locale variables for one case and puts the test's own back afterwards.
class LocaleVariables {
public:
    // Saves and unsets all three variables before setting any, so a variable the case passes as
    // null is absent rather than inherited from the test's environment; one that was unset is
    // saved as nullopt, so the destructor unsets it instead of setting it empty.
    LocaleVariables(const char* lang, const char* lcMessages, const char* lcAll) {
        for (const char* name : {"LANG", "LC_MESSAGES", "LC_ALL"}) {
            const char* value = ::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        if (lang) ::setenv("LANG", lang, 1);
        if (lcMessages) ::setenv("LC_MESSAGES", lcMessages, 1);
        if (lcAll) ::setenv("LC_ALL", lcAll, 1);
    }
    ~LocaleVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    // The names point to the string literals of the constructor's list, so they outlive the
    // object; the values are copied because getenv's pointer may not stay valid after later setenv
    // calls.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The cases cover the precedence of LC_ALL over LC_MESSAGES over LANG, encodings and modifiers
// after the territory, and the fallback to 1033 for C, unset or unlisted languages.
TEST(UiLanguage, LocaleGivesTheWindowsLanguageIdentifier) {
    struct Case {
        const char* lang;
        const char* lcMessages;
        const char* lcAll;
        uint16_t langId;
    } const cases[] = {
        {"en_US.UTF-8", nullptr, nullptr, 1033},
        {"ko_KR.UTF-8", nullptr, nullptr, 1042},
        {"pt_BR", nullptr, nullptr, 1046},
        {"pt_PT", nullptr, nullptr, 2070},
        {"de_CH.UTF-8@euro", nullptr, nullptr, 2055},
        {"de_BE", nullptr, nullptr, 1031},  // an unlisted territory: the language's default
        {"es_AR", nullptr, nullptr, 11274},
        {"zh_TW.Big5", nullptr, nullptr, 1028},
        {"ja_JP.eucJP", nullptr, nullptr, 1041},
        {"sw_KE", nullptr, nullptr, 1033},
        {"C", nullptr, nullptr, 1033},
        {nullptr, nullptr, nullptr, 1033},
        {"en_US", "fr_FR", nullptr, 1036},  // LC_MESSAGES before LANG
        {"en_US", "fr_FR", "ru_RU", 1049},  // LC_ALL before both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(none)");
        // Declared inside the loop, so each case's destructor restores the environment before the
        // next case sets its own.
        LocaleVariables locale(c.lang, c.lcMessages, c.lcAll);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.langId);
    }
}

}  // namespace
}  // namespace tarvos::platform
