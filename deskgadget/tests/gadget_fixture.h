/*
 * Sets up, for each test, a temporary machine root with DeskGadget.dll copied into a product
 * folder and loaded and registered. Beside it sit a DriveMgr.dll that answers from
 * TARVOS_TEST_COFFER_STATUS and recording programs for DriveProxy.exe, FileCrypt.exe and
 * MgrConsole.exe. SetUp must finish before CreateGadget, which makes the control by ProgID, places
 * it on a RecordingSite and advises an EventLog. Tests then call members through Call, drive drops
 * through the drop target the site recorded, and read what started and what list files were
 * written. TearDown detaches the site before releasing the control, so the timer and drop
 * registration are undone before COM and the UI application go away.
 */
#pragma once
// A machine with DeskGadget.dll installed and registered in a product folder of a temporary
// machine root: a stand-in DriveMgr.dll steered by TARVOS_TEST_COFFER_STATUS, recording stand-ins
// for DriveProxy.exe, FileCrypt.exe and MgrConsole.exe, a UI application for its message boxes.
// RecordingSite stands in for the container's window, EventLog for the page's event handlers.

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deskgadget/identity.h"
#include "platform/accounts.h"
#include "platform/com/class_context.h"
#include "platform/com/control.h"
#include "platform/com/initialize.h"
#include "platform/com/inproc_server.h"
#include "platform/com/registration.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/shell_extension.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "testing/started_programs.h"
#include "testing/temp_machine_root.h"
#include "uiframe/test_driver.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace tarvos::deskgadget::test {

namespace fs = std::filesystem;
using platform::IDataObject;
using platform::IDropTarget;

// The numbers the DriveMgr.dll in the product folder returns from GetCofferStatus; kFailingQuery
// equals its answer when the variable is unset. The tests show kOpen read back by GetPSDState as
// -1 and kClosed as 0.
constexpr int32_t kOpen = 2;
constexpr int32_t kClosed = 1;
constexpr int32_t kFailingQuery = 65535;

// The container's window as the control sees it: timers and the drop registration, recorded.
class RecordingSite final
    : public com::SingleInterfaceObject<com::IControlSite, com::IID_IControlSite> {
public:
    // No real window exists, so the control is handed 0.
    long Window() override { return 0; }
    // Keyed by timer id, so setting the same id again only replaces its period; the tests compare
    // the whole map.
    com::HRESULT SetTimer(uint32_t id, uint32_t periodMs) override {
        timers[id] = periodMs;
        return com::S_OK;
    }
    com::HRESULT KillTimer(uint32_t id) override {
        timers.erase(id);
        return com::S_OK;
    }
    // A second registration is refused while one is held. AddRef before Attach gives dropTarget a
    // reference of its own, which RevokeDragDrop's Reset releases.
    com::HRESULT RegisterDragDrop(IDropTarget* target) override {
        if (dropTarget) return com::DRAGDROP_E_ALREADYREGISTERED;
        target->AddRef();
        dropTarget = com::ComPtr<IDropTarget>::Attach(target);
        return com::S_OK;
    }
    com::HRESULT RevokeDragDrop() override {
        if (!dropTarget) return com::DRAGDROP_E_NOTREGISTERED;
        dropTarget.Reset();
        return com::S_OK;
    }

    // Empty once the control has killed every timer it set, which is how the tests see that
    // polling stopped.
    std::map<uint32_t, uint32_t> timers;
    // Non-null exactly while a drop target is registered; tests call DragEnter and Drop on it
    // directly.
    com::ComPtr<IDropTarget> dropTarget;
};

// The page's event handlers: each event as "name(arguments)".
class EventLog final : public com::SingleInterfaceObject<com::IDispatch, com::IID_IDispatch> {
public:
    // Resolves no names, so the control can reach these handlers only by DISPID.
    com::HRESULT GetIDOfName(std::u16string_view, com::DISPID* id) override {
        *id = -1;
        return com::DISP_E_UNKNOWNNAME;
    }
    // Builds "name(a,b)" with each argument read as an integer and separated by commas. names.at
    // throws for a DISPID outside the five events, so an unexpected event cannot pass unnoticed.
    com::HRESULT Invoke(com::DISPID id, std::span<const com::Value> arguments,
                        com::Value*) override {
        static const std::map<com::DISPID, std::string> names = {
            {kOnDrapEnter, "OnDrapEnter"},
            {kOnDrapOver, "OnDrapOver"},
            {kOnDrop, "OnDrop"},
            {kOnDrapLeave, "OnDrapLeave"},
            {kOnPSDStateChanged, "OnPSDStateChanged"}};
        std::string line = names.at(id) + "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            int64_t value = 0;
            com::ArgumentAsInteger(arguments, i, value);
            line += (i > 0 ? "," : "") + std::to_string(value);
        }
        events.push_back(line + ")");
        return com::S_OK;
    }
    // Returns the events and clears them, so each check sees only what happened since the previous
    // Take.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
};

// A drag that brings no file names.
class TextDataObject final
    : public com::SingleInterfaceObject<IDataObject, platform::IID_IDataObject> {
public:
    // Refuses every format, so the drag carries no file names.
    com::HRESULT GetData(const platform::FormatEtc&, platform::StgMedium&) override {
        return platform::DV_E_FORMATETC;
    }
};

class GadgetTest : public ::testing::Test {
protected:
    // With the variable cleared, DriveMgr.dll answers 65535 unless a test sets a status.
    void SetUp() override {
        ::unsetenv("TARVOS_TEST_COFFER_STATUS");
        platform::EnsureProfile(platform::CurrentAccount());
        // DeskGadget.dll is copied and its dependencies are linked into the product folder before
        // the module is loaded, so they are found next to it.
        const fs::path built = TARVOS_PRODUCT_FOLDER;
        fs::create_directories(product());
        fs::copy_file(built / "DeskGadget.dll", product() / "DeskGadget.dll");
        fs::copy_file(TARVOS_FAKE_DRIVEMGR, product() / "DriveMgr.dll");
        for (const char* file :
             {"ProdUtil.dll", "KeyVault.dll", "UiFrameUtil.dll", "libtarvos-platform.so"})
            fs::create_symlink(built / file, product() / file);
        // Each program file records its command line for StartRecorder; removing a file makes
        // starting that program fail.
        for (const char* program : {"DriveProxy.exe", "FileCrypt.exe", "MgrConsole.exe"})
            starts_.WriteStandIn(product() / program);
        ASSERT_TRUE(ProductUtility::DoSetup());
        ASSERT_NE(::XApp::InitInstance(), nullptr);
        ASSERT_TRUE(com::Succeeded(com::CoInitializeEx(nullptr, 0)));
        library_ = platform::Module::Load(product() / "DeskGadget.dll");
        ASSERT_TRUE(library_);
        // Every test starts registered, so the registration test only checks what was written.
        ASSERT_EQ(CallExport("DllRegisterServer"), com::S_OK);
    }

    void TearDown() override {
        // Detaching first makes the control kill its timer and revoke its drop target while the
        // site still exists.
        if (control_) control_->SetClientSite(nullptr);
        control_.Reset();
        gadget_.Reset();
        com::CoUninitialize();
        ::XApp::DeleteInstance();
        ::unsetenv("TARVOS_TEST_COFFER_STATUS");
    }

    fs::path product() const { return root_.driveC() / "Program Files" / "Qarnco" / "Tarvos"; }
    // The Windows form of product(); Program and the registry checks build their expected paths
    // from the same folder.
    static std::u16string productWin() { return u"C:\\Program Files\\Qarnco\\Tarvos\\"; }
    static std::string tempWin() {
        return platform::WideToUtf8(platform::TempFolder(platform::CurrentAccount())) + "\\";
    }

    // Answers E_NOTIMPL when the DLL has no export of that name.
    com::HRESULT CallExport(const char* name) {
        auto* entry = library_.EntryAs<com::HRESULT()>(name);
        return entry != nullptr ? entry() : com::E_NOTIMPL;
    }

    // Overwrites any earlier value; it is read again on every query, so a change takes effect at
    // the next poll.
    static void SetCofferStatus(int32_t status) {
        ::setenv("TARVOS_TEST_COFFER_STATUS", std::to_string(status).c_str(), 1);
    }

    // The control made by ProgID, placed on the site, with the event log advised.
    void CreateGadget() {
        com::Guid clsid;
        ASSERT_EQ(com::CLSIDFromProgID(kControlProgId, &clsid), com::S_OK);
        ASSERT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, kDispatchIid,
                                        gadget_.put()),
                  com::S_OK);
        // The same object gives the IControl interface, which is needed for SetClientSite and
        // OnTimer.
        ASSERT_EQ(gadget_.As(com::IID_IControl, control_), com::S_OK);
        ASSERT_EQ(control_->SetClientSite(site_.get()), com::S_OK);
        com::ComPtr<com::IConnectionPointContainer> points;
        ASSERT_EQ(gadget_.As(com::IID_IConnectionPointContainer, points), com::S_OK);
        uint32_t cookie = 0;
        // The cookie is not kept, because the connection ends when the control is released.
        ASSERT_EQ(points->Advise(kEventsIid, events_.get(), &cookie), com::S_OK);
    }

    // Calls a member by name, as a page script does; the answer, nothing for no result.
    std::optional<int32_t> Call(std::u16string_view name, std::vector<com::Value> arguments = {}) {
        // The result starts as a null string; a member that writes nothing leaves it so and comes
        // back as nullopt, anything else is read as a 32-bit integer.
        com::DISPID id = -1;
        EXPECT_EQ(gadget_->GetIDOfName(name, &id), com::S_OK) << platform::WideToUtf8(name);
        com::Value result = com::Value::NullString();
        EXPECT_EQ(gadget_->Invoke(id, arguments, &result), com::S_OK);
        if (result.IsNullString()) return std::nullopt;
        return result.AsInt32();
    }

    // Enter followed by drop is the shortest sequence, and it fires no DragOver; the default point
    // is 12,34.
    void Drop(const std::vector<std::u16string>& paths, int32_t x = 12, int32_t y = 34) {
        ASSERT_TRUE(site_->dropTarget);
        const auto data = platform::MakeFileDropDataObject(paths);
        uint32_t effect = 0;
        site_->dropTarget->DragEnter(data.get(), platform::MK_LBUTTON, x, y, &effect);
        site_->dropTarget->Drop(data.get(), 0, x, y, &effect);
    }

    // A list file's lines as the bytes say: UTF-16LE, each line followed by one U+000A.
    static std::string ListBytes(const std::vector<std::u16string>& lines) {
        std::string bytes;
        for (const auto& line : lines) {
            for (const char16_t c : line + u"\n") {
                bytes.push_back(char(c & 0xFF));
                bytes.push_back(char(c >> 8));
            }
        }
        return bytes;
    }

    std::string ReadList(const std::string& name) const {
        return testing::ReadFileBytes(platform::ToHostPath(platform::Utf8ToWide(tempWin() + name)));
    }

    // The current user's primary group is written as the guest group, so the control sees this
    // user as a guest.
    void BecomeGuest() {
        const ::group* primary = ::getgrgid(::getgid());
        ASSERT_NE(primary, nullptr);
        root_.WriteMachineSetting("guest-group", primary->gr_name);
    }

    // Declared before starts_ because members are initialized in declaration order, and starts_
    // takes its folder from root_.
    testing::TempMachineRoot root_;
    testing::StartRecorder starts_{root_.root() / "started"};
    platform::Module library_;
    com::ComPtr<com::IDispatch> gadget_;
    com::ComPtr<com::IControl> control_;
    // Made once per test and held here, so the site and the event log stay alive after the control
    // drops its own references.
    com::ComPtr<RecordingSite> site_ = com::MakeObject<RecordingSite>();
    com::ComPtr<EventLog> events_ = com::MakeObject<EventLog>();
};

// The host path of a program in the product folder, in the form StartRecorder reports as the first
// element of a start.
inline std::string Program(const char* name) {
    return platform::ToHostPath(u"C:\\Program Files\\Qarnco\\Tarvos\\" + platform::Utf8ToWide(name))
        .string();
}

}  // namespace tarvos::deskgadget::test
