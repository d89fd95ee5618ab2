/*
 * Installs the product for the current account: writes a drives file mapping C: and Z:, points
 * TARVOS_ROOT at the root, records the folder, then runs setup.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "produtil/product_utility.h"
#include "testing/installed_product.h"

namespace tarvos::testing {

void InstallProductForCurrentAccount(const TempMachineRoot& root,
                                     const std::filesystem::path& productFolder) {
    WriteFileBytes(root.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    ::setenv("TARVOS_ROOT", root.root().c_str(), 1);
    UseProductFolder(productFolder);
    // Setup is skipped when recording the folder failed fatally.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(ProductUtility::DoSetup());
}

}  // namespace tarvos::testing
