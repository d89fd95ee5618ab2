/*
 * Builds a private machine for each test and provides the helpers the tests share. SetUp maps
 * drives C and D to folders under the root and fills a product folder: copies of the libraries and
 * bitmaps that tests delete, links for the rest, and recorded FileCrypt.exe and DriveProxy.exe. It
 * then runs product setup, initializes COM, loads ShellMenu.dll and registers it, so Create can
 * reach the class through CoCreateInstance. The file helpers return Windows-style paths under
 * C:\work or D:\, and starts_ records each program the handler starts.
 */
#include "shellmenu_fixture.h"

#include <cstdlib>

#include "ciphercore/ciphercore.h"
#include "identity.h"
#include "platform/accounts.h"
#include "platform/com/class_context.h"
#include "platform/com/initialize.h"
#include "platform/com/inproc_server.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "testing/cipher_inputs.h"

namespace tarvos::shellmenu::test {

void ShellMenuTest::SetUp() {
    // C and D map to folders under the root, and Z maps to the host's root.
    testing::WriteFileBytes(root_.root() / "drives",
                            "C: drive_c fixed NTFS\nD: drive_d fixed NTFS\nZ: / fixed\n");
    fs::create_directories(root_.root() / "drive_d");
    platform::EnsureProfile(platform::CurrentAccount());
    ::unsetenv("TARVOS_TEST_COFFER");

    const fs::path built = TARVOS_PRODUCT_FOLDER;
    fs::create_directories(product() / "Layout" / "Images");
    // These are copied rather than linked because tests delete them, and a deleted copy leaves the
    // built file intact.
    for (const char* file : {"ShellMenu.dll", "CipherCore.dll"})
        fs::copy_file(built / file, product() / file);
    // DriveMgr.dll comes from TARVOS_FAKE_DRIVEMGR, whose answer follows TARVOS_TEST_COFFER.
    fs::copy_file(TARVOS_FAKE_DRIVEMGR, product() / "DriveMgr.dll");
    // What they load besides, as an installed product folder holds it.
    for (const char* file : {"ProdUtil.dll", "KeyVault.dll", "libtarvos-platform.so"})
        fs::create_symlink(built / file, product() / file);
    for (const char* bitmap : {"mainMenu.bmp", "encMenu.bmp", "decMenu.bmp", "CofferMenu.bmp"})
        fs::copy_file(built / "Layout" / "Images" / bitmap,
                      product() / "Layout" / "Images" / bitmap);
    starts_.WriteStandIn(product() / "FileCrypt.exe");
    starts_.WriteStandIn(product() / "DriveProxy.exe");

    // Setup must have run for the handler to offer entries; the readiness test clears bSetupDone
    // to undo it.
    ASSERT_TRUE(ProductUtility::DoSetup());
    ASSERT_TRUE(com::Succeeded(com::CoInitializeEx(nullptr, 0)));
    shellMenu_ = platform::Module::Load(product() / "ShellMenu.dll");
    ASSERT_TRUE(shellMenu_);
    // Registration must come before any Create, since class creation goes through the registry.
    ASSERT_EQ(CallExport("DllRegisterServer"), com::S_OK);
}

void ShellMenuTest::TearDown() {
    com::CoUninitialize();
    ::unsetenv("TARVOS_TEST_COFFER");
}

com::HRESULT ShellMenuTest::CallExport(const char* name) {
    auto* entry = shellMenu_.EntryAs<com::HRESULT()>(name);
    // A missing export gives E_NOTIMPL instead of a call through null.
    return entry != nullptr ? entry() : com::E_NOTIMPL;
}

std::u16string ShellMenuTest::PlainFile(const std::string& name, bool onCofferDrive) {
    const fs::path folder = onCofferDrive ? root_.root() / "drive_d" : root_.work();
    testing::WriteFileBytes(folder / name, "plain contents");
    return (onCofferDrive ? u"D:\\" : u"C:\\work\\") + platform::Utf8ToWide(name);
}

std::u16string ShellMenuTest::EncryptedFile(const std::string& name, bool onCofferDrive) {
    // The plain source gets the name plus ".plain" and sits next to the destination; it is
    // encrypted under a 32-byte key derived from "password1", then removed, so only the encrypted
    // file remains.
    const std::u16string source = PlainFile(name + ".plain", onCofferDrive);
    const std::u16string destination =
        (onCofferDrive ? u"D:\\" : u"C:\\work\\") + platform::Utf8ToWide(name);
    const auto key = testing::PasswordKey("password1", 32);
    EXPECT_EQ(ZUZA_DualPasswordFileEncryptW(source.c_str(), nullptr, destination.c_str(),
                                            key.data(), key.data(), 32, 0, nullptr, nullptr),
              0u);
    fs::remove(platform::ToHostPath(source));
    return destination;
}

std::u16string ShellMenuTest::Folder(const std::string& name) {
    fs::create_directories(root_.work() / name);
    return u"C:\\work\\" + platform::Utf8ToWide(name);
}

com::ComPtr<platform::IContextMenu> ShellMenuTest::Create(
    const std::vector<std::u16string>& selection) {
    com::ComPtr<platform::IShellExtInit> init;
    EXPECT_EQ(com::CoCreateInstance(kClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    platform::IID_IShellExtInit, init.put()),
              com::S_OK);
    com::ComPtr<platform::IContextMenu> menu;
    // If creation failed, the returned pointer is empty.
    if (!init) return menu;
    const auto data = platform::MakeFileDropDataObject(selection);
    EXPECT_EQ(init->Initialize(nullptr, data.get(), nullptr), com::S_OK);
    EXPECT_EQ(init.As(platform::IID_IContextMenu, menu), com::S_OK);
    return menu;
}

// Texts of the first item that has a submenu. The result is nullopt when no item has one and an
// empty vector when that submenu is empty.
std::optional<std::vector<std::u16string>> ShellMenuTest::SubmenuTexts(const platform::Menu& menu) {
    for (size_t i = 0; i < menu.ItemCount(); ++i) {
        const platform::MenuItem& item = menu.ItemAt(i);
        if (!item.submenu) continue;
        std::vector<std::u16string> texts;
        for (size_t j = 0; j < item.submenu->ItemCount(); ++j)
            texts.push_back(item.submenu->ItemAt(j).text);
        return texts;
    }
    return std::nullopt;
}

std::vector<std::string> ShellMenuTest::WaitForStartedProgram() {
    return starts_.WaitForStart();
}

}  // namespace tarvos::shellmenu::test
