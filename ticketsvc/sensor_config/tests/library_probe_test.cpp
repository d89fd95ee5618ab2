/*
 * Tests the library probe: a plain file name loads from the product folder, while
 * LoadLibraryFromFolder refuses anything that is not a plain name, even a path that leads back to
 * the same file.
 */
#include "sensor_config/library_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvos::ticketsvc {
namespace {

TEST(LibraryProbe, LoadsAVendorLibraryFromTheProductFolder) {
    EXPECT_TRUE(std::filesystem::exists(ProductFolder() / "SensorVendorFixture.dll"));
    EXPECT_TRUE(LoadLibraryFromProductFolder(VENDOR_FIXTURE_NAME));
    EXPECT_FALSE(LoadLibraryFromProductFolder(u"NoSuchVendor.dll"));
}

TEST(LibraryProbe, TakesOnlyAPlainFileName) {
    const std::filesystem::path folder = ProductFolder();
    // Goes up and back into the same folder, so it names the right file, but as a relative path.
    const std::u16string nameInFolder =
        u"..\\" + folder.filename().u16string() + u"\\" + VENDOR_FIXTURE_NAME;
    const std::u16string absolute = (folder / "SensorVendorFixture.dll").u16string();
    for (std::u16string_view name :
         {std::u16string_view(u""), std::u16string_view(u"."), std::u16string_view(u".."),
          std::u16string_view(nameInFolder), std::u16string_view(absolute),
          std::u16string_view(u"./SensorVendorFixture.dll"),
          std::u16string_view(u"SensorVendorFixture.dll\0x", 25)}) {
        EXPECT_FALSE(LoadLibraryFromFolder(folder, name)) << folder / name;
    }
    // An empty folder refuses even a good name.
    EXPECT_FALSE(LoadLibraryFromFolder({}, VENDOR_FIXTURE_NAME));
}

}  // namespace
}  // namespace tarvos::ticketsvc
