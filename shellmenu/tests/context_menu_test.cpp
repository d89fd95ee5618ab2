// ShellMenu.dll as a file manager uses it: activated in process, initialized with a selection,
// asked for its menu and told to run an entry.

#include <gtest/gtest.h>

#include <cstring>

#include "identity.h"
#include "platform/accounts.h"
#include "platform/com/class_context.h"
#include "platform/com/inproc_server.h"
#include "platform/global_atoms.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "shellmenu_fixture.h"

namespace tarvos::shellmenu::test {
namespace {

using platform::Menu;
using platform::MenuItem;
namespace registry = platform::registry;

// The first command id given to QueryContextMenu. The submenu's first item gets this id and the
// popup entry gets kFirst + count - 1, so a count of 2 gives ids 100 and 101.
constexpr uint32_t kFirst = 100;
// The built-in entry texts, expected whenever the language file does not supply its own.
const std::u16string kEnc = u"Encrypt File", kDec = u"Decrypt File", kMove = u"Move to Coffer";
using Texts = std::vector<std::u16string>;

// An entry of another handler, marked with a global atom of that name (or none).
MenuItem Foreign(const std::u16string& text, const std::u16string& atomName = u"") {
    // Every foreign item carries id 1; only itemData, the atom, tells whether it belongs to a
    // family handler.
    MenuItem item;
    item.id = 1;
    item.text = text;
    // With an empty name itemData keeps its default, and the item counts as unmarked.
    if (!atomName.empty()) item.itemData = platform::GlobalAddAtom(atomName);
    return item;
}

// The name at that index of kFamilyIdentifiers, used as the atom name that marks an item.
std::u16string Family(size_t index) {
    return std::u16string(kFamilyIdentifiers[index]);
}

class ContextMenuTest : public ShellMenuTest {
protected:
    // Queries a fresh object's menu for the selection into an empty menu.
    std::optional<Texts> Entries(const std::vector<std::u16string>& selection) {
        const auto object = Create(selection);
        auto menu = platform::CreatePopupMenu();
        // Position 0 in an empty menu, 51 ids to draw from, no flags; on success the result is the
        // number of ids used.
        const com::HRESULT hr = object->QueryContextMenu(menu.get(), 0, kFirst, kFirst + 50, 0);
        EXPECT_TRUE(com::Succeeded(hr));
        const auto texts = SubmenuTexts(*menu);
        // SubmenuTexts gives nullopt when no item has a submenu, so a zero count and a missing
        // entry must go together.
        EXPECT_EQ(hr == 0, !texts) << "a count exactly when an entry was added";
        return texts;
    }
};

// In these cases the entries keep the order decrypt, encrypt, move, and move is offered while a
// Coffer exists and some item lies off its drive.
TEST_F(ContextMenuTest, LayoutFollowsWhatTheSelectionHolds) {
    const auto plain = PlainFile("a.txt");
    const auto plain2 = PlainFile("b.txt");
    const auto encrypted = EncryptedFile("a.trv");
    // Created on drive D, which the "D" cases report as the open Coffer's drive.
    const auto onCoffer = EncryptedFile("c.trv", true);
    const auto folder = Folder("folder");
    // Never created, so the item is neither plain nor encrypted.
    const std::u16string missing = u"C:\\work\\missing.txt";
    struct Case {
        const char* what;
        const char* coffer;  // TARVOS_TEST_COFFER; null: no Coffer
        std::vector<std::u16string> selection;
        std::optional<Texts> entries;
    };
    const Case cases[] = {
        {"plain files", nullptr, {plain, plain2}, Texts{kEnc}},
        {"encrypted only", nullptr, {encrypted}, Texts{kDec}},
        {"plain and encrypted", nullptr, {plain, encrypted}, Texts{kDec, kEnc}},
        {"a folder", nullptr, {folder}, Texts{kDec, kEnc}},
        {"a folder, Coffer closed", "closed", {folder}, Texts{kDec, kEnc, kMove}},
        {"plain, Coffer closed", "closed", {plain}, Texts{kEnc, kMove}},
        {"encrypted, Coffer open elsewhere", "D", {encrypted}, Texts{kDec, kMove}},
        {"encrypted on the open Coffer", "D", {onCoffer}, Texts{kDec}},
        {"all three", "D", {onCoffer, plain}, Texts{kDec, kEnc, kMove}},
        {"only missing items", "closed", {missing}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DriveMgr.dll's CofferProperties reads the variable on each query, so each case sets or
        // clears it; otherwise the previous case's state would carry over.
        if (c.coffer != nullptr) {
            ::setenv("TARVOS_TEST_COFFER", c.coffer, 1);
        } else {
            ::unsetenv("TARVOS_TEST_COFFER");
        }
        // For the missing item nothing is added and the count is 0.
        EXPECT_EQ(Entries(c.selection), c.entries);
    }
}

// Removing CipherCore.dll takes encrypt and decrypt away but leaves move; removing DriveMgr.dll as
// well leaves no entry rather than a failure.
TEST_F(ContextMenuTest, MissingLibrariesOnlyTakeCommandsAway) {
    const auto plain = PlainFile("a.txt");
    ::setenv("TARVOS_TEST_COFFER", "closed", 1);
    // The file is a copy made by SetUp.
    fs::remove(product() / "CipherCore.dll");
    EXPECT_EQ(Entries({plain}), Texts{kMove}) << "layout 3";
    fs::remove(product() / "DriveMgr.dll");
    EXPECT_EQ(Entries({plain}), std::nullopt);
}

TEST_F(ContextMenuTest, NoEntryWhenNotReadyForDefaultOnlyOrForAStartMenuShortcut) {
    const auto plain = PlainFile("a.txt");
    // The account's Start Menu; Programs is created so the shortcut can be written into it.
    const std::u16string startMenu = platform::StartMenuFolder(platform::CurrentAccount());
    fs::create_directories(platform::ToHostPath(startMenu + u"\\Programs"));
    const std::u16string shortcut = startMenu + u"\\Programs\\Tarvos.lnk";
    testing::WriteFileBytes(platform::ToHostPath(shortcut), "shortcut");

    auto menu = platform::CreatePopupMenu();
    // With CMF_DEFAULTONLY nothing is added and the count is 0.
    EXPECT_EQ(Create({plain})->QueryContextMenu(menu.get(), 0, kFirst, kFirst + 50,
                                                platform::CMF_DEFAULTONLY),
              0);
    // A selection of this shortcut alone gets no entry.
    EXPECT_EQ(Entries({shortcut}), std::nullopt);
    // Its name in another case is the same folder.
    std::u16string upper = shortcut;
    // Only ASCII letters are upper-cased, so the path still names the same shortcut and the match
    // has to ignore case.
    for (char16_t& c : upper)
        c = c < 128 ? char16_t(std::toupper(int(c))) : c;
    EXPECT_EQ(Entries({upper}), std::nullopt);
    EXPECT_EQ(Entries({shortcut, plain}), Texts{kEnc}) << "only a lone shortcut is left alone";

    registry::Key key;
    // bSetupDone set to 0 under the current user's product key makes IsReady return nonzero, and
    // then even an ordinary file gets no entry.
    ASSERT_EQ(registry::Key::Create(registry::Root::kCurrentUser, u"Software\\Qarnco Tarvos",
                                    registry::kAllAccess, key),
              0u);
    ASSERT_EQ(key.SetDword(u"bSetupDone", 0), 0u);
    EXPECT_NE(ProductUtility::IsReady(0), 0);
    EXPECT_EQ(Entries({plain}), std::nullopt);
    // The menu from the CMF_DEFAULTONLY query is still empty.
    EXPECT_EQ(menu->ItemCount(), 0u);
}

// With no family-marked item the entry goes at the requested position between two separators. With
// family items the requested position is ignored, and a menu already holding Family(1) gets
// nothing and a count of 0.
TEST_F(ContextMenuTest, FamilyPlacementAmongOtherHandlersEntries) {
    const auto plain = PlainFile("a.txt");
    struct Case {
        const char* what;
        std::vector<std::u16string> atoms;  // the menu's entries' atom names ("" none)
        uint32_t position;
        // Where our entry lands, the separators' positions and the count returned.
        std::optional<size_t> entryAt;
        std::vector<size_t> separators;
        uint32_t count;
    };
    // Traced: in the first case position 1 gives separator, entry and separator at 1, 2 and 3, and
    // the count rises from 2 to 4. In the fourth case the entry lands at 2, just before Family(3),
    // although position 0 was asked; in the third case it lands just after Family(0).
    const Case cases[] = {
        {"no family entry", {u"", u"", u"other"}, 1, 2, {1, 3}, 4},
        {"a later family member", {u"", Family(5), u""}, 0, 1, {}, 2},
        {"the first member only", {Family(0), u"", u""}, 3, 1, {}, 2},
        {"first and later members", {Family(0), u"", Family(3), Family(7)}, 0, 2, {}, 2},
        {"our own entry already there", {u"", Family(1)}, 0, std::nullopt, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto menu = platform::CreatePopupMenu();
        // The items are inserted in order, each marked with its case's atom.
        for (size_t i = 0; i < c.atoms.size(); ++i)
            menu->Insert(i, Foreign(u"item" + platform::Utf8ToWide(std::to_string(i)), c.atoms[i]));
        const auto object = Create({plain});
        const com::HRESULT hr =
            object->QueryContextMenu(menu.get(), c.position, kFirst, kFirst + 50, 0);
        // On success the HRESULT is the number of ids used.
        EXPECT_EQ(uint32_t(hr), c.count);
        std::optional<size_t> entryAt;
        std::vector<size_t> separators;
        for (size_t i = 0; i < menu->ItemCount(); ++i) {
            const MenuItem& item = menu->ItemAt(i);
            if (item.separator) separators.push_back(i);
            if (item.submenu) {
                entryAt = i;
                EXPECT_EQ(item.text, u"Vinterra");
                // The entry is marked with the own family's atom, so other family handlers can
                // find it.
                EXPECT_EQ(platform::GlobalGetAtomName(platform::Atom(item.itemData)),
                          Family(kOwnFamilyIndex));
                // The popup takes the highest id; the submenu's single encrypt item takes the
                // lowest.
                EXPECT_EQ(item.id, kFirst + c.count - 1) << "the last identifier used";
                ASSERT_EQ(item.submenu->ItemCount(), 1u);
                EXPECT_EQ(item.submenu->ItemAt(0).id, kFirst);
            }
        }
        EXPECT_EQ(entryAt, c.entryAt);
        EXPECT_EQ(separators, c.separators);
        // Only separators and the entry are added, and no foreign item is removed.
        EXPECT_EQ(menu->ItemCount(), c.atoms.size() + separators.size() + (entryAt ? 1 : 0));
    }
}

TEST_F(ContextMenuTest, TextsComeFromTheLanguageFileElseBuiltIn) {
    const auto plain = PlainFile("a.txt");
    const auto encrypted = EncryptedFile("a.trv");
    ::setenv("TARVOS_TEST_COFFER", "closed", 1);
    const fs::path language = product() / "Language" / "English.lng";
    // MainMenu acts as the title. The 120-character CofferMenu value is cut to 99 characters.
    testing::WriteFileBytes(language, "MainMenu=Family\nEncMenu=Lock\nDecMenu=Unlock\n" +
                                          std::string("CofferMenu=") + std::string(120, 'x') +
                                          "\n");
    // Only the submenu texts are compared, not the title.
    EXPECT_EQ(Entries({plain, encrypted}), (Texts{u"Unlock", u"Lock", std::u16string(99, u'x')}));
    testing::WriteFileBytes(language, "EncMenu=Lock\n");
    EXPECT_EQ(Entries({plain, encrypted}), (Texts{kDec, kEnc, kMove}))
        << "without a title every text is the built-in one";
}

TEST_F(ContextMenuTest, BitmapsFromTheImageFolder) {
    const auto plain = PlainFile("a.txt");
    ::setenv("TARVOS_TEST_COFFER", "closed", 1);
    // Removing CofferMenu.bmp leaves move, the second submenu item, without a bitmap.
    fs::remove(product() / "Layout" / "Images" / "CofferMenu.bmp");
    auto menu = platform::CreatePopupMenu();
    Create({plain})->QueryContextMenu(menu.get(), 0, kFirst, kFirst + 50, 0);
    // In an otherwise empty menu item 0 is the leading separator, so the popup is at 1.
    const MenuItem& top = menu->ItemAt(1);
    ASSERT_TRUE(top.submenu);
    ASSERT_TRUE(top.bitmap);
    EXPECT_EQ(top.bitmap->file.filename(), "mainMenu.bmp");
    EXPECT_EQ(top.bitmap->width, 12);
    EXPECT_EQ(top.bitmap->height, 12);
    ASSERT_TRUE(top.submenu->ItemAt(0).bitmap);
    EXPECT_EQ(top.submenu->ItemAt(0).bitmap->file.filename(), "encMenu.bmp");
    EXPECT_FALSE(top.submenu->ItemAt(1).bitmap) << "a missing file leaves its item without one";
}

// The expected list file bytes: each path plus a newline as UTF-16 code units, low byte first,
// with no byte-order mark. For example "C:" gives 'C',0,':',0,'\n',0.
std::string ListBytes(const std::vector<std::u16string>& paths) {
    std::string bytes;
    for (const auto& path : paths) {
        for (const char16_t c : path + u"\n") {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
    }
    return bytes;
}

TEST_F(ContextMenuTest, InvokeWritesTheListFileAndStartsTheProgram) {
    // A non-ASCII name with a space checks that the list keeps the path's code units unchanged.
    const auto plain = PlainFile("ä b.txt");
    const auto encrypted = EncryptedFile("a.trv");
    const auto folder = Folder("folder");
    ::setenv("TARVOS_TEST_COFFER", "closed", 1);
    // The folder under the account's temp folder where list files are written.
    const std::u16string rzt = platform::TempFolder(platform::CurrentAccount()) + u"\\RZT\\";
    const std::string productHost = product().string() + "/";
    struct Case {
        std::vector<std::u16string> selection;
        uint16_t offset;
        std::string program;
        std::string option;
        std::u16string listFile;
    };
    // Offsets index the layout's entries: layout 5 shows encrypt then move, and layout 7 shows
    // decrypt, encrypt, move. Encrypt and decrypt share FileList.txt; move writes MoveList.txt and
    // starts DriveProxy.exe.
    const Case cases[] = {
        {{plain}, 0, "FileCrypt.exe", "-e", u"FileList.txt"},               // layout 5
        {{plain}, 1, "DriveProxy.exe", "-m", u"MoveList.txt"},              // layout 5
        {{encrypted, plain}, 0, "FileCrypt.exe", "-d", u"FileList.txt"},    // layout 7
        {{encrypted, plain}, 1, "FileCrypt.exe", "-e", u"FileList.txt"},    // layout 7
        {{folder, encrypted}, 2, "DriveProxy.exe", "-m", u"MoveList.txt"},  // layout 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.selection.front()) + " " + std::to_string(c.offset));
        const auto object = Create(c.selection);
        auto menu = platform::CreatePopupMenu();
        object->QueryContextMenu(menu.get(), 0, kFirst, kFirst + 50, 0);
        platform::InvokeCommandInfo info;
        // The entry is chosen by its offset, passed as an integer resource verb.
        info.verb = platform::MakeIntResourceVerb(c.offset);
        EXPECT_EQ(object->InvokeCommand(&info), com::S_OK);
        const std::u16string listFile = rzt + c.listFile;
        // The list holds the whole selection in order, whichever entry was chosen.
        EXPECT_EQ(testing::ReadFileBytes(platform::ToHostPath(listFile)), ListBytes(c.selection));
        // The program is started with its full path, then the option, then the list file's path.
        EXPECT_EQ(WaitForStartedProgram(),
                  (std::vector<std::string>{productHost + c.program, c.option,
                                            platform::WideToUtf8(listFile)}));
    }
}

TEST_F(ContextMenuTest, InvokeRefusesVerbsAndOffsetsItDoesNotKnow) {
    const auto plain = PlainFile("a.txt");
    const auto object = Create({plain});
    auto menu = platform::CreatePopupMenu();
    object->QueryContextMenu(menu.get(), 0, kFirst, kFirst + 50, 0);
    platform::InvokeCommandInfo info;
    // String verbs are refused.
    info.verb = "encrypt";
    EXPECT_EQ(object->InvokeCommand(&info), com::E_INVALIDARG);
    // The plain file without a Coffer gives layout 1, which offers only offset 0.
    info.verb = platform::MakeIntResourceVerb(3);
    EXPECT_EQ(object->InvokeCommand(&info), com::E_INVALIDARG);
    EXPECT_EQ(object->InvokeCommand(nullptr), com::E_INVALIDARG);

    // No program to start: nothing is started, and that is not reported.
    fs::rename(product(), root_.driveC() / "moved");
    info.verb = platform::MakeIntResourceVerb(0);
    EXPECT_EQ(object->InvokeCommand(&info), com::S_OK)
        << "a program that cannot start is not reported";
    // Checked without waiting.
    EXPECT_TRUE(starts_.NothingStarted(std::chrono::milliseconds(0)));
}

TEST_F(ContextMenuTest, InitializeTakesTheFileDropList) {
    com::ComPtr<platform::IShellExtInit> init;
    ASSERT_EQ(com::CoCreateInstance(kClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    platform::IID_IShellExtInit, init.put()),
              com::S_OK);
    // A null data object is refused.
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), com::E_INVALIDARG);
    // So is a drop list holding no paths.
    EXPECT_EQ(init->Initialize(nullptr, platform::MakeFileDropDataObject({}).get(), nullptr),
              com::E_INVALIDARG);
    const auto plain = PlainFile("a.txt");
    // 280 characters in all.
    const std::u16string tooLong = u"C:\\" + std::u16string(277, u'x');
    // One over-long path is enough to make the call fail.
    EXPECT_EQ(init->Initialize(nullptr, platform::MakeFileDropDataObject({plain, tooLong}).get(),
                               nullptr),
              com::E_INVALIDARG);
    // The paths that fit are kept.
    com::ComPtr<platform::IContextMenu> menu;
    ASSERT_EQ(init.As(platform::IID_IContextMenu, menu), com::S_OK);
    auto entries = platform::CreatePopupMenu();
    // Count 4: only encrypt is offered for the plain file, and with no family item the entry sits
    // between two separators, as in the placement cases.
    EXPECT_EQ(menu->QueryContextMenu(entries.get(), 0, kFirst, kFirst + 50, 0), 4);
    platform::InvokeCommandInfo info;
    info.verb = platform::MakeIntResourceVerb(0);
    EXPECT_EQ(menu->InvokeCommand(&info), com::S_OK);
    EXPECT_EQ(WaitForStartedProgram().at(1), "-e");
    const std::u16string list =
        platform::TempFolder(platform::CurrentAccount()) + u"\\RZT\\FileList.txt";
    // The over-long path is left out of the list.
    EXPECT_EQ(testing::ReadFileBytes(platform::ToHostPath(list)), ListBytes({plain}));
}

TEST_F(ContextMenuTest, GetCommandStringAnswersTheHelpTextForHelpAndWideKinds) {
    const auto object = Create({PlainFile("a.txt")});
    const std::u16string help(kHelpText);
    struct Case {
        uint32_t kind;
        bool answered;
        bool wide;
    };
    const Case cases[] = {
        {platform::GCS_VERBA, false, false},     {platform::GCS_HELPTEXTA, true, false},
        {platform::GCS_VALIDATEA, false, false}, {platform::GCS_VERBW, true, true},
        {platform::GCS_HELPTEXTW, true, true},   {platform::GCS_VALIDATEW, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        char16_t buffer[100];
        // The 0x55 fill makes a missing terminator show up as a mismatch.
        std::memset(buffer, 0x55, sizeof buffer);
        // Command id 7 does not name any entry of the one-entry menu, yet the help text is still
        // given.
        const com::HRESULT hr =
            object->GetCommandString(7, c.kind, nullptr, reinterpret_cast<char*>(buffer), 100);
        // The ANSI verb and validate kinds are refused; each wide kind gets the help text, verb
        // and validate included.
        if (!c.answered) {
            EXPECT_EQ(hr, com::E_INVALIDARG);
            continue;
        }
        EXPECT_EQ(hr, com::S_OK);
        if (c.wide) {
            EXPECT_EQ(std::u16string(buffer), help);
        } else {
            // The narrow form is compared with the UTF-8 of the help text.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), platform::WideToUtf8(help));
        }
    }
    // Truncated to the buffer, terminator included.
    char16_t small[5];
    // 5 wide units hold 4 characters plus the terminator.
    ASSERT_EQ(object->GetCommandString(0, platform::GCS_HELPTEXTW, nullptr,
                                       reinterpret_cast<char*>(small), 5),
              com::S_OK);
    EXPECT_EQ(std::u16string(small), u"This");
    char narrow[3];
    // 3 bytes hold 2 characters plus the terminator.
    ASSERT_EQ(object->GetCommandString(0, platform::GCS_HELPTEXTA, nullptr, narrow, 3), com::S_OK);
    EXPECT_EQ(std::string(narrow), "Th");
}

// Reads the default value of a key under Software\Classes of the given root; nullopt when the key
// cannot be opened.
std::optional<std::u16string> ReadDefault(registry::Root root, const std::u16string& path) {
    registry::Key key;
    if (registry::Key::Open(root, u"Software\\Classes\\" + path, registry::kRead, key) != 0) {
        return std::nullopt;
    }
    return key.GetString(u"");
}

TEST_F(ContextMenuTest, RegistrationWritesTheClassAndHandlerKeysAndRemovesThem) {
    const std::u16string clsid = u"{B1B294FE-EC1E-4FEF-AF68-D34CE3E38157}";
    const auto hklm = registry::Root::kLocalMachine;
    const std::pair<std::u16string, std::u16string> keys[] = {
        {u"CLSID\\" + clsid, u"TRVIVShell Class"},
        {u"CLSID\\" + clsid + u"\\InprocServer32", productWin() + u"ShellMenu.dll"},
        {u"CLSID\\" + clsid + u"\\ProgID", u"TRVIVShellMenu.TRVIVShell.1"},
        {u"TRVIVShellMenu.TRVIVShell\\CurVer", u"TRVIVShellMenu.TRVIVShell.1"},
        {u"AppID\\{7E1D0083-B031-4D5C-88F2-0807538AB8A4}", u"TRVIVShellMenu"},
        {u"TypeLib\\{3AFA9C89-A296-45AD-B313-D38BA37EA940}\\1.0",
         u"TRVIV ShellMenu 1.0 Type Library"},
        {u"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\TRVIVShellMenu", clsid},
        {u"lnkfile\\shellex\\ContextMenuHandlers\\QarnShellMenu", clsid},
    };
    // SetUp's DllRegisterServer wrote each of these under the local machine root.
    for (const auto& [path, value] : keys)
        EXPECT_EQ(ReadDefault(hklm, path), value) << platform::WideToUtf8(path);
    registry::Key key;
    ASSERT_EQ(registry::Key::Open(hklm, u"Software\\Classes\\CLSID\\" + clsid + u"\\InprocServer32",
                                  registry::kRead, key),
              0u);
    EXPECT_EQ(key.GetString(u"ThreadingModel"), u"Apartment");
    ASSERT_EQ(registry::Key::Open(hklm, u"Software\\Classes\\AppID\\TRVIVShellMenu.DLL",
                                  registry::kRead, key),
              0u);
    EXPECT_EQ(key.GetString(u"AppID"), u"{7E1D0083-B031-4D5C-88F2-0807538AB8A4}");

    // Another handler that took a key name over keeps it.
    registry::Key taken;
    ASSERT_EQ(registry::Key::Create(
                  hklm, u"Software\\Classes\\lnkfile\\shellex\\ContextMenuHandlers\\QarnShellMenu",
                  registry::kAllAccess, taken),
              0u);
    // The lnkfile key now holds another class id.
    ASSERT_EQ(taken.SetString(u"", u"{00000000-1111-2222-3333-444444444444}"), 0u);
    // Unregistering removes each key that still holds this handler's own value.
    ASSERT_EQ(CallExport("DllUnregisterServer"), com::S_OK);
    for (const auto& [path, value] : keys) {
        // The taken lnkfile key is checked separately below.
        if (path.starts_with(u"lnkfile")) continue;
        EXPECT_EQ(ReadDefault(hklm, path), std::nullopt) << platform::WideToUtf8(path);
    }
    EXPECT_EQ(ReadDefault(hklm, u"lnkfile\\shellex\\ContextMenuHandlers\\QarnShellMenu"),
              u"{00000000-1111-2222-3333-444444444444}");
    com::ComPtr<platform::IShellExtInit> init;
    // With the class keys gone, creation fails with REGDB_E_CLASSNOTREG.
    EXPECT_EQ(com::CoCreateInstance(kClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    platform::IID_IShellExtInit, init.put()),
              com::REGDB_E_CLASSNOTREG);

    // Per account.
    auto* install = shellMenu_.EntryAs<com::HRESULT(bool, const char16_t*)>("DllInstall");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(install(true, u"user"), com::S_OK);
    EXPECT_EQ(ReadDefault(registry::Root::kCurrentUser,
                          u"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\TRVIVShellMenu"),
              clsid);
    EXPECT_EQ(
        ReadDefault(hklm, u"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\TRVIVShellMenu"),
        std::nullopt);
    // The per-user registration is enough for creation.
    EXPECT_EQ(com::CoCreateInstance(kClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    platform::IID_IShellExtInit, init.put()),
              com::S_OK);
    EXPECT_EQ(CallExport("DllCanUnloadNow"), com::S_FALSE) << "an object is alive";
    init.Reset();
    // Once the last object is released, the library may unload.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), com::S_OK);
    // Uninstall with "USER" is accepted just as "user" was, and it removes the per-user class key.
    ASSERT_EQ(install(false, u"USER"), com::S_OK);
    EXPECT_EQ(ReadDefault(registry::Root::kCurrentUser, u"CLSID\\" + clsid), std::nullopt);
}

}  // namespace
}  // namespace tarvos::shellmenu::test
