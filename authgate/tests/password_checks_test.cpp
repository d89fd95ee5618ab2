/*
 * Checks the password rules. Without a file list, only the master password passes. With a list,
 * any listed file's own password passes, and the master password passes only when the first file
 * carries the account's own random key. RandomKeyTest reports why that key check fails. FindHint
 * reads the database hint without a list and the first file's hint with one. Each test starts from
 * a master password and random key created in SetUp.
 */
#include "password_checks.h"

#include <string>
#include <vector>

#include "authgate_fixture.h"
#include "bulkcipher/bulkcipher.h"
#include "ciphercore/status.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"

namespace tarvos::authgate::test {
namespace {

class PasswordChecksTest : public AuthGateTest {
protected:
    void SetUp() override {
        AuthGateTest::SetUp();
        // Creates the master password and the account's random key, which OwnFileKey then reads.
        ASSERT_EQ(BC_CreateMarsterAndRandomKey("Master99"), BC_OK);
    }

    // A context that marks a file list as present for the calling account.
    AuthContext ListContext() const {
        AuthContext context;
        context.accountSid = sid_;
        context.hasFileList = true;
        return context;
    }
};

// Even without a list, the accepted master password reports the file-password type.
TEST_F(PasswordChecksTest, WithoutAListOnlyTheMasterPasswordPassesAndKeepsTheFileType) {
    AuthContext context;
    context.accountSid = sid_;
    const PasswordVerdict master = CheckPassword(context, {}, u"Master99");
    EXPECT_TRUE(master.accepted);
    EXPECT_EQ(master.passwordType, kFilePassword);
    EXPECT_FALSE(CheckPassword(context, {}, u"Master98").accepted);
    EXPECT_FALSE(CheckPassword(context, {}, u"").accepted);

    // A context without an account finds no key store.
    EXPECT_FALSE(CheckPassword(AuthContext{}, {}, u"Master99").accepted);
}

// mine uses the account's own key; theirs puts a file with another key first, followed by one of
// mine.
TEST_F(PasswordChecksTest, AFilePasswordOfAnyListedFileOrTheMasterPasswordOfTheOwnersFirstFile) {
    const Bytes ownKey = OwnFileKey();
    ASSERT_EQ(ownKey.size(), 32u);
    const Bytes strangerKey = TranscodeA("someone else's key", 32);
    const std::vector<std::u16string> mine = {
        Encrypt(u"one.trv", "first1", ownKey),
        Encrypt(u"two.exe", "second2", ownKey, /*selfDecrypting=*/true),
    };
    const std::vector<std::u16string> theirs = {Encrypt(u"three.trv", "third3", strangerKey),
                                                mine[0]};

    struct Case {
        const char* name;
        std::vector<std::u16string> files;
        std::u16string password;
        bool accepted;
        int32_t type;
    };
    // The master password depends on the first file only: with theirs, the stranger-keyed first
    // file refuses it, although the second file is the account's own.
    const Case cases[] = {
        {"first file's password", mine, u"first1", true, kFilePassword},
        {"second file's password", mine, u"second2", true, kFilePassword},
        {"master password, own first file", mine, u"Master99", true, kMasterPassword},
        {"master password, another account's first file", theirs, u"Master99", false, 0},
        {"a file password still opens its file", theirs, u"third3", true, kFilePassword},
        {"wrong password", mine, u"first2", false, 0},
        {"master password, empty list", {}, u"Master99", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordVerdict verdict = CheckPassword(ListContext(), c.files, c.password);
        EXPECT_EQ(verdict.accepted, c.accepted);
        // The type is checked only for accepted passwords.
        if (c.accepted) {
            EXPECT_EQ(verdict.passwordType, c.type);
        }
    }
}

// 0 means the file carries the account's key; other values name the failure.
TEST_F(PasswordChecksTest, TheRandomKeyTestNamesWhyItFails) {
    const std::u16string own = Encrypt(u"own.exe", "first1", OwnFileKey(), true);
    const std::u16string foreign = Encrypt(u"foreign.trv", "first1", TranscodeA("other", 32));
    EXPECT_EQ(RandomKeyTest(own, sid_), 0u);
    // Anything after the "?:?" marker does not change the result.
    EXPECT_EQ(RandomKeyTest(own + u"?:?C:\\elsewhere", sid_), 0u);
    EXPECT_EQ(RandomKeyTest(foreign, sid_), ZUZA_E_WRONG_KEY);
    EXPECT_EQ(RandomKeyTest(u"", sid_), kRandomKeyNoPath);
    EXPECT_EQ(RandomKeyTest(own, u"S-1-5-21-9-9-9-9999"), kRandomKeyNoPath);  // no recorded profile
    // An unencrypted file also fails, with some nonzero status.
    EXPECT_NE(RandomKeyTest(root_.workWin() + u"\\plain.txt", sid_), 0u);
}

// Without a list, the hint comes from the DefPswdHint table; until that table has a row, the hint
// is empty.
TEST_F(PasswordChecksTest, HintsComeFromTheDatabaseWithoutAListAndFromTheFirstFileWithOne) {
    AuthContext context;
    context.accountSid = sid_;
    EXPECT_EQ(FindHint(context, {}), u"");
    {
        // The database object is closed at the end of the block, before FindHint reads the table.
        DBUtility database;
        database.Execute(u"create table DefPswdHint (SerialNo text, PswdHint text)");
        database.Execute(u"insert into DefPswdHint values ('1', ?)", {u"the blue door"});
    }
    EXPECT_EQ(FindHint(context, {}), u"the blue door");

    const std::vector<std::u16string> files = {
        Encrypt(u"hinted.exe", "first1", OwnFileKey(), true, u"our street"),
        Encrypt(u"plain.trv", "second2", OwnFileKey()),
    };
    EXPECT_EQ(FindHint(ListContext(), files), u"our street");
    // Only the first file counts: a first file without a hint gives an empty hint, and so does an
    // empty list.
    EXPECT_EQ(FindHint(ListContext(), {files[1]}), u"");
    EXPECT_EQ(FindHint(ListContext(), {}), u"");
}

TEST_F(PasswordChecksTest, TheProviderAcceptsTheStoredWindowsPasswordOrTheFilesPassword) {
    const std::u16string file = Encrypt(u"one.trv", "first1", OwnFileKey());
    // Before a Windows password is stored, nothing passes.
    EXPECT_EQ(VerifyProviderPassword(u"Windows1", u""), kProviderRefused);
    ProductUtility::WriteWindowsPassword(u"Windows1");
    EXPECT_EQ(VerifyProviderPassword(u"Windows1", u""), 0);
    // The stored Windows password is compared case-sensitively; a file's own password passes only
    // when that file is named.
    EXPECT_EQ(VerifyProviderPassword(u"windows1", u""), kProviderRefused);
    EXPECT_EQ(VerifyProviderPassword(u"first1", file), 0);
    EXPECT_EQ(VerifyProviderPassword(u"first2", file), kProviderRefused);
    EXPECT_EQ(VerifyProviderPassword(u"", file), kProviderRefused);
}

}  // namespace
}  // namespace tarvos::authgate::test
