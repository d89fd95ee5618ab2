// DriveProxy.exe: one Coffer action from the command line, carried out by DriveUi.dll.
//
//   -o open   -f close   -l show in the file manager   -m <list> move into   -c <list> copy into
//
// The main thread runs the UI application's event loop (the program's message loop); a worker
// thread does everything else and ends the loop when it is done. The program always ends with 0.

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_marker.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "ticketlink/ticketlink.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/gui_thread.h"
#include "uiframe/message_box.h"
#include "uiframe/xapp.h"

namespace {

namespace fs = std::filesystem;
namespace platform = tarvos::platform;

constexpr char16_t kChangeMarker[] = u"{E37E04CA-CCF6-4444-9A3B-0FBAA68AE5ED}";
constexpr char16_t kQuietMarker[] = u"{FCB78A59-6F45-444d-9365-85038039A98B}";
constexpr const char16_t* kBrokenInstallation = uiframe::kBrokenInstallationText;
constexpr size_t kMostPathCharacters = 260;

std::u16string ProductName() {
    return ProductUtility::GetName(ProductUtility::kProductName, false);
}

void Tell(const char16_t* text, uint32_t type) {
    if (text == nullptr) return;
    MessageBoxW(0, text, ProductName().c_str(), type);
}

// Where DriveUi.dll is loaded from: the program's own folder; tests name another one.
fs::path DriveUiFolder() {
    if (const char* folder = std::getenv("TARVOS_DRIVEPROXY_DRIVEUI_FOLDER");
        folder != nullptr && *folder != 0) {
        return folder;
    }
    return platform::ModuleFolder(&DriveUiFolder).value_or(fs::path("."));
}

void ApplyTicket() {
    uint64_t handle = 0;
    if (PRX_GetTicket(&handle, u"DriveProxy.exe", 10000) != 0) return;
    PRX_ApplyTicketToProcess(static_cast<uint32_t>(handle), static_cast<uint32_t>(handle >> 32),
                             platform::CurrentProcessId(), u"PSDChangeWnd", 10000);
}

void Perform(const platform::Module& driveUi, const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return;
    const std::u16string& option = arguments[0];
    const bool hasPath = arguments.size() > 1 && !arguments[1].empty();
    if (option == u"-o" || option == u"-f") {
        if (auto* openClose = driveUi.EntryAs<void(int32_t, int32_t)>("PSDOpenClose")) {
            openClose(0, option == u"-o" ? 1 : 0);
        }
    } else if (option == u"-l") {
        if (auto* show = driveUi.EntryAs<int32_t()>("PSDOpenWithExplorer")) show();
    } else if ((option == u"-m" || option == u"-c") && hasPath) {
        const std::u16string path = arguments[1].substr(0, kMostPathCharacters);
        if (auto* files = driveUi.EntryAs<int32_t(const char16_t*)>(
                option == u"-m" ? "PSDMoveFile" : "PSDCopyFile")) {
            files(path.c_str());
        }
    }
}

void Work(const std::vector<std::u16string>& arguments) {
    const std::u16string layout =
        ProductUtility::GetPath(ProductUtility::kLayoutFolder, u"FrameLayout.XML");
    const std::u16string language = ProductUtility::GetPath(ProductUtility::kLanguageFolder,
                                                            ProductUtility::GetUserDefaultLang());
    if (layout.empty() || language.empty()) {
        Tell(kBrokenInstallation, MB_OK | MB_ICONERROR);
        return;
    }
    bool loaded = false;
    uiframe::RunOnGuiThread([&] {
        try {
            loaded = CFrameMgr::LoadFile(layout, language);
        } catch (...) {
        }
    });
    if (!loaded) return;

    const SingletonUtility marker(kChangeMarker, true);
    if (marker.IsExist()) {
        if (!platform::IsMarkerHeld(SingletonUtility::MarkerName(kQuietMarker, true))) {
            Tell(CAgent::GetLangStrByKey(u"OtherInstanceRunning"), MB_OK | MB_ICONWARNING);
        }
        return;
    }
    if (!ProductUtility::IsReBootAfterInstall(true)) {
        Tell(CAgent::GetLangStrByKey(u"UnknownError"), MB_OK | MB_ICONWARNING);
        return;
    }
    if (ProductUtility::IsReady(true) != ProductUtility::kReady) return;

    platform::Module driveUi = platform::Module::Load(DriveUiFolder() / "DriveUi.dll");
    if (!driveUi) return;
    ApplyTicket();
    Perform(driveUi, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(tarvos::platform::Utf8ToWide(argv[i]));

    // The crash filter is the process's; it is installed from the main thread, which keeps the
    // filter's signal stack for the life of the process (a worker ending would give it up).
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    if (XApp::InitInstance() == nullptr) return 0;
    std::thread worker([&arguments] {
        try {
            Work(arguments);
        } catch (...) {
            // Every failure ends the program quietly.
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    XApp::DeleteInstance();
    return 0;
}
