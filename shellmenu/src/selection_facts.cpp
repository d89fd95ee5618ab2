/*
 * Works out the three selection facts. It loads the cipher library to learn which existing items
 * are encrypted, giving the plain and encrypted facts. It then loads the drive manager library to
 * learn the drive letter of the open store, giving the movable fact. Items that do not exist are
 * skipped by both passes. Each library is a platform::Module local to its function, loaded per
 * call. When a library or its export cannot be found, that pass returns early and leaves its facts
 * as they were.
 */
#include "selection_facts.h"

#include <optional>

#include "drivemgr/drivemgr.h"
#include "platform/module.h"
#include "platform/win_path.h"

namespace tarvos::shellmenu {
namespace {

namespace fs = std::filesystem;

using CheckEncryptedFile = int32_t(const char16_t* path, uint8_t* isSelfDecrypting);
using CofferPropertiesFunction = int32_t(PSDSetting* setting);

enum class ItemKind { kMissing, kFile, kFolder };

ItemKind KindOf(const std::u16string& item) {
    try {
        std::error_code error;
        const fs::file_status status = fs::status(platform::ToHostPath(item), error);
        // A status error or a path that does not exist both count as missing.
        if (error || !fs::exists(status)) return ItemKind::kMissing;
        return fs::is_directory(status) ? ItemKind::kFolder : ItemKind::kFile;
    } catch (const std::exception&) {
        return ItemKind::kMissing;  // no such drive, or no Windows path at all
    }
}

// P and E from CipherCore's probe.
void ClassifyFiles(const std::vector<std::u16string>& selection, const fs::path& folder,
                   SelectionFacts& facts) {
    const platform::Module cipher = platform::Module::Load(folder / "CipherCore.dll");
    if (!cipher) return;
    // The probe takes a path and an out flag; a non-zero result marks the item as encrypted.
    auto* check = cipher.EntryAs<CheckEncryptedFile>("ZUZA_CheckEncryptedFile_TRV");
    if (check == nullptr) return;
    for (const std::u16string& item : selection) {
        const ItemKind kind = KindOf(item);
        // Missing items contribute no fact.
        if (kind == ItemKind::kMissing) continue;
        uint8_t selfDecrypting = 0;
        if (check(item.c_str(), &selfDecrypting) != 0) {
            facts.encrypted = true;
        } else if (kind == ItemKind::kFolder) {
            // A folder may hold either: both commands fit, and nothing more can be learnt.
            facts.encrypted = true;
            facts.plain = true;
            // Stops scanning, since both facts are already set.
            return;
        } else {
            facts.plain = true;
        }
    }
}

// M: some existing item lies outside the open Coffer's drive (every one while it is closed).
void ClassifyMove(const std::vector<std::u16string>& selection, const fs::path& folder,
                  SelectionFacts& facts) {
    const platform::Module driveManager = platform::Module::Load(folder / "DriveMgr.dll");
    if (!driveManager) return;
    auto* properties = driveManager.EntryAs<CofferPropertiesFunction>("CofferProperties");
    if (properties == nullptr) return;
    PSDSetting setting{};
    // A non-zero result means no store settings are available, so the movable fact stays false.
    if (properties(&setting) != 0) return;
    for (const std::u16string& item : selection) {
        if (item.empty() || KindOf(item) == ItemKind::kMissing) continue;
        // Compares the path's first character with the drive letter exactly, so a case difference
        // counts as a different drive.
        if (item.front() != setting.driveLetter) {
            facts.movable = true;
            return;
        }
    }
}

}  // namespace

SelectionFacts ClassifySelection(const std::vector<std::u16string>& selection,
                                 const fs::path& libraryFolder) {
    SelectionFacts facts;
    // The file pass runs before the move pass; each sets only its own facts.
    ClassifyFiles(selection, libraryFolder, facts);
    ClassifyMove(selection, libraryFolder, facts);
    return facts;
}

}  // namespace tarvos::shellmenu
