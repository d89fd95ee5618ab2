/*
 * Tests DBUtility against the fake product machine. They cover where each database file lives and
 * its permissions, that data survives reopening, that failing or multi-statement SQL raises
 * ExceptionUtility, that bound parameters stay data, that typed values and transactions work, the
 * shared database, access to other accounts' databases, and writes from two processes at once.
 */
#include "produtil/db_utility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "produtil/win_account_info_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

namespace fs = std::filesystem;

class Database : public ::testing::Test {
protected:
    ProductMachine machine_;
};

// A failed stat gives 0xFFFFFFFF, which no expected mode equals, so a missing file fails the check
// instead of passing.
uint32_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFFFFFF;
}

TEST_F(Database, CurrentAccountsDatabaseIsPrivateAndKeepsData) {
    {
        DBUtility db;
        const fs::path expected =
            machine_.Host(ProductUtility::GetPath(ProductUtility::kDataFolder) + u"Tarvos.db");
        EXPECT_EQ(fs::path(db.FilePath()), expected);
        EXPECT_EQ(ModeOf(expected), 0600u);
        EXPECT_EQ(ModeOf(expected.parent_path()), 0700u);
        EXPECT_FALSE(db.IsExist(u"ApConfig"));
        db.Execute(u"create table ApConfig (ApName, ApTag)");
        db.Execute(u"insert into ApConfig (ApName, ApTag) values ('VX_Console', 3)");
    }
    // A second object, opened after the first was destroyed, shows that the table and row were
    // written to the file.
    DBUtility again;
    EXPECT_TRUE(again.IsExist(u"ApConfig"));
    EXPECT_TRUE(again.IsExist(u"apconfig")) << "table names compare without regard to case";
    EXPECT_EQ(again.Execute_string(u"select ApTag from ApConfig where ApName = 'VX_Console'"),
              u"3");
    EXPECT_EQ(again.Execute_string(u"select ApTag from ApConfig where ApName = ?", {u"VX_Console"}),
              u"3");
    // The account's own SID opens the same database.
    DBUtility bySid(WinAccountInfoUtility::GetCurrentAccountSID());
    EXPECT_EQ(bySid.FilePath(), again.FilePath());
}

TEST_F(Database, FailuresRaise) {
    DBUtility db;
    db.Execute(u"create table t (SerialNo integer primary key, v)");
    struct Case {
        std::u16string_view statement;
        std::vector<DBValue> parameters;
    };
    // Each case must raise. The third one shows that a second statement after a semicolon is
    // refused, and the parameter cases show that the number of bound values must match the number
    // of placeholders exactly.
    const std::vector<Case> cases = {
        {u"selec nonsense", {}},
        {u"insert into missing values (1)", {}},
        {u"insert into t (SerialNo, v) values (1, 'a'); drop table t", {}},
        {u"insert into t (v) values (?)", {}},            // a parameter left unbound
        {u"insert into t (v) values (?)", {u"a", u"b"}},  // one too many
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(db.Execute(c.statement, c.parameters), ExceptionUtility)
            << std::string(c.statement.begin(), c.statement.end());
    }
    // The table still exists, so the trailing drop in the third case never ran.
    EXPECT_TRUE(db.IsExist(u"t")) << "nothing after the first statement ran";
    // A single statement followed only by a comment and an empty statement is accepted.
    db.Execute(u"insert into t (SerialNo, v) values (1, 'a');  -- trailing comment\n ;");
    EXPECT_EQ(db.Execute_string(u"select count(*) from t"), u"1");
    // A second row with SerialNo 1 breaks the primary key, and that failure also raises.
    EXPECT_THROW(db.Execute(u"insert into t (SerialNo, v) values (1, 'again')"), ExceptionUtility);
}

TEST_F(Database, ExecuteStringWithoutRowSaysNothingToRead) {
    DBUtility db;
    db.Execute(u"create table DefPswdHint (SerialNo integer primary key, PswdHint)");
    try {
        // No row matches, so Execute_string raises "nothing to read" rather than returning an
        // empty string.
        db.Execute_string(u"select PswdHint from DefPswdHint where SerialNo = '1';");
        FAIL() << "no row was there to read";
    } catch (const ExceptionUtility& e) {
        EXPECT_STREQ(e.what(), "nothing to read");
    }
    db.Execute(u"insert into DefPswdHint (PswdHint) values (NULL)");
    // Once a row exists, a NULL column reads as "". Absence and emptiness are therefore told apart
    // only by the exception.
    EXPECT_EQ(db.Execute_string(u"select PswdHint from DefPswdHint where SerialNo = '1';"), u"");
}

TEST_F(Database, BoundValuesNeverChangeTheStatement) {
    DBUtility db;
    db.Execute(u"create table tblSecurityDisk (SerialNo integer primary key, User, ImgPath)");
    const std::u16string_view values[] = {
        u"O'Brien",
        u"x'); drop table tblSecurityDisk; --",
        u"' or '1'='1",
        u"ünïcödé \"quoted\" \\ back",
    };
    for (const auto value : values) {
        db.Execute(u"insert into tblSecurityDisk (User, ImgPath) values (?, ?)",
                   {value, u"C:\\image.vmdf"});
        EXPECT_EQ(db.Execute_string(u"select User from tblSecurityDisk where User = ?", {value}),
                  value);
    }
    EXPECT_TRUE(db.IsExist(u"tblSecurityDisk"));
    EXPECT_EQ(db.Execute_string(u"select count(*) from tblSecurityDisk"), u"4");
    // The quoted text is bound as data, so it matches no User. No row means Execute_string raises.
    EXPECT_THROW(db.Execute_string(u"select User from tblSecurityDisk where User = ?",
                                   {u"nobody' or '1'='1"}),
                 ExceptionUtility);
}

TEST_F(Database, TypedValuesAndTransactions) {
    DBUtility db;
    db.Execute(u"create table v (a, b, c, d)");
    db.Execute(u"insert into v values (?, ?, ?, ?)",
               {42, 2.5, nullptr, DBValue(std::vector<uint8_t>{0x41, 0x42})});
    EXPECT_EQ(db.Execute_string(u"select a from v"), u"42");
    EXPECT_EQ(db.Execute_string(u"select b from v"), u"2.5");
    EXPECT_EQ(db.Execute_string(u"select typeof(c) from v"), u"null");
    EXPECT_EQ(db.Execute_string(u"select hex(d) from v"), u"4142");

    // The lambda deletes and then throws. InTransaction passes the exception on and rolls the
    // delete back, so the count stays 1.
    EXPECT_THROW(db.InTransaction([&] {
        db.Execute(u"delete from v");
        throw ExceptionUtility(1, "stop");
    }),
                 ExceptionUtility);
    EXPECT_EQ(db.Execute_string(u"select count(*) from v"), u"1") << "rolled back";
    db.InTransaction([&] { db.Execute(u"delete from v"); });
    EXPECT_EQ(db.Execute_string(u"select count(*) from v"), u"0");
}

TEST_F(Database, SharedDatabaseIsApartFromTheAccounts) {
    // The name "Tarvos" with flag 0 opens the machine-wide database under the common application
    // data folder, not the account's own.
    DBUtility shared(u"Tarvos", 0);
    EXPECT_EQ(fs::path(shared.FilePath()), machine_.Host(tarvos::platform::CommonAppDataFolder() +
                                                         u"\\Qarnco\\Tarvos\\Tarvos.db"));
    shared.Execute(u"create table s (x)");
    DBUtility own;
    EXPECT_FALSE(own.IsExist(u"s"));
    // Giving the name with its ".db" extension opens the same file.
    EXPECT_TRUE(DBUtility(u"Tarvos.db", 0).IsExist(u"s"));

    // Names that climb, hold a separator, start with a dot or are empty are all refused, as is
    // flag 1.
    for (std::u16string_view bad : {u"../Tarvos", u"..", u"a/b", u"a\\b", u".hidden", u""}) {
        EXPECT_THROW(DBUtility(bad, 0), ExceptionUtility);
    }
    EXPECT_THROW(DBUtility(u"Tarvos", 1), ExceptionUtility);
}

TEST_F(Database, AnotherAccountsDatabaseIsRefusedToOrdinaryAccounts) {
    // Without root, the open is refused straight away. As root, the test runs a child as an
    // unprivileged account and expects access denied (code 5) there.
    const auto nobody = NobodyWhenRoot();
    if (!nobody) {
        // Not root: the refusal is the caller's own.
        EXPECT_THROW(DBUtility(u"S-1-5-21-1-2-3-500"), ExceptionUtility);
        return;
    }
    // Opening the root to 0755 lets the child account reach the database path.
    fs::permissions(machine_.root().root(), fs::perms(0755));
    const std::u16string rootSid = WinAccountInfoUtility::GetCurrentAccountSID();
    const int result = RunInChild(
        [&] {
            try {
                DBUtility other(rootSid);
                return 1;
            } catch (const ExceptionUtility& e) {
                return e.Code() == 5 ? 0 : 2;
            }
        },
        *nobody);
    EXPECT_EQ(result, 0);
}

TEST_F(Database, RootOpensAnotherAccountsDatabaseAsThatAccounts) {
    const tarvos::testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    EXPECT_THROW(DBUtility(u"S-1-5-21-1-2-3-77777"), ExceptionUtility) << "no such account";
    std::string path;
    {
        DBUtility db(SidOf(other));
        db.Execute(u"create table WinPassword (SerialNo integer primary key, Pswd)");
        path = db.FilePath();
    }
    // Both the file and its folder belong to the other account and grant nothing to group or
    // others.
    for (const fs::path& item : {fs::path(path), fs::path(path).parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(item.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other.uid()) << item;
        EXPECT_EQ(st.st_mode & 077, 0u) << item;
    }
    // The account itself then opens it as its own.
    fs::permissions(machine_.root().root(), fs::perms(0755));
    const int result = RunInChild(
        [] {
            DBUtility own;
            return own.IsExist(u"WinPassword") ? 0 : 1;
        },
        AsOtherAccount(other));
    EXPECT_EQ(result, 0);
}

// Each child writes 300 rows through its own DBUtility. All 600 rows must arrive, with none lost
// to the concurrent writer.
TEST_F(Database, TwoProcessesWriteOneDatabase) {
    {
        DBUtility db;
        db.Execute(u"create table counter (writer, n)");
    }
    constexpr int kRows = 300;
    auto writer = [](int id) {
        return [id] {
            DBUtility db;
            for (int n = 0; n < kRows; ++n) {
                db.Execute(u"insert into counter (writer, n) values (?, ?)", {id, n});
            }
            return 0;
        };
    };
    const pid_t first = ForkChild(writer(1));
    const pid_t second = ForkChild(writer(2));
    EXPECT_EQ(WaitChild(first), 0);
    EXPECT_EQ(WaitChild(second), 0);
    DBUtility db;
    EXPECT_EQ(db.Execute_string(u"select count(*) from counter"), std::u16string(u"600"));
    EXPECT_EQ(db.Execute_string(u"select count(distinct n) from counter where writer = 2"), u"300");
}

}  // namespace
}  // namespace produtil_tests
