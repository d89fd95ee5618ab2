// FpLink against the vendor's real bank service: stores, status, both verification paths, abort,
// the kill of the console's bank service, and the library without the vendor's software.

#include "fplink/fplink.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "fpvendor/key_init.h"
#include "fpvendor/sensor_crypt_api.h"
#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
namespace registry = tarvos::platform::registry;

// The installation folder from which the tests run PNCtl.exe and load SensorCryptApi.dll.
const fs::path kProduct = PRODUCT_DIR;

// What the callbacks of a verification heard.
struct Outcome {
    bool success = false;
    std::string slot1;
    std::string slot2;
    // The failure code; it stays 0 for a success.
    int32_t failure = 0;
};

// Queues every callback the library makes, in arrival order, so a test can take them one at a
// time. The condition variable wakes a waiting Next as soon as an outcome arrives.
class Heard {
public:
    void Success(const char* slot1, const char* slot2) {
        const std::lock_guard lock(lock_);
        outcomes_.push_back({true, slot1, slot2, 0});
        arrived_.notify_all();
    }
    void Failure(int32_t code) {
        const std::lock_guard lock(lock_);
        outcomes_.push_back({false, {}, {}, code});
        arrived_.notify_all();
    }
    std::optional<Outcome> Next() {
        std::unique_lock lock(lock_);
        // Waits at most 30 seconds; nullopt then lets the test fail on ASSERT_TRUE instead of
        // hanging.
        if (!arrived_.wait_for(lock, std::chrono::seconds(30),
                               [&] { return !outcomes_.empty(); })) {
            return std::nullopt;
        }
        // Takes the oldest outcome, so consecutive verifications are checked in the order they
        // answered.
        Outcome first = outcomes_.front();
        outcomes_.erase(outcomes_.begin());
        return first;
    }
    size_t Count() {
        const std::lock_guard lock(lock_);
        return outcomes_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Outcome> outcomes_;
};

// A global, because the library's callbacks are plain function pointers with no context argument;
// OnSuccess and OnFailure forward to it.
Heard g_heard;

void OnSuccess(const char* slot1, const char* slot2) {
    g_heard.Success(slot1, slot2);
}
void OnFailure(int32_t code) {
    g_heard.Failure(code);
}

class FpLinkTest : public ::testing::Test {
protected:
    // Before each test, points the product at a fresh temporary machine root and records the
    // current session as the console session. It also installs the vendor key initialisation and
    // opens the key store under the current account's local app-data folder.
    void SetUp() override {
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        tarvos::testing::WriteFileBytes(root_.root() / "console-session",
                                        std::to_string(p::CurrentSessionId()));
        tarvos::fpvendor::InstallKeyInit();
        const p::Account me = p::CurrentAccount();
        p::EnsureProfile(me);
        ASSERT_EQ(
            RIZU_InitKeyStore((p::LocalAppDataFolder(me) + u"\\Qarnco\\Tarvos\\Data\\").c_str()),
            0);
        // A short verification timeout for every test; the abort test raises it to 20000 so its
        // first verification is still pending when the second is tried.
        ASSERT_EQ(Ctl({"verify-timeout", "2000"}), 0);
    }
    void TearDown() override {
        // Stops the bank service; its exit code is ignored.
        Ctl({"stop"});
        ::unsetenv("TARVOS_ROOT");
    }

    static int Ctl(const std::vector<std::string>& arguments) {
        // Runs the control program with the given arguments and returns its exit code.
        return p::WaitForProcess(p::StartProcess(kProduct / "PNCtl.exe", arguments));
    }

    // The master password the key store checks against.
    static void SetMasterPassword(const std::string& password) {
        uint32_t status = 0;
        // Transcodes the password to a 16-byte key. The key is copied out before the library's
        // buffer is freed, and the copy goes to the key store.
        uint8_t* key =
            ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), 16, &status);
        ASSERT_NE(key, nullptr);
        const std::vector<uint8_t> transcoded(key, key + 16);
        ZUZA_FreeMemory(key);
        ASSERT_EQ(tarvos::keyvault::SetMasterPasswordKey(transcoded), 0u);
    }

    // Whether the bank reports a verification in progress within the timeout.
    static bool BankIsVerifying(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polls the status about every 20 ms until it reports verifying=1 or the deadline passes.
        while (std::chrono::steady_clock::now() < deadline) {
            const tarvos::testing::ProgramResult status =
                tarvos::testing::RunProgram(kProduct / "PNCtl.exe", {"status"});
            if (status.exitCode == 0 && status.out.find("verifying=1") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs DERA_Verify on a thread of its own (it returns once the bank has answered).
    static std::future<int32_t> VerifyInBackground() {
        // std::launch::async forces a new thread, so the test thread can drive the finger while
        // DERA_Verify blocks.
        return std::async(std::launch::async, [] { return DERA_Verify(&OnSuccess, &OnFailure); });
    }

    tarvos::testing::TempMachineRoot root_;
};

TEST_F(FpLinkTest, AnEmptyPasswordIsNotStored) {
    ASSERT_EQ(Ctl({"profile", "enrolled"}), 0);
    // Null and empty passwords still return 0, yet the status below shows that slot 1 stays empty.
    EXPECT_EQ(DERA_SetSuPwd(""), 0);
    EXPECT_EQ(DERA_SetDefPwd(nullptr), 0);
    EXPECT_EQ(DERA_SetFPPwd(7, ""), 0);
    // Installed, profile, ready; slot 1 empty (the bank answers 4 and that is no failure).
    EXPECT_EQ(DERA_GetFPDeviceStatus(), FPS_INSTALLED | FPS_PROFILE | FPS_READY);
}

TEST_F(FpLinkTest, StatusFollowsTheProfileAndTheStoredPassword) {
    struct Case {
        const char* profile;
        bool stored;
        uint32_t status;
    };
    // The cases run in order on the same store, so the last one leaves the profile enrolled and a
    // password stored in slot 1.
    const Case cases[] = {
        {"none", false, FPS_INSTALLED},
        {"21", false, FPS_INSTALLED | FPS_PROFILE | FPS_PROFILE_21},
        {"enrolled", false, FPS_INSTALLED | FPS_PROFILE | FPS_READY},
        {"enrolled", true, FPS_INSTALLED | FPS_PROFILE | FPS_PASSWORD | FPS_READY},
    };
    EXPECT_EQ(DERA_IsDriverInstalled(), 1);
    for (const Case& c : cases) {
        ASSERT_EQ(Ctl({"profile", c.profile}), 0);
        if (c.stored) {
            ASSERT_EQ(DERA_SetSuPwd("Rosebud12"), 0);
        }
        EXPECT_EQ(DERA_GetFPDeviceStatus(), c.status) << c.profile << " " << c.stored;
    }
    // The last case's status, checked again as a raw number.
    EXPECT_EQ(DERA_GetFPDeviceStatus(), 0x2Bu);
    // Deleting slot 1 takes the password bit away.
    EXPECT_EQ(DERA_DelFPPwd(1), 1);
    EXPECT_EQ(DERA_GetFPDeviceStatus(), FPS_INSTALLED | FPS_PROFILE | FPS_READY);
}

TEST_F(FpLinkTest, TheBankHoldsOnlySealedTextAndHandsThePasswordBack) {
    ASSERT_EQ(Ctl({"profile", "enrolled"}), 0);
    SetMasterPassword("Rosebud12");
    ASSERT_EQ(DERA_SetSuPwd("Rosebud12"), 0);
    EXPECT_EQ(DERA_IsSuPwdOK(), 1);

    // Nothing under the machine root holds the password in clear.
    for (const auto& entry : fs::recursive_directory_iterator(root_.root())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("Rosebud12"), std::string::npos) << entry.path();
    }

    // A verified finger hands back the unsealed password of slot 1 (slot 2 is empty).
    auto verification = VerifyInBackground();
    ASSERT_EQ(Ctl({"finger", "match"}), 0);
    EXPECT_EQ(verification.get(), 0);
    const auto outcome = g_heard.Next();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->slot1, "Rosebud12");
    EXPECT_EQ(outcome->slot2, "");

    // Stored without sealing, it no longer unseals: the check fails.
    ASSERT_EQ(DERA_SetSuPwdNonCypher("Rosebud12"), 0);
    EXPECT_EQ(DERA_IsSuPwdOK(), 0);
}

TEST_F(FpLinkTest, EachPathNamesItsFailuresItsOwnWay) {
    ASSERT_EQ(Ctl({"profile", "enrolled"}), 0);
    ASSERT_EQ(DERA_SetSuPwd("Rosebud12"), 0);
    struct Case {
        const char* finger;
        int32_t flatCode;
        int32_t deviceCode;
    };
    // For each finger result, the flat export and the class path report different failure codes
    // through the same callbacks.
    const Case cases[] = {{"mismatch", 5, 2}, {"timeout", 20, 3}};
    for (const Case& c : cases) {
        auto flat = VerifyInBackground();
        ASSERT_EQ(Ctl({"finger", c.finger}), 0);
        // DERA_Verify returns 0 even when the finger fails; the failure arrives only through the
        // callback.
        EXPECT_EQ(flat.get(), 0);
        auto outcome = g_heard.Next();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->failure, c.flatCode) << c.finger;

        // The class path reports through the callbacks the flat export set.
        auto device = std::async(std::launch::async, [] {
            COrbisFingerprintDevice fingerprint;
            return fingerprint.Verify();
        });
        ASSERT_EQ(Ctl({"finger", c.finger}), 0);
        // Verify returns 1 once the bank has answered, whatever the finger did.
        EXPECT_EQ(device.get(), 1);
        outcome = g_heard.Next();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->failure, c.deviceCode) << c.finger;
    }

    // A match on the class path hands over the stored text as it is: still sealed.
    auto device = std::async(std::launch::async, [] {
        COrbisFingerprintDevice fingerprint;
        return fingerprint.Verify();
    });
    ASSERT_EQ(Ctl({"finger", "match"}), 0);
    EXPECT_EQ(device.get(), 1);
    const auto outcome = g_heard.Next();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->success);
    // The text handed back must differ from the clear password, which shows that it is still
    // sealed.
    EXPECT_NE(outcome->slot1, "Rosebud12");
    uint32_t error = 0;
    const char* unsealed =
        RIZU_SealData(outcome->slot1.c_str(), int32_t(outcome->slot1.size()), 0, &error);
    ASSERT_NE(unsealed, nullptr);
    EXPECT_STREQ(unsealed, "Rosebud12");
}

TEST_F(FpLinkTest, ASecondVerificationIsRefusedAndAnAbortEndsTheFirst) {
    ASSERT_EQ(Ctl({"profile", "enrolled"}), 0);
    // A long timeout keeps the first verification pending while the second one is tried.
    ASSERT_EQ(Ctl({"verify-timeout", "20000"}), 0);
    auto first = VerifyInBackground();
    // Only once the bank reports the first in progress does it refuse a second one.
    ASSERT_TRUE(BankIsVerifying(std::chrono::seconds(30)));
    // Any nonzero return counts as the refusal.
    EXPECT_NE(DERA_Verify(&OnSuccess, &OnFailure), 0);
    EXPECT_EQ(DERA_AbortToVerify(), 0);
    // The abort must let the blocked first DERA_Verify return within 10 seconds.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Gives a late callback time to arrive before the outcomes are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An aborted verification calls neither callback.
    EXPECT_EQ(g_heard.Count(), 0u);
}

TEST_F(FpLinkTest, AReplyThatDoesNotAnswerThisVerificationIsRefused) {
    ASSERT_EQ(Ctl({"profile", "enrolled"}), 0);
    ASSERT_EQ(DERA_SetSuPwd("Rosebud12"), 0);
    // Sets the callbacks (and runs one verification).
    auto flat = VerifyInBackground();
    ASSERT_EQ(Ctl({"finger", "mismatch"}), 0);
    // Its return value is not checked; only the callbacks it set matter here.
    flat.get();
    const auto first = g_heard.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->failure, 5);

    // A match reply made for another stamp, as a replay would be.
    void* crypt = ::dlopen((kProduct / "SensorCryptApi.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(crypt, nullptr);
    const auto encrypt = reinterpret_cast<decltype(&EnCryptData)>(::dlsym(crypt, "EnCryptData"));
    // Reply text whose stamp is not the one sent for the verification just run.
    const std::string replay = "20240101000000;0";
    // length starts as the buffer's capacity; the sealed size passed on below is whatever encrypt
    // leaves in it.
    std::vector<uint8_t> sealed(1024);
    uint32_t length = uint32_t(sealed.size());
    ASSERT_EQ(
        encrypt(COrbisFingerprintDevice::KEY_INIT, reinterpret_cast<const uint8_t*>(replay.data()),
                uint32_t(replay.size()), sealed.data(), &length),
        0);
    COrbisFingerprintDevice device;
    // Feeds the sealed reply straight to the handler, as if the bank had sent it. The stamp does
    // not match, so the handler must report failure code 1 instead of a success.
    device.OnVerifyPassword(sealed.data(), length);
    const auto outcome = g_heard.Next();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->failure, 1);
    ::dlclose(crypt);
}

// The console session's bank service, if one runs.
std::optional<int> ConsoleBankService() {
    // Matches both the image name and the active console session, so a bank service running in
    // another session is ignored.
    for (const auto& process : p::ProcessSnapshot()) {
        if (process.imageName == u"PNSVC.exe" && process.sessionId == p::ActiveConsoleSessionId()) {
            return process.pid;
        }
    }
    return std::nullopt;
}

TEST_F(FpLinkTest, WithUserAccountControlOffTheConsolesBankServiceIsEnded) {
    // Opens or creates the UAC policy key in the 64-bit view with full access, which needs the
    // right to write under HKLM.
    registry::Key policies;
    ASSERT_EQ(
        registry::Key::Create(registry::Root::kLocalMachine,
                              u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                              registry::kAllAccess | registry::kView64, policies),
        0u);
    // EnableLUA 1 turns User Account Control on.
    ASSERT_EQ(policies.SetDword(u"EnableLUA", 1), 0u);
    // With it on, initialising connects (and the service runs).
    EXPECT_EQ(DERA_Initialize(), 0);
    ASSERT_TRUE(ConsoleBankService());

    // With UAC turned off, releasing the library must end the console session's bank service.
    ASSERT_EQ(policies.SetDword(u"EnableLUA", 0), 0u);
    EXPECT_EQ(DERA_Release(), 0);
    EXPECT_FALSE(ConsoleBankService());
    // The library does not start it again; the next use of the bank does.
    EXPECT_EQ(DERA_Initialize(), 0);
    EXPECT_FALSE(ConsoleBankService());
}

TEST(FpLinkWithoutVendor, NothingIsInstalledAndNothingWorks) {
    tarvos::testing::TempMachineRoot root;
    // Loads the library build named by FPLINK_WITHOUT_VENDOR with RTLD_LOCAL and looks its exports
    // up by name, apart from the build the other tests call.
    void* library = ::dlopen(FPLINK_WITHOUT_VENDOR, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto status = reinterpret_cast<decltype(&DERA_GetFPDeviceStatus)>(
        ::dlsym(library, "DERA_GetFPDeviceStatus"));
    const auto installed = reinterpret_cast<decltype(&DERA_IsDriverInstalled)>(
        ::dlsym(library, "DERA_IsDriverInstalled"));
    const auto store = reinterpret_cast<decltype(&DERA_SetSuPwdNonCypher)>(
        ::dlsym(library, "DERA_SetSuPwdNonCypher"));
    ASSERT_TRUE(status && installed && store);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(installed(), 0);
    // Storing must fail; any nonzero status is accepted.
    EXPECT_NE(store("Rosebud12"), 0);
    ::dlclose(library);
}

}  // namespace
