// Fingerprint verification against the simulated sensor, and the profile answer.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "fpvendor/vendor_status.h"
#include "vendor_fixture.h"

namespace tarvos::fpvtest {
namespace {

// What the bank's callback received, and on which thread.
struct CallbackRecord {
    // The mutex guards the record, because the callback writes it and the test thread reads it.
    std::mutex mutex;
    int calls = 0;
    std::thread::id thread;
    Bytes reply;
};
// The callback is a plain function pointer with no user data, so it reaches the current fixture's
// record through this global, which is set and cleared by the fixture.
CallbackRecord* record = nullptr;

int32_t RecordingCallback(const uint8_t* reply, uint32_t length) {
    const std::lock_guard lock(record->mutex);
    ++record->calls;
    record->thread = std::this_thread::get_id();
    // Copies the reply, so it stays readable after the call returns.
    record->reply.assign(reply, reply + length);
    return 0;
}

class VerifyTest : public BankTest {
protected:
    VerifyTest() { record = &record_; }
    ~VerifyTest() override { record = nullptr; }

    struct Outcome {
        int32_t result = -1;
        std::thread::id caller;
        std::string stamp;
    };

    // FPVerify on a thread of its own with a fresh token.
    std::future<Outcome> VerifyInBackground() {
        // The stamp is taken on the test thread and captured by value, so the outcome can carry it
        // for comparison with the callback text.
        const std::string stamp = Stamp();
        // std::launch::async forces a new thread, so verify can block there while the test thread
        // presents the finger.
        return std::async(std::launch::async, [this, stamp] {
            const Bytes token = Seal(stamp);
            Outcome outcome;
            outcome.caller = std::this_thread::get_id();
            outcome.stamp = stamp;
            outcome.result =
                bank_.verify(RecordingCallback, 1, token.data(), uint32_t(token.size()));
            return outcome;
        });
    }

    // Waits (generously) until the service reports a verification in progress.
    bool WaitUntilVerifying() {
        // Polls the service status every 20 ms for up to 30 s; a status without "verifying=1" or
        // no status keeps it waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<std::string> status = ServiceStatus();
            if (status && status->find("verifying=1") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string CallbackText() {
        const std::lock_guard lock(record_.mutex);
        // Takes the lock because the callback may write the record from the verifying thread.
        return Open(record_.reply).value_or("<reply does not decipher>");
    }

    CallbackRecord record_;
};

TEST_F(VerifyTest, FingerPresentedDuringVerificationAnswersOnTheCallingThread) {
    // A 60-second verify timeout means the finger, not the clock, ends each verification, the
    // "timeout" finger included.
    ASSERT_EQ(Ctl({"verify-timeout", "60000"}), 0);
    const struct {
        const char* finger;
        const char* code;
    } cases[] = {{"match", "0"}, {"mismatch", "5"}, {"timeout", "20"}};
    for (const auto& c : cases) {
        record_.calls = 0;
        std::future<Outcome> verification = VerifyInBackground();
        ASSERT_TRUE(WaitUntilVerifying()) << c.finger;
        ASSERT_EQ(Ctl({"finger", c.finger}), 0);
        const Outcome outcome = verification.get();
        // verify itself returns 0 whatever the finger was; the outcome reaches the caller only
        // through the callback text.
        EXPECT_EQ(outcome.result, 0) << c.finger;
        EXPECT_EQ(record_.calls, 1) << c.finger;
        // The callback ran on the thread that called verify, not on a thread of the library's own.
        EXPECT_EQ(record_.thread, outcome.caller) << c.finger;
        EXPECT_EQ(CallbackText(), outcome.stamp + ";" + c.code) << c.finger;
    }
}

TEST_F(VerifyTest, FingerPresentedJustBeforeCountsAndNoFingerTimesOut) {
    // A finger presented before verify starts is used by the next verification, giving code 5 at
    // once.
    ASSERT_EQ(Ctl({"finger", "mismatch"}), 0);
    const std::string stamp = Stamp();
    const Bytes token = Seal(stamp);
    ASSERT_EQ(bank_.verify(RecordingCallback, 1, token.data(), uint32_t(token.size())), 0);
    EXPECT_EQ(record_.calls, 1);
    EXPECT_EQ(record_.thread, std::this_thread::get_id());
    EXPECT_EQ(CallbackText(), stamp + ";5");

    // With no finger waiting and a 200 ms timeout, the verification ends with code 20.
    ASSERT_EQ(Ctl({"verify-timeout", "200"}), 0);
    const std::string second = Stamp();
    const Bytes secondToken = Seal(second);
    ASSERT_EQ(bank_.verify(RecordingCallback, 1, secondToken.data(), uint32_t(secondToken.size())),
              0);
    // record_.calls is not reset between the two verifications, so 2 counts one callback each.
    EXPECT_EQ(record_.calls, 2);
    EXPECT_EQ(CallbackText(), second + ";20");
}

TEST_F(VerifyTest, SecondVerificationIsBusyAndAbortEndsTheFirstWithoutCallback) {
    ASSERT_EQ(Ctl({"verify-timeout", "60000"}), 0);
    std::future<Outcome> first = VerifyInBackground();
    ASSERT_TRUE(WaitUntilVerifying());

    const Bytes token = Token();
    // A second verify while the first is pending gets kVerifyInProcess.
    EXPECT_EQ(bank_.verify(RecordingCallback, 1, token.data(), uint32_t(token.size())),
              fpvendor::kVerifyInProcess);

    const Bytes abortToken = Token();
    EXPECT_EQ(bank_.verifyAbort(1, abortToken.data(), uint32_t(abortToken.size())), 0);
    // The aborted verify returns 0 but makes no callback.
    EXPECT_EQ(first.get().result, 0);
    EXPECT_EQ(record_.calls, 0);

    // The bank is free again; an abort needs a fresh token too.
    EXPECT_EQ(bank_.verifyAbort(1, abortToken.data(), uint32_t(abortToken.size())),
              fpvendor::kTokenRefused);
    ASSERT_EQ(Ctl({"finger", "match"}), 0);
    const Bytes again = Token();
    // After the abort a new verify is accepted, and the waiting match finger ends it with one
    // callback.
    EXPECT_EQ(bank_.verify(RecordingCallback, 1, again.data(), uint32_t(again.size())), 0);
    EXPECT_EQ(record_.calls, 1);
}

TEST_F(VerifyTest, RefusedTokenFailsWithoutVerifying) {
    ASSERT_EQ(Ctl({"finger", "match"}), 0);
    const Bytes token = Token();
    ASSERT_EQ(Ctl({"verify-timeout", "200"}), 0);
    // A 200 ms timeout keeps this accepted verify short even though the finger is already there.
    ASSERT_EQ(bank_.verify(RecordingCallback, 1, token.data(), uint32_t(token.size())), 0);
    EXPECT_EQ(bank_.verify(RecordingCallback, 1, token.data(), uint32_t(token.size())),
              fpvendor::kTokenRefused);
    const Bytes foreign = *Encrypt("FFEEDDCCBBAA99887766554433221100", Stamp());
    EXPECT_EQ(bank_.verify(RecordingCallback, 1, foreign.data(), uint32_t(foreign.size())),
              fpvendor::kTokenRefused);
    const Bytes fresh = Token();
    // Slot 2 and a null callback are both refused as invalid arguments.
    EXPECT_EQ(bank_.verify(RecordingCallback, 2, fresh.data(), uint32_t(fresh.size())),
              fpvendor::kInvalidArgument);
    EXPECT_EQ(bank_.verify(nullptr, 1, fresh.data(), uint32_t(fresh.size())),
              fpvendor::kInvalidArgument);
    // Only the first verify made a callback; none of the refused calls did.
    EXPECT_EQ(record_.calls, 1);
}

TEST_F(BankTest, ProfileAnswersFollowTheSensorSettings) {
    // Before any profile setting the answer is 1, the same as "none" below.
    EXPECT_EQ(bank_.isUserProfileExist(), 1);
    const struct {
        const char* state;
        int32_t answer;
    } cases[] = {{"enrolled", 0}, {"21", 21}, {"none", 1}, {"enrolled", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Ctl({"profile", c.state}), 0);
        EXPECT_EQ(bank_.isUserProfileExist(), c.answer) << c.state;
    }
    // Kept beside the slots: a new service answers the same.
    const std::optional<int> pid = ServicePid();
    ASSERT_TRUE(pid);
    ASSERT_EQ(Ctl({"stop"}), 0);
    ASSERT_TRUE(WaitUntilGone(*pid));
    // A new service still answers 0 for the last setting, "enrolled", so the setting was kept and
    // not held only in the stopped service.
    EXPECT_EQ(bank_.isUserProfileExist(), 0);

    // PNCtl exits with 2 for an unknown profile state, a negative timeout and a finger command
    // without a value.
    EXPECT_EQ(Ctl({"profile", "someone"}), 2);
    EXPECT_EQ(Ctl({"verify-timeout", "-5"}), 2);
    EXPECT_EQ(Ctl({"finger"}), 2);
}

}  // namespace
}  // namespace tarvos::fpvtest
