// What loading HostEnv.dll does: the user's suite key brought up to the machine's version, or a
// copy of the machine's key for a user who has none. The library is loaded for real (dlopen in a
// child process, so its load-time code runs each time) inside the test's machine root.

#include "initialisation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hostenv_fixture.h"
#include "platform/machine_root.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;
using tarvos::testing::RunInChild;

// Every test loads this one file, found in the folder given by the TARVOS_PRODUCT_DIR build
// definition.
const std::string kLibrary = std::string(TARVOS_PRODUCT_DIR) + "/HostEnv.dll";

// Loads the library in a child; 0 when it loaded and the child ended normally.
std::optional<std::vector<int64_t>> LoadLibraryInChild() {
    // The child reports 1 when dlopen returned a handle and 0 otherwise. A nullopt means
    // RunInChild got no report back from the child.
    return RunInChild([] {
        // RTLD_NOW resolves every symbol at load, so an unresolved dependency shows here as a null
        // handle rather than later. RTLD_LOCAL keeps the library's symbols out of the global
        // namespace.
        void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        return std::vector<int64_t>{library != nullptr ? 1 : 0};
    });
}

// Built on BareMachineTest, so each test starts without any suite key and seeds only what it
// checks.
class InitialisationTest : public BareMachineTest {};

TEST_F(InitialisationTest, LoadingOnAnEmptyMachineMakesAnEmptySuiteKeyAndNeverFails) {
    const auto loaded = LoadLibraryInChild();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, std::vector<int64_t>{1});
    // The user key is made even though the machine had nothing to copy into it.
    EXPECT_TRUE(KeyExists(Root::kCurrentUser, kSuiteKey));
    // From then on the settings work, defaults first.
    EXPECT_EQ(ReadItem(4).text, u"1");
}

// Seeds a string, a DWORD and a nested subkey, so the copy is checked for depth and for value
// types, not only for one string.
TEST_F(InitialisationTest, AUserWithoutSuiteKeyGetsACopyOfTheMachines) {
    SetString(Root::kLocalMachine, kSuiteKey, u"sSystemDir", kProductFolder);
    SetString(Root::kLocalMachine, kSuiteKey, u"Version", u"2.1");
    SetDword(Root::kLocalMachine, kSuiteKey, u"Build", 77);
    // Key::Create inside SetString makes the nested Modules\Coffer key along with the value.
    SetString(Root::kLocalMachine, std::u16string(kSuiteKey) + u"\\Modules\\Coffer", u"Path",
              u"C:\\x");
    ASSERT_TRUE(LoadLibraryInChild().has_value());

    EXPECT_EQ(UserValue(u"sSystemDir"), kProductFolder);
    EXPECT_EQ(UserValue(u"Version"), u"2.1");
    const auto build = GetValue(Root::kCurrentUser, kSuiteKey, u"Build");
    ASSERT_TRUE(build.has_value());
    // The DWORD must stay a DWORD in the user copy, not arrive converted.
    EXPECT_EQ(build->type, registry::kDword);
    EXPECT_EQ(
        GetString(Root::kCurrentUser, std::u16string(kSuiteKey) + u"\\Modules\\Coffer", u"Path"),
        u"C:\\x");
    // The installation folder reaches the programs that read item 2.
    EXPECT_EQ(ReadItem(2).text, kProductFolder);
}

// Every account may write the machine's suite key; the installation folder a new user's copy
// starts with is root's, not one another account put there.
TEST_F(InitialisationTest, TheCopiedInstallationFolderIsRoots) {
    // Only root can run a child as a different account. GTEST_SKIP ends the test body here without
    // a failure.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    const testing::TemporaryAccount attacker;
    // Made() is false when the temporary account could not be created; the test is skipped rather
    // than failed.
    if (!attacker.Made()) GTEST_SKIP() << "useradd could not make a test account";
    // 0755 on the machine root lets the other account traverse into it and reach the registry
    // files below.
    std::filesystem::permissions(machine().root(), std::filesystem::perms(0755));
    SetString(Root::kLocalMachine, kSuiteKey, u"sSystemDir", kProductFolder);
    // This grant is what lets the other account's child open the machine key with full access.
    ASSERT_EQ(registry::GrantUsersWrite(kSuiteKey), 0u);
    ASSERT_EQ(RunInChild(
                  [] {
                      registry::Key key;
                      if (registry::Key::Open(Root::kLocalMachine, kSuiteKey, registry::kAllAccess,
                                              key) != 0) {
                          return 1;
                      }
                      return key.SetString(u"sSystemDir", u"C:\\Planted\\") == 0 ? 0 : 2;
                  },
                  testing::AsOtherAccount(attacker)),
              0);
    ASSERT_TRUE(LoadLibraryInChild().has_value());
    // Although the machine key now holds C:\Planted\, the user copy must still carry
    // kProductFolder.
    EXPECT_EQ(UserValue(u"sSystemDir"), kProductFolder);
}

// The versions differ (2.0 against 2.1). Version and AboutVerInfo take the machine's texts and the
// user's bFirstSetup stays. The machine-only sPSDSerialNumber is not copied across.
TEST_F(InitialisationTest, ANewMachineVersionReplacesTheUsersVersionTextsOnly) {
    SetString(Root::kLocalMachine, kSuiteKey, u"Version", u"2.1");
    SetString(Root::kLocalMachine, kSuiteKey, u"AboutVerInfo", u"Tarvos 2.1");
    SetString(Root::kLocalMachine, kSuiteKey, u"sPSDSerialNumber", u"machine only");
    SetString(Root::kCurrentUser, kSuiteKey, u"Version", u"2.0");
    SetString(Root::kCurrentUser, kSuiteKey, u"AboutVerInfo", u"Tarvos 2.0");
    SetString(Root::kCurrentUser, kSuiteKey, u"bFirstSetup", u"0");
    ASSERT_TRUE(LoadLibraryInChild().has_value());

    EXPECT_EQ(UserValue(u"Version"), u"2.1");
    EXPECT_EQ(UserValue(u"AboutVerInfo"), u"Tarvos 2.1");
    EXPECT_EQ(UserValue(u"bFirstSetup"), u"0");
    EXPECT_FALSE(UserValue(u"sPSDSerialNumber").has_value());
}

// Calls the initialisation directly in the test process, with no library load, because an equal
// version must leave the user's own AboutVerInfo alone.
TEST_F(InitialisationTest, TheSameVersionChangesNothing) {
    SetString(Root::kLocalMachine, kSuiteKey, u"Version", u"2.1");
    SetString(Root::kLocalMachine, kSuiteKey, u"AboutVerInfo", u"Tarvos 2.1");
    SetString(Root::kCurrentUser, kSuiteKey, u"Version", u"2.1");
    SetString(Root::kCurrentUser, kSuiteKey, u"AboutVerInfo", u"mine");
    hostenv::RunInitialisation();
    EXPECT_EQ(UserValue(u"AboutVerInfo"), u"mine");
    // bFirstSetup was missing: the read that checks for the key repaired it.
    EXPECT_EQ(UserValue(u"bFirstSetup"), u"1");
}

// The machine has no AboutVerInfo here, so filling in the missing Version must not create one in
// the user key either.
TEST_F(InitialisationTest, AUserKeyWithoutVersionGetsTheMachines) {
    SetString(Root::kLocalMachine, kSuiteKey, u"Version", u"2.1");
    SetString(Root::kCurrentUser, kSuiteKey, u"bFirstSetup", u"1");
    hostenv::RunInitialisation();
    EXPECT_EQ(UserValue(u"Version"), u"2.1");
    EXPECT_FALSE(UserValue(u"AboutVerInfo").has_value());
}

TEST_F(InitialisationTest, LoadingWithoutAMachineRootTouchesNothing) {
    const auto missing = machine().root() / "not-there";
    // The machine root is changed inside the lambda, so only the child sees the missing folder and
    // the parent's root stays as the fixture set it.
    const auto loaded = RunInChild([&] {
        platform::SetMachineRootForProcess(missing);
        void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        return std::vector<int64_t>{library != nullptr ? 1 : 0};
    });
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, std::vector<int64_t>{1});
    // The load succeeds, yet nothing is created at the missing root.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The child records the index of each name in the list that dlsym cannot find. 1000 stands for the
// library's C++ initialisation symbol being visible.
TEST_F(InitialisationTest, TheLibraryExportsItsInterfaceAndNothingElse) {
    const auto found = RunInChild([] {
        void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::vector<int64_t>{-1};
        std::vector<int64_t> missing;
        const char* names[] = {"HT_ReadINIFileW",
                               "HT_ReadINIFileA",
                               "HT_WriteINIFileW",
                               "HT_WriteINIFileA",
                               "HT_GetLastErrorCode",
                               "HT_GetPSDDiskFilePathW",
                               "HT_SetPSDDiskFilePathA",
                               "HT_GetTempFolderPathW",
                               "HT_GetUserDefaultLang",
                               "HT_GetUserDefaultLangStringA",
                               "HT_SetSVXDefaultLanguage",
                               "HT_IsHelpFileExistsEX",
                               "HT_IsLangINIFileExists",
                               "HT_SetPSDDriveIconW",
                               "HT_WriteLastSPWUseChgTime",
                               "HT_GetLastSPWLogTime",
                               "PathAppendW_s",
                               "PathAppendA_s",
                               "RegAppendW_s",
                               "RegAppendA_s",
                               "HT_Get_TRACE_LOG_PATH",
                               "HT_ValidatePasswordW",
                               "HT_ValidatePasswordA",
                               "EstimatePasswordBitsW",
                               "EstimatePasswordQualityW",
                               "IsStrongPassowrdW",
                               "IsWeekPasswordW",
                               "HT_EnablePSDRunAsStartup",
                               "HT_RunWithoutTPM",
                               "HT_QueryPSDStatusAsStartup",
                               "HT_EnableCCPSDRunAsStartupA",
                               "HT_GetTempPSDDiskFilePathW",
                               "HT_ISCCPSDActiveAsStartup",
                               "HT_UpdateCCPSDStatus",
                               "HT_QueryCCPSDStatus",
                               "HT_CreateProcessExToWait",
                               "HT_ShellExecuteExToWaitEx",
                               "HT_CheckExeRunningA",
                               "HT_CheckOtherAPsRunning",
                               "HT_ISSVXLoaderRunning",
                               "HT_ISGDSRunning",
                               "HT_EnsureLDRunning",
                               "HT_IsRunningElevated",
                               "HT_IsBuildinLocalAdminGroup",
                               "HT_IsGuestsGroup",
                               "HT_IsInteractiveGroup",
                               "HT_IsServiceGroup",
                               "HT_IsUsersGroup",
                               "HT_IsAdministrator",
                               "HT_IsProtectedAdministratorsGroup",
                               "IsUACEnable",
                               "IsStandardUser",
                               "IsUACOffAndStandardUser",
                               "IsUACOffAndNotAdminUser",
                               "HT_IsRunningOnPhysicalConsole",
                               "GetWinFamily",
                               "HT_ISWinXPSP1orLater",
                               "HT_ISUSB_FixHardDisk",
                               "HT_AddAppsToFirewallAuthenticatedAppsListW",
                               "HT_UpdateEncWithTPMFlag",
                               "HT_GetEncWithTPMFlag",
                               "HT_IsDTSEnable",
                               "HT_IsWebMailEnableLst",
                               "TrackUIClicksW",
                               "TrackUIClicksA",
                               "GetRequestURLForWebW"};
        // Indexes are reported rather than names because the child can hand back only int64
        // values.
        for (size_t i = 0; i < std::size(names); ++i) {
            if (::dlsym(library, names[i]) == nullptr) missing.push_back(int64_t(i));
        }
        // The library's own C++ functions stay inside it.
        if (::dlsym(library, "_ZN6tarvos7hostenv17RunInitialisationEv") != nullptr) {
            missing.push_back(1000);
        }
        return missing;
    });
    ASSERT_TRUE(found.has_value());
    // An empty list passes. Otherwise the message shows the first missing index, or 1000 for the
    // visible C++ symbol.
    EXPECT_TRUE(found->empty()) << "first missing index: "
                                << (found->empty() ? -1 : found->front());
}

}  // namespace
}  // namespace tarvos::hostenv_tests
