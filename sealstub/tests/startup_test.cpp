// The start-up steps in order: restricted account, single instance, automatic authentication, and
// the stub's own dialog only when authentication leaves it to the stub.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "automatic_authentication.h"
#include "decrypt_result.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "restricted_account.h"
#include "sealed_file_fixture.h"
#include "single_instance.h"
#include "stub_startup.h"
#include "stub_texts.h"

namespace tarvos::sealstub::test {
namespace {

// Returns a fixed result and counts its calls, so a test can tell whether start-up reached
// authentication.
class FixedAuthenticator final : public AutomaticAuthenticator {
public:
    explicit FixedAuthenticator(uint32_t result) : result_(result) {}
    uint32_t Authenticate(const StubContext&) override {
        ++calls;
        return result_;
    }
    int calls = 0;

private:
    uint32_t result_;
};

class StartupTest : public SealedFileTest {
protected:
    // The dialog step only counts its runs, and the restriction check ignores the path and returns
    // the given flag.
    int Start(AutomaticAuthenticator& authenticator, bool restricted) {
        const StubContext context{ModuleFromArgument(Host("sealed.exe").string()), 0, messages_,
                                  opener_};
        const StartupSteps steps{authenticator, [this](const StubContext&) { ++dialogs_; },
                                 [restricted](std::u16string_view) { return restricted; }};
        return RunStub(context, steps);
    }
    int dialogs_ = 0;
};

// kShowOwnDialog and kShellUnavailable lead to the dialog, while kAuthenticationHandled and the
// plain value 1 do not; every case exits with kExitOk.
TEST_F(StartupTest, OwnDialogShowsOnlyWhenAuthenticationLeavesItToTheStub) {
    struct Case {
        uint32_t authentication;
        int dialogs;
    } const cases[] = {
        {kAuthenticationHandled, 0}, {kShowOwnDialog, 1}, {kShellUnavailable, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authentication);
        dialogs_ = 0;
        FixedAuthenticator authenticator(c.authentication);
        EXPECT_EQ(Start(authenticator, false), kExitOk);
        EXPECT_EQ(dialogs_, c.dialogs);
    }
    EXPECT_TRUE(messages_.warnings.empty());
}

// The context's language is 0, and the one warning expected is the English text; start-up stops
// before authentication and the dialog.
TEST_F(StartupTest, RestrictedAccountGetsItsMessageAndNothingElse) {
    FixedAuthenticator authenticator(kShellUnavailable);
    EXPECT_EQ(Start(authenticator, true), kExitOk);
    EXPECT_EQ(messages_.warnings, std::vector<std::u16string>{std::u16string(
                                      StubText(TextId::kRestrictedAccount, kEnglish))});
    EXPECT_EQ(authenticator.calls, 0);
    EXPECT_EQ(dialogs_, 0);
}

// Holding the single-instance claim in the test makes the stub's own claim fail, so it ends before
// authenticating.
TEST_F(StartupTest, SecondInstanceEndsWithExitCodeOne) {
    const auto first = SingleInstance::Claim();
    ASSERT_TRUE(first);
    FixedAuthenticator authenticator(kShellUnavailable);
    EXPECT_EQ(Start(authenticator, false), kExitAnotherInstance);
    EXPECT_EQ(authenticator.calls, 0);
    EXPECT_EQ(dialogs_, 0);
}

// The profile folder comes from the AppData path. Only a guest whose stub lies outside that folder
// is restricted. A stub path shorter than the folder, an AppData path with one backslash, or a
// group list without the second identifier gives false.
TEST(RestrictedAccount, GuestsOutsideTheirProfileAreRestricted) {
    const std::vector<std::string> guest{"S-1-5-32-545", "S-1-5-32-546"};
    const std::vector<std::string> user{"S-1-5-32-545"};
    const std::u16string appData = u"C:\\Users\\ann\\AppData\\Roaming";
    struct Case {
        const std::vector<std::string>* groups;
        std::u16string_view appData;
        std::u16string_view stub;
        bool restricted;
    } const cases[] = {
        {&guest, appData, u"D:\\share\\letter.exe", true},
        {&guest, appData, u"C:\\Users\\ann\\Desktop\\letter.exe", false},
        {&guest, appData, u"C:\\Users\\an", false},  // shorter than the profile folder
        {&guest, u"C:\\AppData", u"D:\\share\\letter.exe", false},  // one backslash only
        {&user, appData, u"D:\\share\\letter.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRestricted(*c.groups, c.appData, c.stub), c.restricted)
            << std::string(c.stub.begin(), c.stub.end());
    }
}

// The second argument picks the slot: 0 here with the file password, 1 in the next test with the
// master password.
TEST_F(StartupTest, FilePasswordFromTheShellDecryptsWithoutTheDialog) {
    Seal("a.txt", "contents", "sealed.exe", PasswordKey("opensesame", 24),
         std::vector<uint8_t>(24, 1));
    const StubContext context{ModuleFromArgument(Host("sealed.exe").string()), 0, messages_,
                              opener_};
    EXPECT_EQ(DecryptAfterAuthentication(context, 0, u"opensesame"), kAuthenticationHandled);
    EXPECT_EQ(ReadBytes(Host("a.txt")), "contents");
}

// Reads the current account's personal key from the key store library, seals a file with it as the
// second slot's key, then has the stub open that file through slot 1 with the master password.
TEST_F(StartupTest, MasterPasswordOpensSlotTwoWithTheKeyStoresPersonalKey) {
    // The product's KeyVault.dll, loaded by its path here; the stub's load by name finds it
    // loaded (its soname), whichever search path the sanitizer runtime gives dlopen.
    void* keyVault = ::dlopen(TARVOS_PRODUCT_DIR "/KeyVault.dll", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(keyVault, nullptr) << ::dlerror();
    const auto init =
        reinterpret_cast<int32_t (*)(const char16_t*)>(::dlsym(keyVault, "RIZU_InitKeyStore"));
    const auto getKey = reinterpret_cast<uint8_t* (*)(int32_t, uint32_t*, uint32_t*)>(
        ::dlsym(keyVault, "RIZU_GetKeyFromKeyStore"));
    const auto freeMemory =
        reinterpret_cast<int32_t (*)(void*)>(::dlsym(keyVault, "RIZU_FreeMemory"));
    ASSERT_TRUE(init && getKey && freeMemory);
    const platform::Account account = platform::CurrentAccount();
    platform::EnsureProfile(account);
    // The key store lives in the account's local AppData data folder; EnsureProfile is called for
    // the account first.
    const std::u16string folder =
        platform::LocalAppDataFolder(account) + u"\\Qarnco\\Tarvos\\Data\\";
    ASSERT_EQ(init(folder.c_str()), 0);
    uint32_t length = 0;
    uint32_t error = 0;
    // Key 0 comes back as a block from the library, so it is copied and then released with the
    // library's own free function.
    uint8_t* block = getKey(0, &length, &error);
    ASSERT_NE(block, nullptr) << error;
    const std::vector<uint8_t> personalKey(block, block + length);
    freeMemory(block);
    // The password key is made 32 bytes as well, because Seal passes the first key's size as the
    // length of both.
    ASSERT_EQ(personalKey.size(), 32u);

    Seal("owned.txt", "for the owner", "sealed.exe", PasswordKey("filepass", 32), personalKey);
    const StubContext context{ModuleFromArgument(Host("sealed.exe").string()), 0, messages_,
                              opener_};
    EXPECT_EQ(DecryptAfterAuthentication(context, 1, u"master"), kAuthenticationHandled);
    EXPECT_EQ(ReadBytes(Host("owned.txt")), "for the owner");
    EXPECT_TRUE(messages_.warnings.empty());
    ::dlclose(keyVault);
}

}  // namespace
}  // namespace tarvos::sealstub::test
