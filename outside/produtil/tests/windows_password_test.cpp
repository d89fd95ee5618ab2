/*
 * Tests how ProductUtility keeps a Windows password in the WinPassword table. The password is
 * stored sealed, read back unchanged, and replaced by a later write rather than added to. A read
 * refuses a stored value that was altered or written in clear.
 */
#include <gtest/gtest.h>

#include "produtil/db_utility.h"
#include "produtil/product_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

class WindowsPassword : public ::testing::Test {
protected:
    ProductMachine machine_;
};

TEST_F(WindowsPassword, StoredSealedAndReadBack) {
    EXPECT_EQ(ProductUtility::ReadWindowsPassword(), u"") << "nothing stored yet";
    // Symbols, a quote, non-ASCII letters and a trailing space check that the round trip keeps
    // every character.
    const std::u16string password = u"Pa$$w0rd 'ünï' ";
    ProductUtility::WriteWindowsPassword(password);
    EXPECT_EQ(ProductUtility::ReadWindowsPassword(), password);

    DBUtility db;
    const std::u16string stored =
        db.Execute_string(u"select Pswd from WinPassword where SerialNo = '1';");
    // The stored column must not contain the clear text.
    EXPECT_EQ(stored.find(u"Pa$$w0rd"), std::u16string::npos) << "kept in clear";
    EXPECT_FALSE(stored.empty());

    ProductUtility::WriteWindowsPassword(u"second");
    EXPECT_EQ(ProductUtility::ReadWindowsPassword(), u"second");
    // The second write leaves exactly one row.
    EXPECT_EQ(db.Execute_string(u"select count(*) from WinPassword"), u"1");
}

TEST_F(WindowsPassword, ChangedSealedValueIsRefused) {
    ProductUtility::WriteWindowsPassword(u"secret");
    DBUtility db;
    std::u16string stored = db.Execute_string(u"select Pswd from WinPassword where SerialNo = 1");
    ASSERT_GT(stored.size(), 8u);
    // One character near the end becomes 'A', or 'B' when it already is 'A', so the value always
    // differs from what was written.
    stored[stored.size() - 3] = stored[stored.size() - 3] == u'A' ? u'B' : u'A';
    db.Execute(u"update WinPassword set Pswd = ? where SerialNo = 1", {stored});
    // Reading the altered sealed value throws instead of returning a wrong password.
    EXPECT_THROW(ProductUtility::ReadWindowsPassword(), ExceptionUtility);

    // A password written in clear by an older program is not taken for a sealed one.
    db.Execute(u"update WinPassword set Pswd = 'plain' where SerialNo = 1");
    EXPECT_THROW(ProductUtility::ReadWindowsPassword(), ExceptionUtility);
}

}  // namespace
}  // namespace produtil_tests
