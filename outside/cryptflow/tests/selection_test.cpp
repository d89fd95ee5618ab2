// What a command line selects: the statuses, flags and result kinds before anything is converted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ciphercore/ciphercore.h"
#include "cryptflow_fixture.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "testing/cipher_inputs.h"

namespace tarvos::cryptflow::test {
namespace {

using tarvos::testing::WriteFileBytes;
using ::testing::UnorderedElementsAreArray;

// Builds one tree shared by every case. It holds two docs files, a relative link inside docs, a
// staging leftover folder and an empty folder. It also holds a link and a FIFO at top level, and
// enc with only an encrypted x.txt.
class SelectionTest : public CryptFlowTest {
protected:
    void SetUp() override {
        CryptFlowTest::SetUp();
        WriteFileBytes(Work() / "docs/a.txt", "alpha");
        WriteFileBytes(Work() / "docs/sub/b.txt", "beta");
        // The target is relative to docs, so it resolves to Work()/plain.txt.
        fs::create_symlink("../plain.txt", Work() / "docs/to-plain");
        // What a killed run leaves: never taken for the person's files.
        WriteFileBytes(Work() / "docs/.partial-abcd1234/a.txt.trv", "half");
        fs::create_directories(Work() / "empty");
        WriteFileBytes(Work() / "plain.txt", "plain");
        fs::create_symlink("plain.txt", Work() / "link");
        ASSERT_EQ(::mkfifo((Work() / "pipe").c_str(), 0600), 0);
        WriteFileBytes(Work() / "enc/x.txt", "secret");
        // The key comes from the same text as kPassword, so the fixture's default password opens
        // enc/x.txt.trv.
        const std::vector<uint8_t> key = tarvos::testing::PasswordKey("Tarvos 2026", 24);
        ASSERT_EQ(ZUZA_DualPasswordFileEncryptW(Win(Work() / "enc/x.txt").c_str(), nullptr,
                                                Win(Work() / "enc/x.txt.trv").c_str(), key.data(),
                                                key.data(), 24, 0, nullptr, nullptr),
                  0u);
        // Only the encrypted copy is left, so enc counts as already encrypted.
        fs::remove(Work() / "enc/x.txt");
    }
};

// Each row gives an option and items, the expected status and flags, the files to work on and the
// files reported untouched. The leftover under docs appears in neither list. In this table 0x01
// goes with -e and 0x02 with -d, and 0x10 is added only in rows that have both work and untouched
// files.
TEST_F(SelectionTest, ListsGiveTheirStatusFlagsAndUntouchedFiles) {
    struct Case {
        char16_t option;
        std::vector<std::string> items;
        int32_t status;
        uint32_t flags;
        std::vector<std::string> work;
        std::vector<std::string> untouched;
    };
    // Encrypting enc alone gives 5, and an empty folder gives 3. A link or a FIFO gives 6, even
    // with the empty folder beside the FIFO. Decrypting only plain items gives 4.
    const Case cases[] = {
        {u'e', {"docs"}, 0, 0x11, {"docs/a.txt", "docs/sub/b.txt"}, {"docs/to-plain"}},
        {u'e', {"plain.txt", "enc"}, 0, 0x11, {"plain.txt"}, {"enc/x.txt.trv"}},
        {u'e', {"empty"}, 3, 0x01, {}, {}},
        {u'e', {"enc"}, 5, 0x01, {}, {"enc/x.txt.trv"}},
        {u'e', {"link"}, 6, 0x01, {}, {"link"}},
        {u'e', {"pipe", "empty"}, 6, 0x01, {}, {"pipe"}},
        {u'd',
         {"plain.txt", "docs"},
         4,
         0x02,
         {},
         {"plain.txt", "docs/a.txt", "docs/sub/b.txt", "docs/to-plain"}},
        {u'd', {"enc", "plain.txt"}, 0, 0x12, {"enc/x.txt.trv"}, {"plain.txt"}},
        {u'd', {"enc"}, 0, 0x02, {"enc/x.txt.trv"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.option)) + " " + c.items.front());
        std::vector<fs::path> items;
        for (const std::string& item : c.items)
            items.push_back(Work() / item);
        CCryptionImpl engine;
        // Init returns 0 even for rows whose status is nonzero; the status is read from m_status
        // instead.
        ASSERT_EQ(Init(engine, ListCommand(c.option, items)), 0);
        EXPECT_EQ(engine.m_status, c.status);
        EXPECT_EQ(engine.m_flags, c.flags);
        // GetCryptionInfo answers 1 exactly in the rows with nothing to work on.
        EXPECT_EQ(engine.GetCryptionInfo(), c.work.empty() ? 1 : 0);
        EXPECT_EQ(engine.IsFileEmpty(), c.status == 3);
        EXPECT_EQ(engine.AllFileIllegal(), c.status == 6);
        std::vector<std::u16string> untouched, expected;
        for (int32_t i = 0; i < engine.GetTypeFileCount(CRYPTFLOW_RESULT_UNTOUCHED); ++i) {
            untouched.push_back(engine.GetTypeFileByIndex(CRYPTFLOW_RESULT_UNTOUCHED, i));
        }
        for (const std::string& item : c.untouched)
            expected.push_back(Win(Work() / item));
        // Compared as Windows paths, in any order.
        EXPECT_THAT(untouched, UnorderedElementsAreArray(expected));
        // The authentication's list names exactly the files to decrypt.
        std::u16string list;
        // Returns whether a list was written. When one was, list names a file of the work paths as
        // raw UTF-16 bytes, two per unit, each path ending in a newline.
        ASSERT_EQ(engine.GetAllFilePath2StringEx(list), !c.work.empty());
        if (!c.work.empty()) {
            std::u16string lines;
            for (const std::string& item : c.work)
                lines += Win(Work() / item) + u"\n";
            const std::string bytes = tarvos::testing::ReadFileBytes(platform::ToHostPath(list));
            EXPECT_EQ(bytes,
                      std::string(reinterpret_cast<const char*>(lines.data()), lines.size() * 2));
        }
    }
}

// A process-information file, a system folder and the product folder itself are each refused. Init
// still succeeds, but the status is the system-file one and every item counts as illegal.
TEST_F(SelectionTest, SystemItemsAreRefused) {
    for (const fs::path& item : {fs::path("/proc/self/status"), fs::path("/etc"),
                                 platform::ToHostPath(ProductUtility::GetPath(0))}) {
        SCOPED_TRACE(item.string());
        CCryptionImpl engine;
        ASSERT_EQ(Init(engine, ListCommand(u'e', {item})), 0);
        EXPECT_EQ(engine.m_status, CRYPTFLOW_STATUS_SYSTEM_FILE);
        EXPECT_TRUE(engine.AllFileIllegal());
    }
}

TEST_F(SelectionTest, CommandLinesThatSelectNothingUsable) {
    const fs::path missingList = root_.root() / "no-such-list.txt";
    // Its seventeen bytes are an odd count, not a whole number of two-byte UTF-16 units.
    WriteFileBytes(root_.root() / "not-a-list.txt", "one byte too many");
    struct Case {
        std::u16string commandLine;
        int32_t status;
        uint32_t flags;
    };
    // An empty line and a bare -e are bad command lines. A missing or malformed list is a bad
    // list, flagged 0x01 or 0x02 by option. A quoted path to a missing .trv is a bad command line
    // with 0x04, as with bare -e.
    const Case cases[] = {
        {u"", CRYPTFLOW_STATUS_BAD_COMMAND_LINE, 0},
        {u"-e", CRYPTFLOW_STATUS_BAD_COMMAND_LINE, 0x04},
        {u"-e \"" + Win(missingList) + u"\"", CRYPTFLOW_STATUS_BAD_LIST, 0x01},
        {u"-d " + Win(root_.root() / "not-a-list.txt"), CRYPTFLOW_STATUS_BAD_LIST, 0x02},
        {u"\"" + Win(Work() / "missing.trv") + u"\"", CRYPTFLOW_STATUS_BAD_COMMAND_LINE, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.commandLine));
        CCryptionImpl engine;
        // Unlike the list rows of the test above, these command lines make Init return the status
        // itself. Afterwards there is nothing to work on, and DoCryption returns 2.
        EXPECT_EQ(Init(engine, c.commandLine), c.status);
        EXPECT_EQ(engine.m_status, c.status);
        EXPECT_EQ(engine.m_flags, c.flags);
        EXPECT_EQ(engine.GetCryptionInfo(), 1);
        EXPECT_EQ(engine.DoCryption(), 2);
    }
    // A double-clicked file that is not encrypted has nothing to decrypt.
    CCryptionImpl engine;
    // A single quoted path with no option is taken as an opened file to decrypt; a plain file
    // gives the already-decrypted status with the decrypt-opened flag.
    ASSERT_EQ(Init(engine, u"\"" + Win(Work() / "plain.txt") + u"\""), 0);
    EXPECT_EQ(engine.m_status, CRYPTFLOW_STATUS_ALREADY_DECRYPTED);
    EXPECT_EQ(engine.m_flags, CRYPTFLOW_FLAG_DECRYPT_OPENED);
}

TEST_F(SelectionTest, TheListFileIsConsumedAndTheSuitesOwnDataIsRefused) {
    // This is the test's first ListCommand, so the list written is list-1.txt.
    const std::u16string command = ListCommand(u'e', {Work() / "plain.txt"});
    CCryptionImpl engine;
    ASSERT_EQ(Init(engine, command), 0);
    // Init deletes the list file after reading it.
    EXPECT_FALSE(fs::exists(root_.root() / "list-1.txt"));

    // The account's key store lives in the suite's data folder.
    const fs::path data = platform::ToHostPath(
        platform::LocalAppDataFolder(platform::CurrentAccount()) + u"\\Qarnco\\Tarvos\\Data");
    // A file is put in the folder so that it exists; handing over the folder itself must still be
    // refused as a system item.
    WriteFileBytes(data / "KeyStore.copy", "keys");
    CCryptionImpl refusing;
    ASSERT_EQ(Init(refusing, ListCommand(u'e', {data})), 0);
    EXPECT_EQ(refusing.m_status, CRYPTFLOW_STATUS_SYSTEM_FILE);
}

}  // namespace
}  // namespace tarvos::cryptflow::test
