// An account that may not attach or mount disks has the ticket service open, show, hide and close
// them through the drive-request block.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "coffer_fixture.h"
#include "testing/account_machine.h"
#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {
namespace {

const std::filesystem::path kProduct = PRODUCT_DIR;
const std::filesystem::path kServiceHost = SERVICE_HOST;

using ServiceRequestTest = CofferTest;

TEST_F(ServiceRequestTest, AnAccountWithoutRightsHasTheServiceDoTheSteps) {
    testing::TemporaryAccount account;
    if (!account.Made()) GTEST_SKIP() << "no throw-away account could be made";
    testing::PrepareMachineFor(account);
    CreateImage("my.vmdf", 20);
    ASSERT_EQ(VIZUV_DiskMount(0, ImagePath("my.vmdf").c_str(), kKey.data(), 16, "Coffer"), 0);

    // Without the service the request has nowhere to go; the account cannot take the root's
    // steps either.
    const auto alone = testing::RunInChild(
        [] {
            return std::vector<int64_t>{VIZUV_DiskOpen(0, 0), VIZUV_DiskShow(0, "Coffer", 0),
                                        VIZUV_MediaRemove(0), VIZUV_DiskUnMount(0)};
        },
        &account);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*alone, (std::vector<int64_t>{1062, 1062, 5, 5}));

    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const auto served = testing::RunInChild(
        [] {
            std::vector<int64_t> results;
            results.push_back(VIZUV_DiskOpen(0, 0));
            results.push_back(VIZUV_DiskShow(0, "Coffer", 0));
            results.push_back(VIZUV_DiskShow(0, "Coffer", 0));
            results.push_back(VIZUV_QueryDriveLetter(0));
            uint32_t isOpen = 0;
            results.push_back(VIZUV_DiskCheckIsOpen(0, &isOpen));
            results.push_back(isOpen);
            results.push_back(VIZUV_DiskHide(0, 0));
            results.push_back(VIZUV_DiskHide(0, 0));
            results.push_back(VIZUV_DiskClose(0, 0));
            results.push_back(VIZUV_DiskOpen(1, 0));
            return results;
        },
        &account);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, (std::vector<int64_t>{0, 0, 7014, u'D', 0, 1, 0, 7016, 0, 7017}));
    uint32_t isOpen = 1;
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &isOpen), 0u);
    EXPECT_EQ(isOpen, 0u);
}

}  // namespace
}  // namespace tarvos::vdisk::test
