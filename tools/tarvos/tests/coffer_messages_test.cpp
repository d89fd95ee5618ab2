// What the user reads for each of DriveMgr's answers.

#include "coffer_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivemgr/status.h"
#include "keyvault/status.h"
#include "platform/win_error.h"

namespace tarvos::cli {
namespace {

using ::testing::HasSubstr;

// A success answer is different for each call: DM_OK for create and change, DM_OPEN_DONE for open,
// DM_CLOSE_DONE for close and RIZU_OK for a password change. For each of these, CofferFailure
// returns an empty result.
TEST(CofferMessages, SuccessAnswersHaveNoMessage) {
    EXPECT_FALSE(CofferFailure(CofferCall::kCreate, DM_OK));
    EXPECT_FALSE(CofferFailure(CofferCall::kOpen, DM_OPEN_DONE));
    EXPECT_FALSE(CofferFailure(CofferCall::kClose, DM_CLOSE_DONE));
    EXPECT_FALSE(CofferFailure(CofferCall::kChange, DM_OK));
    EXPECT_FALSE(CofferFailure(CofferCall::kChangePassword, RIZU_OK));
}

TEST(CofferMessages, EveryFailureSaysWhat) {
    // Each case pairs a call and its result with a fragment the message must contain. HasSubstr
    // checks only that fragment, so the wording around it can change without breaking the test.
    struct Case {
        CofferCall call;
        int32_t result;
        const char* says;
    };
    // The same result can read differently per call: DM_FAILED reads as a failed change for
    // kChange but as "no Coffer for this account" for kChangePassword. Results with no name of
    // their own, such as 0, 1, 6106 and 99, must appear as a "(code N)" suffix.
    const Case cases[] = {
        {CofferCall::kCreate, DM_FAILED, "could not be created"},
        {CofferCall::kOpen, DM_OPEN_NOT_INSERTED, "stored password does not open it"},
        {CofferCall::kOpen, DM_ANY_FAILURE, "already open, or could not be opened"},
        {CofferCall::kOpen, 0, "could not be opened (code 0)"},
        {CofferCall::kOpen, 1, "could not be opened (code 1)"},
        {CofferCall::kClose, DM_CLOSE_NOT_HIDDEN, "are files on it in use"},
        {CofferCall::kClose, DM_ANY_FAILURE, "not open"},
        {CofferCall::kChange, DM_FAILED,
         "the change failed; the Coffer was left as it was (code 1)"},
        {CofferCall::kChange, DM_CHANGE_NO_IMAGE_EXTENSION, "must end in .vmdf"},
        {CofferCall::kChange, DM_CHANGE_NO_PATH, "no image path"},
        {CofferCall::kChange, DM_CHANGE_NO_FREE_SPACE, "not enough free space on the target drive"},
        {CofferCall::kChange, DM_CHANGE_IMAGE_NOT_FOUND, "current image could not be found"},
        {CofferCall::kChange, DM_CHANGE_RENAME_FAILED, "could not be put in place"},
        {CofferCall::kChange, DM_CHANGE_COPY_DIFFERS, "differed from its original"},
        {CofferCall::kChange, DM_CHANGE_SAME_PATH, "already at that path"},
        {CofferCall::kChange, platform::kErrorDiskFull, "the disk is full"},
        {CofferCall::kChange, platform::kErrorAccessDenied, "access was denied"},
        {CofferCall::kChange, 6106, "(code 6106)"},
        {CofferCall::kChangePassword, RIZU_E_WRONG_PASSWORD, "current password is wrong"},
        {CofferCall::kChangePassword, DM_FAILED, "no Coffer for this account"},
        {CofferCall::kChangePassword, RIZU_E_IMAGE_DAMAGED, "missing or damaged"},
        {CofferCall::kChangePassword, RIZU_E_IO, "could not be written"},
        {CofferCall::kChangePassword, 99, "could not be changed (code 99)"},
    };
    for (const auto& c : cases) {
        // The trace carries the result number, so a failing case can be told apart from the others
        // in the loop.
        SCOPED_TRACE(std::to_string(c.result));
        const auto message = CofferFailure(c.call, c.result);
        // An ASSERT inside the loop returns from the whole test body, so the cases after a missing
        // message go unchecked. It also guards the dereference on the next line.
        ASSERT_TRUE(message);
        EXPECT_THAT(*message, HasSubstr(c.says));
    }
}

TEST(CofferMessages, StateNames) {
    EXPECT_EQ(CofferStateName(DM_STATUS_OPEN), "open");
    EXPECT_EQ(CofferStateName(DM_STATUS_CLOSED), "closed");
    // A result that is neither the open nor the closed status, such as DM_ANY_FAILURE, names the
    // state "none".
    EXPECT_EQ(CofferStateName(DM_ANY_FAILURE), "none");
}

}  // namespace
}  // namespace tarvos::cli
