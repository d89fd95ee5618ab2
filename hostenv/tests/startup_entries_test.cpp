// The Coffer's start-up status, the capacity-change resumption entry and its progress, the TPM flag
// and the option-pack flags.

#include <gtest/gtest.h>

#include <string>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;

// Value name, under kRunKey in the local-machine root, that the capacity-change resumption calls
// write, read, strip and rewrite.
constexpr std::u16string_view kEntry = u"Tarvos Loader";

class StartupTest : public HostEnvTest {
protected:
    // MakeRunKey runs before every test, so each one starts with the run key present and the entry
    // absent; the "without an entry" and "needs the installation folder" tests rely on that.
    StartupTest() { MakeRunKey(); }
    // Gives nullopt when the value is absent, which is how a refused enable is shown to have
    // written nothing.
    std::optional<std::u16string> Entry() const {
        return GetString(Root::kLocalMachine, kRunKey, kEntry);
    }
};

// Each setter stores its own digit as the text of nSVXLoaderStatus, and the query returns that
// digit as a number. Only "1" sets the hidden flag and only "2" sets the active flag; every other
// status reads as neither.
TEST_F(StartupTest, LoaderStatusFunctionsWriteTheirNumbers) {
    struct Case {
        int32_t (*set)();
        const char16_t* value;
        int32_t active;
        int32_t hidden;
    };
    const Case cases[] = {
        {HT_DisablePSDRunAsStartup, u"0", 0, 0},
        {HT_HidePSDAsStartup, u"1", 0, 1},
        {HT_EnablePSDRunAsStartup, u"2", 1, 0},
        {HT_EnableRunCngSuPwdAsStartup, u"3", 0, 0},
        {HT_RunWithTPM, u"4", 0, 0},
        {HT_RunWithoutTPM, u"5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.value));
        ASSERT_EQ(c.set(), HT_OK);
        EXPECT_EQ(UserValue(u"nSVXLoaderStatus"), c.value);
        int32_t value = -1;
        EXPECT_EQ(HT_QueryPSDStatusAsStartup(&value), HT_OK);
        // Turns the one-digit text into its number, e.g. u"4" minus u'0' gives 4.
        EXPECT_EQ(value, c.value[0] - u'0');
        int32_t flag = -1;
        EXPECT_EQ(HT_ISPSDActiveAsStartup(&flag), HT_OK);
        EXPECT_EQ(flag, c.active);
        EXPECT_EQ(HT_ISPSDHideAsStartup(&flag), HT_OK);
        EXPECT_EQ(flag, c.hidden);
    }
}

// With no nSVXLoaderStatus value the query still writes 0 while returning HT_E_NOT_FOUND, but the
// active check leaves its output as it was (7 stays 7).
TEST_F(StartupTest, AnUnreadableLoaderStatusReadsAsZeroWithItsStatus) {
    int32_t value = 7;
    EXPECT_EQ(HT_QueryPSDStatusAsStartup(&value), HT_E_NOT_FOUND);
    EXPECT_EQ(value, 0);
    int32_t flag = 7;
    EXPECT_EQ(HT_ISPSDActiveAsStartup(&flag), HT_E_NOT_FOUND);
    EXPECT_EQ(flag, 7);
}

// Enable writes the program under kProductFolder's x86 folder, then the argument 1, then the path.
// Both the wide and the narrow getter return that path, and the entry then counts as active.
TEST_F(StartupTest, EnableThenGetGivesThePathBack) {
    ASSERT_EQ(HT_EnableCCPSDRunAsStartupW(u"C:\\Temp\\x.vmdf"), HT_OK);
    EXPECT_EQ(Entry(), std::u16string(kProductFolder) + u"x86\\TRVDeamon.exe 1 C:\\Temp\\x.vmdf");
    char16_t path[260] = {};
    EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Temp\\x.vmdf");
    char ansi[260] = {};
    EXPECT_EQ(HT_GetTempPSDDiskFilePathA(ansi), HT_OK);
    EXPECT_STREQ(ansi, "C:\\Temp\\x.vmdf");
    int32_t active = 0;
    EXPECT_EQ(HT_ISCCPSDActiveAsStartup(&active), HT_OK);
    EXPECT_EQ(active, 1);
}

// Disable strips only the pending path and keeps the program and its 1. Afterwards the getter
// returns HT_OK without touching the buffer, and the active flag reads 0.
TEST_F(StartupTest, DisableLeavesTheProgramAndNothingToResume) {
    ASSERT_EQ(HT_EnableCCPSDRunAsStartupA("C:\\Temp\\x.vmdf"), HT_OK);
    ASSERT_EQ(HT_DisableCCPSDRunAsStartup(), HT_OK);
    EXPECT_EQ(Entry(), std::u16string(kProductFolder) + u"x86\\TRVDeamon.exe 1");
    char16_t path[260] = u"untouched";
    EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_OK);
    EXPECT_EQ(std::u16string(path), u"untouched");
    int32_t active = 1;
    EXPECT_EQ(HT_ISCCPSDActiveAsStartup(&active), HT_OK);
    EXPECT_EQ(active, 0);
    // Disabling twice changes nothing.
    EXPECT_EQ(HT_DisableCCPSDRunAsStartup(), HT_OK);
    EXPECT_EQ(Entry(), std::u16string(kProductFolder) + u"x86\\TRVDeamon.exe 1");
}

// A tail counts as pending only if it holds ":\" and fits the callers' 260 characters. If not, the
// getter leaves the buffer alone and rewrites the entry down to the program and its 1. The active
// check reports 0 for such a tail.
TEST_F(StartupTest, APendingPathThatIsNoPathIsDiscarded) {
    // No ":\", and too long for the 260 characters callers hold (the entry itself still fits the
    // 584 bytes it is read with).
    for (const std::u16string& pending :
         {std::u16string(u"relative\\x.vmdf"), u"C:\\" + std::u16string(259, u'p')}) {
        // The program sits under a folder other than kProductFolder, so the handling of the tail
        // does not depend on where the product is installed.
        SetString(Root::kLocalMachine, kRunKey, kEntry, u"C:\\P\\x86\\TRVDeamon.exe 1 " + pending);
        char16_t path[260] = u"untouched";
        EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_OK);
        EXPECT_EQ(std::u16string(path), u"untouched");
        EXPECT_EQ(Entry(), u"C:\\P\\x86\\TRVDeamon.exe 1");

        SetString(Root::kLocalMachine, kRunKey, kEntry, u"C:\\P\\x86\\TRVDeamon.exe 1 " + pending);
        int32_t active = 1;
        EXPECT_EQ(HT_ISCCPSDActiveAsStartup(&active), HT_OK);
        EXPECT_EQ(active, 0);
    }
}

// With a tail of more than 300 characters the entry cannot be read whole, so the getter returns
// HT_E_BUFFER and leaves the buffer unchanged; a null buffer gives HT_E_INVALID.
TEST_F(StartupTest, AnEntryTooLongToReadIsReportedAsSuch) {
    SetString(Root::kLocalMachine, kRunKey, kEntry,
              u"C:\\P\\x86\\TRVDeamon.exe 1 C:\\" + std::u16string(300, u'p'));
    char16_t path[260] = u"untouched";
    EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_E_BUFFER);
    EXPECT_EQ(std::u16string(path), u"untouched");
    EXPECT_EQ(HT_GetTempPSDDiskFilePathW(nullptr), HT_E_INVALID);
}

// No tail, a one-character tail, no argument, or no program at all: each returns HT_OK with no
// path.
TEST_F(StartupTest, ShortTailsAreNotPending) {
    for (const char16_t* entry : {u"C:\\P\\TRVDeamon.exe 1", u"C:\\P\\TRVDeamon.exe 1 X",
                                  u"C:\\P\\TRVDeamon.exe", u"no program here"}) {
        SetString(Root::kLocalMachine, kRunKey, kEntry, entry);
        char16_t path[260] = u"untouched";
        EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_OK) << Narrow(entry);
        EXPECT_EQ(std::u16string(path), u"untouched");
    }
    // An entry the suite did not write is left as it is.
    EXPECT_EQ(HT_DisableCCPSDRunAsStartup(), HT_OK);
    EXPECT_EQ(Entry(), u"no program here");
}

// With the entry absent, the getter, disable and the active check all return HT_E_INVALID, and the
// active check leaves its output (5) unchanged.
TEST_F(StartupTest, WithoutAnEntryTheResumptionCallsAnswerInvalid) {
    char16_t path[260] = u"untouched";
    EXPECT_EQ(HT_GetTempPSDDiskFilePathW(path), HT_E_INVALID);
    EXPECT_EQ(HT_DisableCCPSDRunAsStartup(), HT_E_INVALID);
    int32_t active = 5;
    EXPECT_EQ(HT_ISCCPSDActiveAsStartup(&active), HT_E_INVALID);
    EXPECT_EQ(active, 5);
}

// Without sSystemDir under kSuiteKey, enable returns HT_E_NOT_FOUND and writes no entry; a null
// path gives HT_E_INVALID.
TEST_F(StartupTest, EnableNeedsTheInstallationFolder) {
    DeleteValue(Root::kCurrentUser, kSuiteKey, u"sSystemDir");
    EXPECT_EQ(HT_EnableCCPSDRunAsStartupW(u"C:\\Temp\\x.vmdf"), HT_E_NOT_FOUND);
    EXPECT_FALSE(Entry().has_value());
    EXPECT_EQ(HT_EnableCCPSDRunAsStartupW(nullptr), HT_E_INVALID);
}

// Progress accepts 0 through 11 and stores it as text in sSetupPSDCapacityStatus. Both 12 and
// 0xFFFFFFFF are refused, and the refusals leave the stored 11 in place.
TEST_F(StartupTest, CapacityChangeProgressStopsAt11) {
    EXPECT_EQ(HT_UpdateCCPSDStatus(11), HT_OK);
    EXPECT_EQ(UserValue(u"sSetupPSDCapacityStatus"), u"11");
    EXPECT_EQ(HT_UpdateCCPSDStatus(12), HT_E_INVALID);
    EXPECT_EQ(HT_UpdateCCPSDStatus(0xFFFFFFFFu), HT_E_INVALID);
    EXPECT_EQ(UserValue(u"sSetupPSDCapacityStatus"), u"11");
    int32_t progress = -1;
    EXPECT_EQ(HT_QueryCCPSDStatus(&progress), HT_OK);
    EXPECT_EQ(progress, 11);
    EXPECT_EQ(HT_UpdateCCPSDStatus(0), HT_OK);
    EXPECT_EQ(HT_QueryCCPSDStatus(&progress), HT_OK);
    EXPECT_EQ(progress, 0);
}

// Before any update the getter returns HT_E_NOT_FOUND and leaves the flag at 7. Only 0 and 1 are
// accepted, and each is stored as text in sEncWithTPM.
TEST_F(StartupTest, TpmFlagIsZeroOrOne) {
    int32_t flag = 7;
    EXPECT_EQ(HT_GetEncWithTPMFlag(&flag), HT_E_NOT_FOUND);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(HT_UpdateEncWithTPMFlag(1), HT_OK);
    EXPECT_EQ(UserValue(u"sEncWithTPM"), u"1");
    EXPECT_EQ(HT_GetEncWithTPMFlag(&flag), HT_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(HT_UpdateEncWithTPMFlag(2), HT_E_INVALID);
    EXPECT_EQ(HT_UpdateEncWithTPMFlag(-1), HT_E_INVALID);
    EXPECT_EQ(HT_UpdateEncWithTPMFlag(0), HT_OK);
    EXPECT_EQ(HT_GetEncWithTPMFlag(&flag), HT_OK);
    EXPECT_EQ(flag, 0);
}

// Each query reads one string item under its own subkey of the option-pack key in the current-user
// root. It returns 1 or 0 rather than a status, so an absent key reads as 0.
TEST_F(HostEnvTest, OptionPackFlagsReadTheirItems) {
    struct Case {
        int32_t (*query)();
        std::u16string_view key;
        std::u16string_view name;
    };
    const std::u16string base = u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\";
    const Case cases[] = {
        {HT_IsIMEnable, u"IM", u"bIMEnable"},
        {HT_IsIMEnableLst, u"IM", u"bLstIMEnableSt"},
        {HT_IsWebMailEnable, u"Webmail", u"bWebMailEnable"},
        {HT_IsWebMailEnableLst, u"Webmail", u"bLstWebMailEnableSt"},
        {HT_IsWinMailEnable, u"Winmail", u"bWinMailEnable"},
        {HT_IsWinMailEnableLst, u"Winmail", u"bLstWinMailEnableSt"},
        {HT_IsDTSEnable, u"DTS", u"bDTSEnable"},
        {HT_IsDTSEnableLst, u"DTS", u"bLstDTSEnableSt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const std::u16string key = base + std::u16string(c.key);
        EXPECT_EQ(c.query(), 0);  // no key
        SetString(Root::kCurrentUser, key, c.name, u"1");
        EXPECT_EQ(c.query(), 1);
        SetString(Root::kCurrentUser, key, c.name, u"0");
        EXPECT_EQ(c.query(), 0);
        // Four characters do not fit the 8 bytes the flag is read with.
        SetString(Root::kCurrentUser, key, c.name, u"0001");
        EXPECT_EQ(c.query(), 0);
        // Three characters plus the terminator fit the 8 bytes, so leading zeros do not stop it
        // reading as 1.
        SetString(Root::kCurrentUser, key, c.name, u"001");
        EXPECT_EQ(c.query(), 1);
    }
}

}  // namespace
}  // namespace tarvos::hostenv_tests
