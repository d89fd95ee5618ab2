// Loads MasterPwUi.dll from the product folder as the suite's front ends do and calls one export,
// given by name on the command line; prints "result <n>" when it returns.
//
//   masterpwui_test_host TRV_ShowChangeMasterPswd | TRV_ShowInitPswd | TRV4ConsolePluginAuth
//   masterpwui_test_host embedded   a window of the host with the initial-password view in it,
//                                   its "btn_Cancel" as the caller's button; every line the test
//                                   writes ("show", "hide", "check") is one call, answered by
//                                   "result <n>"; the end of input ends it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "masterpwui/masterpwui.h"
#include "platform/module.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"
#include "uiframe/xwnd.h"

namespace {

using tarvos::platform::Module;

int Embedded(const Module& library) {
    auto* changeView = library.EntryAs<decltype(TRV_ChangePswdView)>("TRV_ChangePswdView");
    auto* check = library.EntryAs<decltype(TRV_MasterPswd_Check)>("TRV_MasterPswd_Check");
    if (changeView == nullptr || check == nullptr) return 2;
    XApp::InitInstance();
    if (!CFrameMgr::LoadFile(ProductUtility::GetPath(5, u"FrameLayout.XML"),
                             ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang()))) {
        return 3;
    }
    XWnd host;
    // The test's lines are read on a thread of their own while the host window runs here;
    // UiFrame hands each call's window work to this thread.
    std::thread reader([&] {
        while (!host.IsWindow())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const TRV_ControlRef next{&host, u"btn_Cancel"};
        const XRect page{10, 10, 490, 300};
        std::string line;
        while (std::getline(std::cin, line)) {
            int32_t result = -1;
            if (line == "show") {
                result = changeView(host.GetHandle(), &host, &page, nullptr, &next, nullptr, 5);
            } else if (line == "hide") {
                result = changeView(host.GetHandle(), &host, &page, nullptr, &next, nullptr, 0);
            } else if (line == "check") {
                result = check();
            }
            std::cout << "result " << result << std::endl;
        }
        host.EndDialog(0);
    });
    const XRect frame{0, 0, 500, 320};
    host.DoModal(u"Authentication", nullptr, u"Host", &frame, WS_CAPTION);
    reader.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string name = argv[1];
    const Module library = Module::Load(tarvos::platform::ToHostPath(
        ProductUtility::GetPath(ProductUtility::kProductFolder) + u"MasterPwUi.dll"));
    if (!library) return 2;
    if (name == "embedded") return Embedded(library);
    if (name == "TRV4ConsolePluginAuth") {
        auto* entry = library.EntryAs<int32_t()>(argv[1]);
        if (entry == nullptr) return 2;
        std::cout << "result " << entry() << std::endl;
        return 0;
    }
    auto* entry = library.EntryAs<void()>(argv[1]);
    if (entry == nullptr) return 2;
    std::cout << "started" << std::endl;
    entry();
    std::cout << "result 0" << std::endl;
    return 0;
}
