// The user panel: the name and account type shown, and the account picture.

#include "user_panel.h"

#include <gtest/gtest.h>

#include <QImage>

#include "testing/temp_machine_root.h"

namespace tarvos::mgrconsole {
namespace {
namespace fs = std::filesystem;

// fullName wins over name once it is set; administrator wins over guest, since with both flags set
// the admin key comes back.
TEST(UserPanelTest, NamesTheUserAndTheAccountType) {
    platform::Account account;
    account.name = u"ada";
    EXPECT_EQ(DisplayName(account), u"ada");
    account.fullName = u"Ada Lovelace";
    EXPECT_EQ(DisplayName(account), u"Ada Lovelace");

    EXPECT_EQ(AccountTypeKey(account), u"User_Status_User");
    account.guest = true;
    EXPECT_EQ(AccountTypeKey(account), u"User_Status_Guest");
    account.administrator = true;
    EXPECT_EQ(AccountTypeKey(account), u"User_Status_Admin");
}

// Pictures are real BMP data whatever the name's extension says, so face.png holds BMP bytes too.
class AccountPictureTest : public ::testing::Test {
protected:
    fs::path Picture(const std::string& name, int width = 10, int height = 10) {
        const fs::path path = folder_ / name;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
        return path;
    }
    void SetUp() override { fs::create_directories(folder_); }

    testing::TempMachineRoot root_;
    // Members are initialised in declaration order, so root_ exists before folder_ is built from
    // it.
    fs::path folder_ = root_.work() / "pictures";
};

TEST_F(AccountPictureTest, ComesFromTheDesktopThenTheUsersOwnThenTheFirstOfTheFolder) {
    EXPECT_EQ(FindAccountPicture({{}, folder_, u"ada"}), std::nullopt);
    const fs::path second = Picture("zeta.bmp");
    const fs::path first = Picture("alpha.BMP");
    testing::WriteFileBytes(folder_ / "aaa.txt", "not a picture");
    // A local user without a picture of their own: the folder's first.
    EXPECT_EQ(FindAccountPicture({{}, folder_, u"ada"}), first);
    const fs::path own = Picture("ada.bmp");
    EXPECT_EQ(FindAccountPicture({{}, folder_, u"ada"}), own);
    const fs::path face = Picture("face.png");
    EXPECT_EQ(FindAccountPicture({face, folder_, u"ada"}), face);
    // A desktop picture that is gone does not count.
    EXPECT_EQ(FindAccountPicture({folder_ / "gone.png", folder_, u"ada"}), own);
    // A folder that does not exist gives no picture rather than an error.
    EXPECT_EQ(FindAccountPicture({{}, folder_ / "none", u"ada"}), std::nullopt);
}

TEST_F(AccountPictureTest, LargePicturesShrinkTo48AndSmallOnesKeepTheirSize) {
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // Only pictures with both sides above 48 shrink, and always to 48x48 (100x80 becomes 48x48); a
    // side of 48 or less keeps the picture as it is (100x30, 48x200).
    for (const Case c : {Case{100, 80, 48, 48}, Case{49, 49, 48, 48}, Case{100, 30, 100, 30},
                         Case{48, 200, 48, 200}, Case{20, 20, 20, 20}}) {
        const fs::path source = Picture("source.bmp", c.width, c.height);
        const fs::path png = folder_ / "ada.png";
        // An old file at the target has to be overwritten for the size checks to pass.
        testing::WriteFileBytes(png, "an old file");
        ASSERT_TRUE(WriteAccountPicturePng(source, png));
        const QImage written(QString::fromStdString(png.string()), "PNG");
        EXPECT_EQ(written.width(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(written.height(), c.expectedHeight) << c.width << "x" << c.height;
    }
    // A BMP header without a usable body makes the write fail.
    testing::WriteFileBytes(folder_ / "broken.bmp", "BM not really");
    EXPECT_FALSE(WriteAccountPicturePng(folder_ / "broken.bmp", folder_ / "out.png"));
}

}  // namespace
}  // namespace tarvos::mgrconsole
