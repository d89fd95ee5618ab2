#include "ui_fixture.h"

#include "testing/temp_machine_root.h"
#include "uiframe/frame_mgr.h"

namespace uiframe::test {

namespace fs = std::filesystem;

void UiTest::SetUp() {
    fs::path fixture = UIFRAME_FIXTURE_DIR;
    fs::create_directories(root_.driveC() / "ui/Layout");
    fs::create_directories(root_.driveC() / "ui/Language");
    fs::copy_file(fixture / "FrameLayout.XML", root_.driveC() / "ui/Layout/FrameLayout.XML");
    fs::copy_file(fixture / "English.lng", root_.driveC() / "ui/Language/English.lng");
    ASSERT_NE(XApp::InitInstance(), nullptr);
    // A failed load stops the test here and shows the loader's reason.
    ASSERT_TRUE(CFrameMgr::LoadFile(kLayoutPath, kLanguagePath)) << CFrameMgr::LastError();
}

void UiTest::TearDown() {
    XApp::DeleteInstance();
}

std::u16string UiTest::WriteLayout(const std::string& name, const std::string& xml) const {
    tarvos::testing::WriteFileBytes(root_.driveC() / "ui/Layout" / name, xml);
    // Each byte of the name widens to one UTF-16 unit, which holds for ASCII names.
    return u"C:\\ui\\Layout\\" + std::u16string(name.begin(), name.end());
}

}  // namespace uiframe::test
