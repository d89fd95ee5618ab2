// DeskGadget.dll as a gadget page's host meets it: registration, the dispatch members before and
// after Initilize, the guest's error box, the Coffer state poll and its event, and drops with the
// list files and command lines they lead to.

#include <gtest/gtest.h>

#include "gadget_fixture.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::deskgadget::test {
namespace {

// Checks the keys that DllRegisterServer, run in SetUp, wrote under the machine's
// Software\Classes. Then DllUnregisterServer must remove each checked key, and the ProgID must
// stop resolving.
TEST_F(GadgetTest, RegistersItsClassesAndTypeLibraryAndRemovesThem) {
    namespace reg = platform::registry;
    // Yields nullopt when the key cannot be opened, and an empty string when the key exists but
    // lacks the value. The tests can therefore tell a missing key from an empty one; the default
    // name reads the key's default value.
    auto read = [](const std::u16string& path, std::u16string_view name = u"") {
        reg::Key key;
        std::optional<std::u16string> value;
        if (reg::Key::Open(reg::Root::kLocalMachine, u"Software\\Classes\\" + path, reg::kRead,
                           key) == 0)
            value = key.GetString(name).value_or(u"");
        return value;
    };
    const std::u16string control = u"CLSID\\{945BDE64-9621-4618-B221-CE62A2BB0620}";
    const std::u16string page = u"CLSID\\{751C4BF2-6A09-448E-BF82-566502936DAB}";
    const std::u16string lib = u"TypeLib\\{ABD530B1-A06B-4449-96F3-9E2DD32655F9}";
    const std::u16string dll = productWin() + u"DeskGadget.dll";
    const struct {
        std::u16string key;
        std::u16string name;
        std::u16string value;
    } expected[] = {
        {control, u"", u"QarnGadget Control"},
        {control + u"\\InprocServer32", u"", dll},
        {control + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
        {control + u"\\ProgID", u"", u"QARNGADGET.QarnGadgetActiveCtrl"},
        {control + u"\\Control", u"", u""},
        {control + u"\\MiscStatus\\1", u"", u"131473"},
        {control + u"\\ToolboxBitmap32", u"", dll + u", 1"},
        {control + u"\\TypeLib", u"", u"{ABD530B1-A06B-4449-96F3-9E2DD32655F9}"},
        {page, u"", u"QarnGadget Property Page"},
        {page + u"\\ProgID", u"", u"QARNGADGET.QarnGadgetPropPage.1"},
        {u"QARNGADGET.QarnGadgetActiveCtrl\\CLSID", u"", u"{945BDE64-9621-4618-B221-CE62A2BB0620}"},
        {lib + u"\\1.0", u"", u"DeskGadgetLib"},
        {lib + u"\\1.0\\0\\win32", u"", dll},
    };
    // The streamed key name shows which entry failed.
    for (const auto& e : expected)
        EXPECT_EQ(read(e.key, e.name), e.value) << platform::WideToUtf8(e.key);
    // value_or folds both "no key" and "no value" into an empty string, so only an AppID with text
    // in it fails.
    EXPECT_FALSE(read(control, u"AppID").value_or(u"").size()) << "a control has no AppID";

    // ASSERT, because the checks below only mean something once unregistering has succeeded.
    ASSERT_EQ(CallExport("DllUnregisterServer"), com::S_OK);
    // With no value name, read must give nullopt: the key itself is gone, not just emptied.
    for (const std::u16string& key : {control, page, lib, std::u16string(kControlProgId)})
        EXPECT_FALSE(read(key)) << platform::WideToUtf8(key);
    com::Guid clsid;
    EXPECT_EQ(com::CLSIDFromProgID(kControlProgId, &clsid), com::CO_E_CLASSSTRING);
    // No object was created in this test, so unloading is expected to be allowed.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), com::S_OK);
}

// Each scripted member keeps its fixed DISPID, 1 to 14 in table order. Page scripts and the
// kOpenPSD and kShowErrMsg constants depend on these numbers.
TEST_F(GadgetTest, MembersAnswerByNameAndByDispid) {
    CreateGadget();
    const struct {
        std::u16string_view name;
        com::DISPID id;
    } members[] = {{u"OpenPSD", 1},         {u"ClosePSD", 2},       {u"MoveFilesToPSD", 3},
                   {u"Encrypt", 4},         {u"Decrypt", 5},        {u"GetPSDState", 6},
                   {u"GetPSDUsedSpace", 7}, {u"OpenPSDExplore", 8}, {u"ShowErrMsg", 9},
                   {u"OpenMGCsl", 10},      {u"Initilize", 11},     {u"TrackUIClick", 12},
                   {u"TrackUIClick2", 13},  {u"IsGuestUser", 14}};
    for (const auto& m : members) {
        com::DISPID id = 0;
        EXPECT_EQ(gadget_->GetIDOfName(m.name, &id), com::S_OK);
        EXPECT_EQ(id, m.id) << platform::WideToUtf8(m.name);
    }
    com::DISPID id = 0;
    // Only the spelling listed above resolves; "Initialize" is rejected.
    EXPECT_EQ(gadget_->GetIDOfName(u"Initialize", &id), com::DISP_E_UNKNOWNNAME);
    // Set to 7 beforehand so the final check can show that none of the three failing Invokes wrote
    // to it.
    com::Value result = com::Value::Int32(7);
    // 15 is one past the highest DISPID in the table.
    EXPECT_EQ(gadget_->Invoke(15, {}, &result), com::DISP_E_MEMBERNOTFOUND);
    // OpenPSD takes no arguments, so passing one is a count error.
    EXPECT_EQ(gadget_->Invoke(kOpenPSD, std::vector{com::Value::Int32(1)}, &result),
              com::DISP_E_BADPARAMCOUNT);
    // Two arguments is the right count for ShowErrMsg, which takes two integers; a string first
    // argument is a type error.
    EXPECT_EQ(gadget_->Invoke(kShowErrMsg,
                              std::vector{com::Value::String(u"x"), com::Value::Int32(1)}, &result),
              com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(result, com::Value::Int32(7)) << "a failed call leaves the result alone";

    // The tracking members take their arguments and answer nothing.
    EXPECT_EQ(Call(u"TrackUIClick", {com::Value::Int32(3), com::Value::String(u"item")}),
              std::nullopt);
    // Call gives nullopt when the result stays a null string, so both tracking members are shown
    // to accept their arguments and write no result.
    EXPECT_EQ(Call(u"TrackUIClick2", {com::Value::Blob({1, 0, 0, 0, 0, 0, 0, 0})}), std::nullopt);
    // Before Initilize, used space reads as 0.
    EXPECT_EQ(Call(u"GetPSDUsedSpace"), 0);
    // The user is not made a guest in this test, so the answer is 0.
    EXPECT_EQ(Call(u"IsGuestUser"), 0);
}

// Even with the Coffer reported open, each member answers a fixed value without querying or
// starting anything. GetPSDState gives 0 rather than the -1 it gives for open after Initilize.
TEST_F(GadgetTest, BeforeInitilizeNothingReachesTheCofferButTheConsoleStarts) {
    SetCofferStatus(kOpen);
    CreateGadget();
    const struct {
        std::u16string_view member;
        int32_t answer;
    } cases[] = {{u"GetPSDState", 0}, {u"OpenPSDExplore", -1}, {u"OpenPSD", 0},
                 {u"ClosePSD", 0},    {u"MoveFilesToPSD", -1}, {u"Encrypt", -1},
                 {u"Decrypt", -1},    {u"GetPSDUsedSpace", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.member), c.answer) << platform::WideToUtf8(c.member);
    }
    // Nothing started and no list file written, not even the one Encrypt uses.
    EXPECT_TRUE(starts_.NothingStarted());
    EXPECT_FALSE(
        fs::exists(platform::ToHostPath(platform::Utf8ToWide(tempWin() + "FileList.txt"))));
    EXPECT_TRUE(site_->timers.empty()) << "nothing polls before Initilize";
    EXPECT_FALSE(site_->dropTarget);

    // OpenMGCsl needs no Initilize: it answers 1 and starts the console with no arguments.
    EXPECT_EQ(Call(u"OpenMGCsl"), 1);
    EXPECT_EQ(starts_.WaitForStart(), std::vector<std::string>{Program("MgrConsole.exe")});
    fs::remove(product() / "MgrConsole.exe");
    // With the program file removed the start fails, and the answer becomes 0.
    EXPECT_EQ(Call(u"OpenMGCsl"), 0);
}

TEST_F(GadgetTest, AfterInitilizeTheDriveCommandsStartDriveProxy) {
    SetCofferStatus(kOpen);
    CreateGadget();
    // Initilize answers 1 and queries the status straight away, so kOpen already reads as -1.
    EXPECT_EQ(Call(u"Initilize"), 1);
    EXPECT_EQ(Call(u"GetPSDState"), -1);
    // Exactly one timer, kPollTimer, at 5000 ms, and one drop registration.
    EXPECT_EQ(site_->timers, (std::map<uint32_t, uint32_t>{{kPollTimer, 5000}}));
    EXPECT_TRUE(site_->dropTarget);
    // The first query only sets the state the poll compares against; events follow later changes
    // only.
    EXPECT_TRUE(events_->Take().empty()) << "Initilize's first query fires nothing";

    const struct {
        std::u16string_view member;
        const char* switchText;
    } cases[] = {{u"OpenPSD", "-o"}, {u"ClosePSD", "-f"}, {u"OpenPSDExplore", "-l"}};
    // Each drive command starts DriveProxy.exe with its own single switch and answers 1.
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.member), 1);
        EXPECT_EQ(starts_.WaitForStart(),
                  (std::vector<std::string>{Program("DriveProxy.exe"), c.switchText}));
    }
    // -1 while the drop list is empty.
    EXPECT_EQ(Call(u"MoveFilesToPSD"), -1) << "nothing dropped yet";

    // A DriveProxy that cannot be started.
    fs::remove(product() / "DriveProxy.exe");
    // Without the program each command answers 0.
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.member), 0);
    Drop({u"C:\\work\\a.txt"});
    // With a file dropped but DriveProxy.exe missing the answer is -2, not the -1 given for an
    // empty list.
    EXPECT_EQ(Call(u"MoveFilesToPSD"), -2);

    // The window goes: the poll stops and the drop target is revoked.
    control_->SetClientSite(nullptr);
    // Detaching the site makes the control kill its timer and revoke its drop target, emptying
    // both records.
    EXPECT_TRUE(site_->timers.empty());
    EXPECT_FALSE(site_->dropTarget);
}

TEST_F(GadgetTest, ThePollFiresTheStateEventOnlyOnAChange) {
    SetCofferStatus(kClosed);
    CreateGadget();
    ASSERT_EQ(Call(u"Initilize"), 1);
    // The baseline after Initilize is closed, read as 0.
    EXPECT_EQ(Call(u"GetPSDState"), 0);
    // Each tick as the container's 5-second timer brings it; the status the query answers then,
    // and whether the page hears of a change.
    const struct {
        int32_t status;
        bool event;
        int32_t state;
    } ticks[] = {{kClosed, false, 0},        {kOpen, true, -1}, {kOpen, false, -1},
                 {kFailingQuery, false, -1}, {0, false, -1},    {kClosed, true, 0}};
    // Tracing the ticks: closed again gives no event. Open gives an event and -1, and open again
    // gives none. Then 65535 and 0 each give no event and leave -1, so only 1 and 2 change the
    // kept state. Closed then gives an event and 0.
    for (const auto& tick : ticks) {
        SetCofferStatus(tick.status);
        // The tick is delivered directly rather than waiting out the 5000 ms period the site
        // recorded.
        control_->OnTimer(kPollTimer);
        EXPECT_EQ(events_->Take(), tick.event ? std::vector<std::string>{"OnPSDStateChanged()"}
                                              : std::vector<std::string>{})
            << tick.status;
        EXPECT_EQ(Call(u"GetPSDState"), tick.state) << tick.status;
    }
}

// With DriveMgr.dll missing, the state stays 0 even though the status is open, and no event fires.
// DriveProxy.exe still starts.
TEST_F(GadgetTest, WithoutDriveMgrTheStateStaysUnknownButDriveProxyStarts) {
    fs::remove(product() / "DriveMgr.dll");
    SetCofferStatus(kOpen);
    CreateGadget();
    ASSERT_EQ(Call(u"Initilize"), 1);
    control_->OnTimer(kPollTimer);
    EXPECT_EQ(Call(u"GetPSDState"), 0);
    EXPECT_TRUE(events_->Take().empty());
    EXPECT_EQ(Call(u"OpenPSD"), 1);
    EXPECT_EQ(starts_.WaitForStart(), (std::vector<std::string>{Program("DriveProxy.exe"), "-o"}));
}

TEST_F(GadgetTest, AGuestSeesTheErrorBoxAndStartsNothing) {
    BecomeGuest();
    SetCofferStatus(kOpen);
    CreateGadget();
    // Presses OK on each message box and keeps what it was shown.
    uiframe::MessageBoxAnswerer answerer([](const uiframe::MessageBoxInfo&) { return ::IDOK; });
    EXPECT_EQ(Call(u"IsGuestUser"), 1);
    // A guest's Initilize still answers 1 but shows a box, sets no timer and registers no drop
    // target.
    EXPECT_EQ(Call(u"Initilize"), 1);
    EXPECT_TRUE(site_->timers.empty()) << "a guest's Initilize does nothing else";
    EXPECT_FALSE(site_->dropTarget);
    // Both answer 0 and each shows a box.
    EXPECT_EQ(Call(u"OpenPSD"), 0);
    EXPECT_EQ(Call(u"ClosePSD"), 0);
    // ShowErrMsg answers 1 and shows its own two numbers.
    EXPECT_EQ(Call(u"ShowErrMsg", {com::Value::Int32(-7), com::Value::Int32(65535)}), 1);
    EXPECT_TRUE(starts_.NothingStarted());
    // Three boxes with code 11, from Initilize, OpenPSD and ClosePSD, then ShowErrMsg's arguments;
    // 65535 appears as -1 there.
    const char* texts[] = {"APErrCode:11, APIErrCode:0", "APErrCode:11, APIErrCode:0",
                           "APErrCode:11, APIErrCode:0", "APErrCode:-7, APIErrCode:-1"};
    ASSERT_EQ(answerer.seen().size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(answerer.seen()[i].text.toStdString(), texts[i]);
        EXPECT_EQ(answerer.seen()[i].caption.toStdString(), "ErrMessage");
        EXPECT_EQ(answerer.seen()[i].buttons, std::vector<int>{::IDOK});
    }
}

// A drag with three file names raises enter, over, leave and drop events on the page. Each list
// member then writes the three names to its list file and starts its program on it.
TEST_F(GadgetTest, DropsTellThePageInOrderAndTheListsReachThePrograms) {
    CreateGadget();
    ASSERT_EQ(Call(u"Initilize"), 1);
    const auto data = platform::MakeFileDropDataObject(
        {u"C:\\work\\one.txt", u"C:\\work\\two words.doc", u"D:\\three"});
    uint32_t effect = 0;
    auto& target = site_->dropTarget;
    // A drag that carries file names answers the copy effect on enter and on every move.
    EXPECT_EQ(
        target->DragEnter(data.get(), platform::MK_LBUTTON | platform::MK_SHIFT, 5, 6, &effect),
        com::S_OK);
    EXPECT_EQ(effect, platform::DROPEFFECT_COPY);
    target->DragOver(platform::MK_LBUTTON, 7, 8, &effect);
    EXPECT_EQ(effect, platform::DROPEFFECT_COPY);
    EXPECT_EQ(target->Drop(data.get(), 0, 9, 10, &effect), com::S_OK);
    // The first argument is the key state as passed: 5 is MK_LBUTTON with MK_SHIFT, and 1 is
    // MK_LBUTTON alone. Drop reports OnDrapLeave before OnDrop, and OnDrop carries only the point.
    EXPECT_EQ(events_->Take(), (std::vector<std::string>{"OnDrapEnter(5,5,6)", "OnDrapOver(1,7,8)",
                                                         "OnDrapLeave()", "OnDrop(9,10)"}));

    const std::string lines =
        ListBytes({u"C:\\work\\one.txt", u"C:\\work\\two words.doc", u"D:\\three"});
    const struct {
        std::u16string_view member;
        const char* list;
        const char* program;
        const char* switchText;
    } cases[] = {{u"MoveFilesToPSD", "MoveList.txt", "DriveProxy.exe", "-c"},
                 {u"Encrypt", "FileList.txt", "FileCrypt.exe", "-e"},
                 {u"Decrypt", "FileList.txt", "FileCrypt.exe", "-d"}};
    // Each member writes its list in the temp folder and passes that list's path as the third
    // argument. Encrypt and Decrypt share FileList.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.member));
        EXPECT_EQ(Call(c.member), 1);
        EXPECT_EQ(starts_.WaitForStart(),
                  (std::vector<std::string>{Program(c.program), c.switchText, tempWin() + c.list}));
        EXPECT_EQ(ReadList(c.list), lines);
    }

    // A drag without file names: no enter event and no copy; its drop empties the list.
    const auto text = com::MakeObject<TextDataObject>();
    // Every format is refused here, so the effect is none and no OnDrapEnter fires. DragOver and
    // Drop still fire OnDrapOver and OnDrapLeave, but no OnDrop.
    target->DragEnter(text.get(), platform::MK_LBUTTON, 1, 2, &effect);
    EXPECT_EQ(effect, platform::DROPEFFECT_NONE);
    target->DragOver(platform::MK_LBUTTON, 3, 4, &effect);
    EXPECT_EQ(effect, platform::DROPEFFECT_NONE);
    target->Drop(text.get(), 0, 3, 4, &effect);
    EXPECT_EQ(events_->Take(), (std::vector<std::string>{"OnDrapOver(1,3,4)", "OnDrapLeave()"}));
    // That drop emptied the drop list, so both answer -1 as if nothing had been dropped.
    EXPECT_EQ(Call(u"Encrypt"), -1);
    EXPECT_EQ(Call(u"MoveFilesToPSD"), -1);

    // A drag that leaves without dropping.
    target->DragEnter(data.get(), platform::MK_LBUTTON, 1, 2, &effect);
    // The second DragLeave fires nothing, so only one OnDrapLeave is logged.
    target->DragLeave();
    target->DragLeave();
    EXPECT_EQ(events_->Take(), (std::vector<std::string>{"OnDrapEnter(1,1,2)", "OnDrapLeave()"}));
}

// "C:\work\" plus 300 characters makes 308, which is cut to its first 260. The 8 plus 252 of the
// second path is exactly 260 and is kept whole.
TEST_F(GadgetTest, ALongDroppedPathIsCutTo260Characters) {
    CreateGadget();
    ASSERT_EQ(Call(u"Initilize"), 1);
    const std::u16string longPath = u"C:\\work\\" + std::u16string(300, u'x');
    const std::u16string exact = u"C:\\work\\" + std::u16string(252, u'y');
    Drop({longPath, exact});
    EXPECT_EQ(Call(u"Encrypt"), 1);
    starts_.WaitForStart();
    EXPECT_EQ(ReadList("FileList.txt"), ListBytes({longPath.substr(0, 260), exact}));
}

// Files are dropped but FileCrypt.exe is missing, so both answer 0 rather than -1.
TEST_F(GadgetTest, EncryptFailsWhenFileCryptCannotStart) {
    CreateGadget();
    ASSERT_EQ(Call(u"Initilize"), 1);
    Drop({u"C:\\work\\a.txt"});
    fs::remove(product() / "FileCrypt.exe");
    EXPECT_EQ(Call(u"Encrypt"), 0);
    EXPECT_EQ(Call(u"Decrypt"), 0);
}

}  // namespace
}  // namespace tarvos::deskgadget::test
