// The web request address and the machine identifier.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;

constexpr std::u16string_view kMarketing = u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing";

class WebRequestTest : public HostEnvTest {
protected:
    // Stores every setting the address needs, so the default build succeeds and each test removes
    // only what it examines.
    WebRequestTest() {
        SetString(Root::kCurrentUser, kSuiteKey, u"sWebServerURL", u"https://req.example/x");
        SetDword(Root::kCurrentUser, kMarketing, u"ProductID", 12);
        SetDword(Root::kCurrentUser, kMarketing, u"LocaleID", 1033);
        SetDword(Root::kCurrentUser, kMarketing, u"OEM_ID", 5);
        SetString(Root::kCurrentUser, kSuiteKey, u"sProductVersion", u"2.1.0");
        SetString(Root::kCurrentUser, kSuiteKey, u"sTarvosGUID",
                  u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    }

    struct Built {
        int32_t result;
        std::u16string address;
        uint32_t length;
    };
    // The buffer holds capacity characters plus one more nul, so it stays terminated. length goes
    // in as the capacity and comes back with the address length. The result is cut at its first
    // nul.
    static Built Build(int32_t event, const char16_t* result, uint32_t limit,
                       const char16_t* client, uint32_t capacity = 512) {
        std::u16string out(capacity + 1, u'\0');
        uint32_t length = capacity;
        const int32_t answer =
            GetRequestURLForWebW(out.data(), &length, event, result, limit, client);
        out.resize(std::char_traits<char16_t>::length(out.c_str()));
        return {answer, out, length};
    }
};

TEST_F(WebRequestTest, TheAddressCarriesEventProductLocaleResultClientAndMachine) {
    const Built built = Build(7, u"ok", 10, u"tray");
    EXPECT_EQ(built.result, 1);
    // The event is padded to four digits (7 becomes 0007), followed by oid, pid, pv, sl, rs, cid
    // and, last, mh.
    const std::u16string expected =
        u"https://req.example/x?e=0007&oid=5&pid=12&pv=2.1.0&sl=1033&rs=ok&cid=tray"
        u"&mh=0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    EXPECT_EQ(built.address, expected);
    EXPECT_EQ(built.length, expected.size());
    EXPECT_EQ(Build(12345, u"", 0, u"").address.substr(21, 8), u"?e=12345");
}

TEST_F(WebRequestTest, ATooSmallOutputGetsNothingButTheLength) {
    const Built full = Build(7, u"ok", 10, u"tray");
    // A capacity exactly equal to the address length is already too small: nothing is written, and
    // the needed length is still reported.
    const Built small = Build(7, u"ok", 10, u"tray", uint32_t(full.address.size()));
    EXPECT_EQ(small.result, 0);
    EXPECT_EQ(small.address, u"");
    EXPECT_EQ(small.length, full.address.size());
}

TEST_F(WebRequestTest, RefusesBadArguments) {
    uint32_t length = 100;
    char16_t out[100] = {};
    // Event 0, a null output, length, result or client, and a result longer than its limit (8
    // characters over 3) are each refused with 0.
    EXPECT_EQ(GetRequestURLForWebW(out, &length, 0, u"ok", 10, u"c"), 0);
    EXPECT_EQ(GetRequestURLForWebW(nullptr, &length, 1, u"ok", 10, u"c"), 0);
    EXPECT_EQ(GetRequestURLForWebW(out, nullptr, 1, u"ok", 10, u"c"), 0);
    EXPECT_EQ(GetRequestURLForWebW(out, &length, 1, nullptr, 10, u"c"), 0);
    EXPECT_EQ(GetRequestURLForWebW(out, &length, 1, u"ok", 10, nullptr), 0);
    EXPECT_EQ(GetRequestURLForWebW(out, &length, 1, u"too long", 3, u"c"), 0);
    // An output that already holds more than its length says.
    char16_t full[4] = {u'a', u'b', u'c', u'd'};
    length = 4;
    // The refusal leaves length at 4.
    EXPECT_EQ(GetRequestURLForWebW(full, &length, 1, u"ok", 10, u"c"), 0);
    EXPECT_EQ(length, 4u);
}

TEST_F(WebRequestTest, MissingSettingsGiveNoAddress) {
    DeleteValue(Root::kCurrentUser, kMarketing, u"ProductID");
    // A missing ProductID leaves no address.
    EXPECT_EQ(Build(7, u"ok", 10, u"tray").result, 0);
}

TEST_F(WebRequestTest, ProductInformationMayBeMissing) {
    // Without these, oid reads 0 and pv is empty, yet the address is still built.
    DeleteValue(Root::kCurrentUser, kMarketing, u"OEM_ID");
    DeleteValue(Root::kCurrentUser, kSuiteKey, u"sProductVersion");
    const Built built = Build(7, u"ok", 10, u"tray");
    EXPECT_EQ(built.result, 1);
    EXPECT_NE(built.address.find(u"&oid=0&pid=12&pv=&sl=1033"), std::u16string::npos);
}

TEST_F(WebRequestTest, TheMachineIdentifierIsMadeOnceAndKept) {
    // Without an identifier, the first build makes an uppercase version-4 form (the 4 and the
    // 8/9/A/B are fixed), stores it and puts it as the last 36 characters.
    DeleteValue(Root::kCurrentUser, kSuiteKey, u"sTarvosGUID");
    const Built first = Build(1, u"", 0, u"");
    ASSERT_EQ(first.result, 1);
    const auto stored = UserValue(u"sTarvosGUID");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(std::regex_match(
        Narrow(*stored),
        std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(first.address.substr(first.address.size() - 36), *stored);
    // Events 1 and 2 both pad to four digits, so the second address has the same length and the
    // stored identifier is reused.
    EXPECT_EQ(Build(2, u"", 0, u"").address.substr(first.address.size() - 36), *stored);

    // An empty identifier is replaced too.
    SetString(Root::kCurrentUser, kSuiteKey, u"sTarvosGUID", u"");
    ASSERT_EQ(Build(1, u"", 0, u"").result, 1);
    EXPECT_NE(UserValue(u"sTarvosGUID"), *stored);
    EXPECT_EQ(UserValue(u"sTarvosGUID")->size(), 36u);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
