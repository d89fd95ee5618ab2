#pragma once
// FileCrypt.exe run as the file manager's menu starts it, in a fresh machine root with the product
// set up for the calling account (master password "Master99") and AuthGate registered and running
// with an automation channel of its own; FileCrypt's windows reached over its own channel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authgate/auth_gate.h"
#include "platform/process.h"
#include "testing/temp_machine_root.h"
#include "uiframe/automation_client.h"

namespace tarvos::filecrypt::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr char kMasterPassword[] = "Master99";
inline constexpr char kFilePassword[] = "Secret12";
inline constexpr int kIdOk = 1;

class FileCryptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where the windows show: nowhere, unless a test needs a desktop.
    virtual const char* QtPlatform() const { return "offscreen"; }

    fs::path Work() const { return root_.work(); }
    // The arguments ShellMenu starts FileCrypt with for the items: -e or -d and its list file.
    static std::vector<std::string> ListArguments(char option, const std::vector<fs::path>& items);

    // Starts FileCrypt with the arguments and connects the client to its automation channel.
    platform::StartedProcess Start(const std::vector<std::string>& arguments,
                                   uiframe::AutomationClient& client,
                                   const std::string& socketName = "filecrypt.sock");
    // Starts FileCrypt where no window of it is expected.
    platform::StartedProcess StartUnwatched(const std::vector<std::string>& arguments);

    // Answers the engine's password window with a new password.
    static void ChoosePassword(uiframe::AutomationClient& client, const std::string& password);
    // Answers AuthGate's dialog.
    void Authenticate(const std::string& password);
    // Encrypts the items through FileCrypt with the file password; the run shows nothing after.
    void EncryptThroughFileCrypt(const std::vector<fs::path>& items);

    // The result list's rows, as "result<TAB>path".
    static std::vector<std::string> Rows(uiframe::AutomationClient& client,
                                         const std::string& window, const std::string& list);

    // Saves a picture of a window when the run asks for screenshots.
    static void Screenshot(uiframe::AutomationClient& client, const std::string& window,
                           const std::string& name);

    testing::TempMachineRoot root_;
    std::unique_ptr<IAuthGate> gate_;
    uiframe::AutomationClient gateUi_;
};

// The Windows path of a host path.
std::string WindowsPath(const fs::path& host);

// The UI application of this process with the product's layout and language loaded, for windows
// shown in the test's own process; the machine root must map the product folder (Z: at /).
void LoadProductWindows();

}  // namespace tarvos::filecrypt::test
