// tarvos coffer create|open|close|status|resize|move|passwd, over DriveMgr's exports.

#include <filesystem>
#include <optional>
#include <string>

#include "busy_indicator.h"
#include "coffer_messages.h"
#include "commands.h"
#include "console_output.h"
#include "drivemgr/drivemgr.h"
#include "exit_codes.h"
#include "file_keys.h"
#include "password_source.h"
#include "path_mapping.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace tarvos::cli {
namespace {

namespace fs = std::filesystem;

// Compared case-insensitively against the end of the DriveMgr-side path in ImageWindowsPath, which
// create and move always call, and open calls only when an image is given.
constexpr std::u16string_view kImageEnding = u".vmdf";

// The account's Coffer as DriveMgr sees it; nullopt when there is none.
std::optional<PSDSetting> CurrentCoffer() {
    // Value-initialized so the fields start at zero before CofferProperties fills them.
    PSDSetting setting{};
    if (CofferProperties(&setting) != DM_OK) return std::nullopt;
    // A call that succeeds but reports an empty image path still counts as no Coffer.
    if (setting.imagePath[0] == 0) return std::nullopt;
    return setting;
}

// Used by open (when no image is given), resize, move and passwd; its RunError ends the subcommand
// before any DriveMgr call changes anything and, for passwd, before any password is asked.
PSDSetting RequireCoffer() {
    auto coffer = CurrentCoffer();
    if (!coffer)
        throw RunError("there is no Coffer for this account; make one with 'tarvos coffer create'");
    return *coffer;
}

// ToCipherCorePath turns the host path into the form DriveMgr takes. The name must be longer than
// the ending, so a bare ".vmdf" is refused, while "a.VMDF" (6 characters, more than 5) passes
// because case is ignored.
std::u16string ImageWindowsPath(const fs::path& image) {
    std::u16string path = ToCipherCorePath(image);
    if (path.size() <= kImageEnding.size() ||
        !platform::EqualsIgnoringCase(path.substr(path.size() - kImageEnding.size()),
                                      kImageEnding)) {
        throw RunError("the image's name must end in .vmdf: " + image.string());
    }
    return path;
}

// The reverse of ToCipherCorePath, used to show DriveMgr's paths to the user in host form.
std::string HostText(std::u16string_view windowsPath) {
    return FromCipherCorePath(windowsPath).string();
}

// "E: (/host/folder)", or "none".
std::string DriveText(char16_t letter) {
    // A letter of 0 means DriveMgr reports no drive letter for the Coffer.
    if (letter == 0) return "none";
    // The UTF-16 letter is narrowed to one char, giving "E:"; the target folder is appended only
    // when platform::FindDrive knows the letter.
    std::string text{char(letter), ':'};
    if (const auto drive = platform::FindDrive(letter)) text += " (" + drive->target.string() + ")";
    return text;
}

// CofferFailure decides, per call, which result means success. Any other result is printed and
// gives kExitFailure; for example, kOpen with DM_OPEN_DONE returns kExitSuccess.
int Outcome(CofferCall call, int32_t result) {
    if (const auto failure = CofferFailure(call, result)) {
        PrintMessage(*failure);
        return kExitFailure;
    }
    return kExitSuccess;
}

// CofferInit takes no password, so the new password is put into the stored Windows password before
// it. The order is: refuse an existing file, refuse an account that already has a Coffer, obtain
// the password, swap the stored password, then create.
int RunCreate(const CofferInvocation& invocation) {
    const std::u16string image = ImageWindowsPath(*invocation.image);
    std::error_code ec;
    // The error_code overload keeps fs::exists from throwing; an error reads as "not there" and
    // creation goes on.
    if (fs::exists(*invocation.image, ec)) {
        throw RunError("a file is already at " + invocation.image->string() +
                       "; nothing was created");
    }
    // A recorded Coffer whose image file no longer exists does not block creation, so a new one
    // can take its place.
    if (const auto coffer = CurrentCoffer();
        coffer && fs::exists(FromCipherCorePath(coffer->imagePath), ec)) {
        throw RunError("this account already has a Coffer at " + HostText(coffer->imagePath) +
                       "; nothing was created");
    }
    const SecretPassword password = ObtainPassword(
        invocation.passwordFile, PasswordPurpose::kProtect, {"Password", "nothing was created"});
    // Wiped when it goes: it is the password of whatever the account stored before.
    const SecretText<char16_t> previous(ProductUtility::ReadWindowsPassword());
    {
        // The inner block ends the wide copy's life right after it is stored.
        const SecretText<char16_t> wide = WidePassword(password);
        ProductUtility::WriteWindowsPassword(wide.view());
    }
    const int32_t result = RunWithBusyIndicator("creating the Coffer", [&] {
        return CofferInit(image.c_str(), *invocation.sizeMB, DM_INIT_CREATE);
    });
    if (result != DM_OK) {
        // The stored password still opens whatever it opened before.
        ProductUtility::WriteWindowsPassword(previous.view());
        return Outcome(CofferCall::kCreate, result);
    }
    // The Coffer is reported as closed because create does not open it.
    PrintResult("created " + invocation.image->string() + " (" +
                std::to_string(*invocation.sizeMB) + " MB, closed)");
    return kExitSuccess;
}

// Without an image the account's recorded Coffer is opened. With one, the .vmdf check runs first,
// so a bad name fails even when the Coffer is already open.
int RunOpen(const CofferInvocation& invocation) {
    const std::u16string image =
        invocation.image ? ImageWindowsPath(*invocation.image) : RequireCoffer().imagePath;
    // An already open Coffer is reported as a failure without calling CofferOpen.
    if (GetCofferStatus() == DM_STATUS_OPEN) {
        PrintMessage("the Coffer is already open");
        return kExitFailure;
    }
    const int32_t result =
        RunWithBusyIndicator("opening the Coffer", [&] { return CofferOpen(image.c_str()); });
    if (const int status = Outcome(CofferCall::kOpen, result); status != kExitSuccess)
        return status;
    // The drive letter is read back after opening. If the properties cannot be read, "none" is
    // printed and the exit is still success.
    const auto coffer = CurrentCoffer();
    PrintResult("open: " + DriveText(coffer ? coffer->driveLetter : char16_t(0)));
    return kExitSuccess;
}

// The state is not checked first; a close of a Coffer that is not open comes back as
// DM_ANY_FAILURE, and CofferFailure words it.
int RunClose() {
    const int status = Outcome(CofferCall::kClose, CofferClose());
    if (status == kExitSuccess) PrintResult("closed");
    return status;
}

// The state is read before the properties. With no Coffer, "state: none" still goes to the result
// stream and the explanation to the message stream, with exit failure.
int RunStatus() {
    const int32_t state = GetCofferStatus();
    const auto coffer = CurrentCoffer();
    if (!coffer) {
        PrintResult("state: none");
        PrintMessage("there is no Coffer for this account");
        return kExitFailure;
    }
    PrintResult("state: " + std::string(CofferStateName(state)));
    PrintResult("drive: " + DriveText(coffer->driveLetter));
    PrintResult("size: " + std::to_string(coffer->capacity) + " MB (used " +
                std::to_string(coffer->used) + " MB, free " + std::to_string(coffer->free) +
                " MB)");
    PrintResult("image: " + HostText(coffer->imagePath));
    return kExitSuccess;
}

// Resize passes the new size with the current image path to CofferChange, so the image stays where
// it is. For example, capacity 500 with a size of 500 prints a message and exits 0 without calling
// DriveMgr.
int RunResize(const CofferInvocation& invocation) {
    const PSDSetting coffer = RequireCoffer();
    // sizeMB is converted to uint32_t to compare with the unsigned capacity.
    if (coffer.capacity == uint32_t(*invocation.sizeMB)) {
        PrintMessage("the Coffer already has that size");
        return kExitSuccess;
    }
    // Copied into an owned string so the lambda's c_str stays valid through the call.
    const std::u16string image = coffer.imagePath;
    const int32_t result = RunWithBusyIndicator(
        "resizing the Coffer", [&] { return CofferChange(*invocation.sizeMB, image.c_str()); });
    if (const int status = Outcome(CofferCall::kChange, result); status != kExitSuccess)
        return status;
    PrintResult("resized to " + std::to_string(*invocation.sizeMB) + " MB (closed)");
    return kExitSuccess;
}

// Move reuses CofferChange with the current capacity and a new path, so only the location is meant
// to change.
int RunMove(const CofferInvocation& invocation) {
    const PSDSetting coffer = RequireCoffer();
    const std::u16string target = ImageWindowsPath(*invocation.image);
    const int32_t result = RunWithBusyIndicator("moving the Coffer", [&] {
        return CofferChange(int32_t(coffer.capacity), target.c_str());
    });
    if (const int status = Outcome(CofferCall::kChange, result); status != kExitSuccess)
        return status;
    // A move that could not be carried out leaves the Coffer where it was.
    const auto moved = CurrentCoffer();
    // A success code alone is not enough: the recorded image path must now equal the target
    // exactly, and here case matters, unlike in the .vmdf check.
    if (!moved || std::u16string_view(moved->imagePath) != target) {
        PrintMessage("the Coffer could not be moved; it was left at " +
                     HostText(moved ? moved->imagePath : coffer.imagePath));
        return kExitFailure;
    }
    PrintResult("moved to " + HostText(target) + " (closed)");
    return kExitSuccess;
}

int RunPasswd(const CofferInvocation& invocation) {
    // The result is discarded; the call only stops early when there is no Coffer.
    RequireCoffer();
    const SecretPassword current = ObtainPassword(invocation.passwordFile, PasswordPurpose::kOpen,
                                                  {"Current password", "nothing was changed"});
    const SecretPassword next =
        ObtainPassword(invocation.newPasswordFile, PasswordPurpose::kProtect,
                       {"New password", "nothing was changed"});
    const std::u16string user = platform::CurrentAccount().name;
    const SecretText<char16_t> currentWide = WidePassword(current);
    const SecretText<char16_t> nextWide = WidePassword(next);
    const int32_t result = RunWithBusyIndicator("changing the password", [&] {
        return CofferChangePassword(user.c_str(), currentWide.data(), nextWide.data());
    });
    if (const int status = Outcome(CofferCall::kChangePassword, result); status != kExitSuccess)
        return status;
    // After DriveMgr accepts the change, the stored Windows password is updated, since open relies
    // on the stored password. If the store fails, the Coffer already has the new password, which
    // is why the message asks for a rerun with the new one as current.
    try {
        ProductUtility::WriteWindowsPassword(nextWide.view());
    } catch (const std::exception& e) {
        PrintMessage(std::string("the Coffer's password was changed, but the new one could not be "
                                 "stored: ") +
                     e.what() +
                     "; run 'tarvos coffer passwd' again with the new password as the "
                     "current one");
        return kExitFailure;
    }
    PrintResult("password changed");
    return kExitSuccess;
}

}  // namespace

// Help comes before an action: "coffer --help" gives the overview because action is empty, and
// "coffer ACTION --help" gives that action's help.
int RunCoffer(const CofferInvocation& invocation) {
    if (invocation.helpRequested || !invocation.action) {
        PrintResultText(CofferHelpText(invocation.action));
        return kExitSuccess;
    }
    switch (*invocation.action) {
        case CofferAction::kCreate:
            return RunCreate(invocation);
        case CofferAction::kOpen:
            return RunOpen(invocation);
        case CofferAction::kClose:
            return RunClose();
        case CofferAction::kStatus:
            return RunStatus();
        case CofferAction::kResize:
            return RunResize(invocation);
        case CofferAction::kMove:
            return RunMove(invocation);
        case CofferAction::kPasswd:
            return RunPasswd(invocation);
    }
    // Reached only for a value outside the enum's listed ones.
    return kExitUsage;
}

}  // namespace tarvos::cli
