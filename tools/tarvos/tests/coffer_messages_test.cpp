// What the user reads for each of DriveMgr's answers.

#include "coffer_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvos::cli {
namespace {

using ::testing::HasSubstr;

TEST(CofferMessages, SuccessAnswersHaveNoMessage) {
    EXPECT_FALSE(CofferFailure(CofferCall::kCreate, 0));
    EXPECT_FALSE(CofferFailure(CofferCall::kOpen, 2));
    EXPECT_FALSE(CofferFailure(CofferCall::kClose, 1));
    EXPECT_FALSE(CofferFailure(CofferCall::kChange, 0));
    EXPECT_FALSE(CofferFailure(CofferCall::kChangePassword, 0));
}

TEST(CofferMessages, EveryFailureSaysWhat) {
    struct Case {
        CofferCall call;
        int32_t result;
        const char* says;
    };
    const Case cases[] = {
        {CofferCall::kCreate, 1, "could not be created"},
        {CofferCall::kOpen, 3, "stored password does not open it"},
        {CofferCall::kOpen, 65535, "already open, or could not be opened"},
        {CofferCall::kOpen, 0, "could not be opened (code 0)"},
        {CofferCall::kOpen, 1, "could not be opened (code 1)"},
        {CofferCall::kClose, 0, "are files on it in use"},
        {CofferCall::kClose, 65535, "not open"},
        {CofferCall::kChange, 1, "the change failed; the Coffer was left as it was (code 1)"},
        {CofferCall::kChange, 3005, "must end in .vmdf"},
        {CofferCall::kChange, 3007, "no image path"},
        {CofferCall::kChange, 6102, "not enough free space on the target drive"},
        {CofferCall::kChange, 6112, "current image could not be found"},
        {CofferCall::kChange, 6126, "could not be put in place"},
        {CofferCall::kChange, 6127, "differed from its original"},
        {CofferCall::kChange, 6128, "already at that path"},
        {CofferCall::kChange, 112, "the disk is full"},
        {CofferCall::kChange, 5, "access was denied"},
        {CofferCall::kChange, 6106, "(code 6106)"},
        {CofferCall::kChangePassword, 12, "current password is wrong"},
        {CofferCall::kChangePassword, 1, "no Coffer for this account"},
        {CofferCall::kChangePassword, 13, "missing or damaged"},
        {CofferCall::kChangePassword, 8, "could not be written"},
        {CofferCall::kChangePassword, 99, "could not be changed (code 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result));
        const auto message = CofferFailure(c.call, c.result);
        ASSERT_TRUE(message);
        EXPECT_THAT(*message, HasSubstr(c.says));
    }
}

TEST(CofferMessages, StateNames) {
    EXPECT_EQ(CofferStateName(2), "open");
    EXPECT_EQ(CofferStateName(1), "closed");
    EXPECT_EQ(CofferStateName(65535), "none");
}

}  // namespace
}  // namespace tarvos::cli
