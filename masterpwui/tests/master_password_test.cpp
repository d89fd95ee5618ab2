// The rules of the master password windows, and a change across the three homes with a failure
// injected at each step: afterwards exactly one password opens all three.

#include "master_password.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "masterpwui/masterpwui.h"
#include "masterpwui_fixture.h"
#include "password_rules.h"
#include "platform/registry.h"

namespace tarvos::masterpwui::test {
namespace {

// Checks the password rules directly, then runs ChangeMasterPassword and SetInitialMasterPassword
// over FailingHomes. FailingHomes passes each call to the product's homes but throws once before
// one chosen step. The parameterized test injects a failure at each of four steps and expects
// kFailed, with the old password and hint left in every home. kNewPassword contains a space and
// kNewHint contains apostrophes, so both are stored as typed or the checks fail.
constexpr char16_t kNewPassword[] = u"N3w pass!";
constexpr char16_t kNewHint[] = u"Bob's 'other' one";

// Complete input means four to twelve characters, a confirmation equal in case, a non-empty hint
// and, when the current field is present, a non-empty current password. std::nullopt marks the
// initial view, which has no current field.
TEST(PasswordRules, InputIsCompleteOnlyWithEveryFieldRight) {
    struct Case {
        const char* what;
        PasswordInput input;
        bool complete;
    };
    const Case cases[] = {
        {"initial view", {u"abcd", u"abcd", u"h", std::nullopt}, true},
        {"change dialog", {u"abcd", u"abcd", u"h", u"old"}, true},
        {"three characters", {u"abc", u"abc", u"h", u"old"}, false},
        {"twelve characters", {u"abcdefghijkl", u"abcdefghijkl", u"h", u"old"}, true},
        {"thirteen characters", {u"abcdefghijklm", u"abcdefghijklm", u"h", u"old"}, false},
        {"confirmation differs", {u"abcd", u"abce", u"h", u"old"}, false},
        {"confirmation differs in case", {u"abcd", u"ABCD", u"h", u"old"}, false},
        {"no hint", {u"abcd", u"abcd", u"", u"old"}, false},
        {"no current password", {u"abcd", u"abcd", u"h", u""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputComplete(c.input), c.complete) << c.what;
}

// An empty message means the password is accepted. The last case shows the rule is reported before
// the mismatch: "abc" against "xyz" earns PswdIncorrectRule.
TEST(PasswordRules, NewPasswordsEarnTheirMessage) {
    struct Case {
        std::u16string password, confirmation;
        std::u16string_view message;
    };
    const Case cases[] = {
        {u"abcd", u"abcd", u""},
        {u"a b~", u"a b~", u""},
        {u"abc", u"abc", u"PswdIncorrectRule"},                      // too short
        {u"abcdefghijklm", u"abcdefghijklm", u"PswdIncorrectRule"},  // too long
        {u"", u"", u"PswdIncorrectRule"},                            // empty
        {u"ab\tcd", u"ab\tcd", u"PswdIncorrectRule"},                // not printable
        {u"abcé", u"abcé", u"PswdIncorrectRule"},                    // outside ASCII
        {u"abcd", u"abce", u"PswdMatchError"},
        {u"abc", u"xyz", u"PswdIncorrectRule"},  // the rule is told first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewPasswordProblem(c.password, c.confirmation), c.message)
            << std::string(c.password.begin(), c.password.end());
    }
}

// "aaaa" estimates 9 bits and sits at position 9 with verdict Pswd_Weak. The empty password gets
// no verdict and position 0. The strong sample reaches kStrongBits, and its position stays within
// kStrengthScale.
TEST(PasswordRules, StrengthFollowsTheEstimate) {
    EXPECT_EQ(EstimateStrength(u"").verdictKey, u"");
    EXPECT_EQ(EstimateStrength(u"").position, 0);
    const Strength weak = EstimateStrength(u"aaaa");
    EXPECT_EQ(weak.bits, 9u);
    EXPECT_EQ(weak.position, 9);
    EXPECT_EQ(weak.verdictKey, u"Pswd_Weak");
    const Strength strong = EstimateStrength(u"Q7#v x!Lp@9z");
    EXPECT_GE(strong.bits, kStrongBits);
    EXPECT_LE(strong.position, kStrengthScale);
    EXPECT_EQ(strong.verdictKey, u"Pswd_Strong");
}

// The product's homes with a failure injected before one step.
enum class Step { kNone, kCoffer, kMasterKey, kStorePassword, kStoreHint };

// Decorates ProductPasswordHomes: reads pass straight through, and each write first calls Fail
// with its step. kMasterKey covers both CreateMasterKey and ChangeMasterKey.
class FailingHomes final : public PasswordHomes {
public:
    explicit FailingHomes(Step failing) : failing_(failing), real_(ProductPasswordHomes()) {}

    Secret StoredPassword() override { return real_->StoredPassword(); }
    std::u16string StoredHint() override { return real_->StoredHint(); }
    void StorePassword(std::u16string_view password) override {
        Fail(Step::kStorePassword);
        real_->StorePassword(password);
    }
    void StoreHint(std::u16string_view hint) override {
        Fail(Step::kStoreHint);
        real_->StoreHint(hint);
    }
    void CreateMasterKey(std::u16string_view password) override {
        Fail(Step::kMasterKey);
        real_->CreateMasterKey(password);
    }
    void ChangeMasterKey(std::u16string_view current, std::u16string_view next) override {
        Fail(Step::kMasterKey);
        real_->ChangeMasterKey(current, next);
    }
    bool ChangeCofferPassword(std::u16string_view current, std::u16string_view next) override {
        Fail(Step::kCoffer);
        return real_->ChangeCofferPassword(current, next);
    }

private:
    // Fails the step once: putting it back afterwards works.
    void Fail(Step step) {
        if (step != failing_) return;
        // Cleared before the throw, so that putting the step back while rolling back reaches the
        // real home.
        failing_ = Step::kNone;
        throw std::runtime_error("injected failure");
    }

    Step failing_;
    std::unique_ptr<PasswordHomes> real_;
};

class MasterPasswordChange : public MasterPwTest, public ::testing::WithParamInterface<Step> {};

// Before the change, every home takes kFirstPassword; it must do so again after the injected
// failure, with the first hint kept.
TEST_P(MasterPasswordChange, AFailingStepLeavesTheCurrentPasswordEverywhere) {
    MakeCoffer();
    ExpectEveryHomeTakes(kFirstPassword, kNewPassword);
    FailingHomes homes(GetParam());
    EXPECT_EQ(ChangeMasterPassword(homes, kFirstPassword, kNewPassword, kNewHint),
              ChangeOutcome::kFailed);
    ExpectEveryHomeTakes(kFirstPassword, kNewPassword);
    EXPECT_EQ(StoredHint(), kFirstHint);
}

INSTANTIATE_TEST_SUITE_P(EachStep, MasterPasswordChange,
                         ::testing::Values(Step::kCoffer, Step::kMasterKey, Step::kStorePassword,
                                           Step::kStoreHint));

class MasterPassword : public MasterPwTest {};

// With no failure, every home moves to kNewPassword and the hint with quotes comes back unchanged.
TEST_F(MasterPassword, AChangeMovesEveryHomeAndKeepsTheHintAsTyped) {
    MakeCoffer();
    FailingHomes homes(Step::kNone);
    EXPECT_EQ(ChangeMasterPassword(homes, kFirstPassword, kNewPassword, kNewHint),
              ChangeOutcome::kChanged);
    ExpectEveryHomeTakes(kNewPassword, kFirstPassword);
    EXPECT_EQ(StoredHint(), kNewHint);
}

// Without MakeCoffer the account has no Coffer record, yet the change still reports kChanged for
// the other homes.
TEST_F(MasterPassword, AnAccountWithoutCofferChangesTheOtherHomes) {
    FailingHomes homes(Step::kNone);
    EXPECT_EQ(ChangeMasterPassword(homes, kFirstPassword, kNewPassword, kNewHint),
              ChangeOutcome::kChanged);
    ExpectEveryHomeTakes(kNewPassword, kFirstPassword, false);
}

TEST_F(MasterPassword, AWrongCurrentPasswordChangesNothing) {
    MakeCoffer();
    FailingHomes homes(Step::kNone);
    // Near misses: a missing digit, a lowercase first letter, a trailing space, and empty. Each
    // gives kWrongCurrent, so the comparison is exact.
    for (const char16_t* wrong : {u"Master9", u"master99", u"Master99 ", u""}) {
        EXPECT_EQ(ChangeMasterPassword(homes, wrong, kNewPassword, kNewHint),
                  ChangeOutcome::kWrongCurrent);
    }
    ExpectEveryHomeTakes(kFirstPassword, kNewPassword);
}

// A failing master-key step makes SetInitialMasterPassword return false and keeps the old password
// and hint. The second run with working homes sets both.
TEST_F(MasterPassword, TheFirstPasswordIsSetEverywhereOrNowhere) {
    FailingHomes failing(Step::kMasterKey);
    EXPECT_FALSE(SetInitialMasterPassword(failing, kNewPassword, kNewHint));
    ExpectEveryHomeTakes(kFirstPassword, kNewPassword, false);
    EXPECT_EQ(StoredHint(), kFirstHint);

    FailingHomes homes(Step::kNone);
    EXPECT_TRUE(SetInitialMasterPassword(homes, kNewPassword, kNewHint));
    ExpectEveryHomeTakes(kNewPassword, kFirstPassword, false);
    EXPECT_EQ(StoredHint(), kNewHint);
}

// Returns 1 without the RunOnce key, or with it but no "IsTarvosReboot" value. It returns 0 while
// that value exists, and 1 again once it is deleted.
TEST_F(MasterPassword, ARestartIsPendingWhileTheInstallersValueIsThere) {
    namespace registry = platform::registry;
    constexpr char16_t kRunOnce[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    EXPECT_EQ(TRV_IsRebootAfterInstall(), 1) << "no RunOnce key";
    registry::Key key;
    ASSERT_EQ(
        registry::Key::Create(registry::Root::kCurrentUser, kRunOnce, registry::kAllAccess, key),
        0u);
    EXPECT_EQ(TRV_IsRebootAfterInstall(), 1) << "no value";
    ASSERT_EQ(key.SetString(u"IsTarvosReboot", u"1"), 0u);
    EXPECT_EQ(TRV_IsRebootAfterInstall(), 0);
    ASSERT_EQ(key.DeleteValue(u"IsTarvosReboot"), 0u);
    EXPECT_EQ(TRV_IsRebootAfterInstall(), 1);
    EXPECT_EQ(TRV_ConsolePluginAuth(), 1);
}

}  // namespace
}  // namespace tarvos::masterpwui::test
