/*
 * Implements the shell extension object that a file manager drives in three steps. Initialize
 * keeps the selected paths in selection_. QueryContextMenu classifies them, builds a submenu of
 * encrypt, decrypt and move entries from the matching layout, and places it among sibling
 * handlers' entries found through global atoms. It also stores that layout in layout_.
 * InvokeCommand turns the chosen offset back into a command through layout_, writes the selection
 * to a list file and starts the helper program with it. Because layout_ stays 0 until a query has
 * built a submenu, a command is interpreted only against the last query's layout.
 */
#include "context_menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "identity.h"
#include "list_file.h"
#include "menu_layout.h"
#include "platform/accounts.h"
#include "platform/global_atoms.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/mui_impl.h"
#include "produtil/product_utility.h"
#include "selection_facts.h"

namespace tarvos::shellmenu {
namespace {

using platform::Menu;
using platform::MenuItem;

// A selected path fills at most a 280-character buffer with its terminator.
constexpr size_t kPathLimit = 279;
// Texts taken from the language file are cut to this many characters.
constexpr size_t kTextLimit = 99;

// Index into texts_, bitmaps_ and the three tables below, so every table must keep this order:
// title, encrypt, decrypt, move.
enum Slot : size_t { kTitle = 0, kEncryptText = 1, kDecryptText = 2, kMoveText = 3 };
constexpr const char16_t* kLanguageKeys[4] = {u"MainMenu", u"EncMenu", u"DecMenu", u"CofferMenu"};
constexpr const char16_t* kBuiltInTexts[4] = {u"Vinterra", u"Encrypt File", u"Decrypt File",
                                              u"Move to Coffer"};
constexpr const char16_t* kBitmapFiles[4] = {u"mainMenu.bmp", u"encMenu.bmp", u"decMenu.bmp",
                                             u"CofferMenu.bmp"};

// Maps a command to its text and bitmap slot; kMove, and any value the switch does not list, falls
// through to the move slot.
Slot SlotOf(Command command) {
    switch (command) {
        case Command::kEncrypt:
            return kEncryptText;
        case Command::kDecrypt:
            return kDecryptText;
        case Command::kMove:
            break;
    }
    return kMoveText;
}

// The folder ShellMenu.dll was loaded from.
std::filesystem::path OwnFolder() {
    // The address of a static inside this library lets ModuleFolder find the module that holds it;
    // an empty path comes back when that lookup fails.
    static const int anchor = 0;
    return platform::ModuleFolder(&anchor).value_or(std::filesystem::path());
}

// The family index a top-level entry's item data marks it with, when it is one of the family's
// global atoms.
std::optional<size_t> FamilyIndexOf(uintptr_t itemData) {
    // A global string atom only lies between kFirstStringAtom and 0xFFFF, so item data outside
    // that range is never looked up as an atom.
    if (itemData < platform::kFirstStringAtom || itemData > 0xFFFF) return std::nullopt;
    const auto name = platform::GlobalGetAtomName(platform::Atom(itemData));
    if (!name) return std::nullopt;
    // The returned index is the identifier's position in kFamilyIdentifiers, and the name is
    // compared without regard to case.
    for (size_t i = 0; i < kFamilyIdentifiers.size(); ++i) {
        if (platform::EqualsIgnoringCase(*name, kFamilyIdentifiers[i])) return i;
    }
    return std::nullopt;
}

// Compares by substring after lowering both strings, so any path containing the Start menu folder
// matches; a failed folder lookup counts as not in the Start menu.
bool IsInStartMenu(const std::u16string& path) {
    try {
        std::u16string folder = platform::StartMenuFolder(platform::CurrentAccount());
        std::u16string lowered = path;
        for (char16_t& c : folder)
            c = platform::WideToLower(c);
        for (char16_t& c : lowered)
            c = platform::WideToLower(c);
        return lowered.find(folder) != std::u16string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Shared counter read by DllCanUnloadNow; each constructor adds one and each destructor takes one
// away.
std::atomic<int>& LiveObjects() {
    static std::atomic<int> count{0};
    return count;
}

ContextMenu::ContextMenu() {
    ++LiveObjects();
}

ContextMenu::~ContextMenu() {
    --LiveObjects();
}

// IUnknown is answered with the IShellExtInit base, so both interfaces report the same identity
// pointer.
com::HRESULT ContextMenu::QueryInterface(const com::Guid& iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == platform::IID_IShellExtInit) {
        *object = static_cast<platform::IShellExtInit*>(this);
    } else if (iid == platform::IID_IContextMenu) {
        *object = static_cast<platform::IContextMenu*>(this);
    } else {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    // A successful query hands the caller a reference of its own, which it must Release.
    AddRef();
    return com::S_OK;
}

uint32_t ContextMenu::AddRef() {
    // Atomic so that references taken on different threads are counted correctly; the count starts
    // at 1 from the field's initializer.
    return ++references_;
}

uint32_t ContextMenu::Release() {
    // Deletes itself when the last reference goes; the destructor is private, so this is the only
    // way an object is destroyed.
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

com::HRESULT ContextMenu::Initialize(const void*, platform::IDataObject* data, const void*) {
    // Cleared first, so that a rejected call leaves an empty selection rather than the previous
    // one.
    selection_.clear();
    if (data == nullptr) return com::E_INVALIDARG;
    platform::StgMedium medium;
    if (com::Failed(data->GetData({platform::CF_HDROP, platform::TYMED_HGLOBAL}, medium))) {
        return com::E_INVALIDARG;
    }
    const auto paths = platform::DragQueryFiles(medium.global);
    if (!paths || paths->empty()) return com::E_INVALIDARG;
    // A path that does not fit its buffer is not taken; the others are kept.
    bool everyPathFits = true;
    for (const std::u16string& path : *paths) {
        if (path.size() > kPathLimit) {
            everyPathFits = false;
            continue;
        }
        selection_.push_back(path);
    }
    // Too-long paths are dropped but the rest are kept; for example, with three paths of which one
    // is 300 characters long, selection_ holds two and the call still returns E_INVALIDARG.
    return everyPathFits ? com::S_OK : com::E_INVALIDARG;
}

// Runs on every query; slots the language file does not fill keep whatever an earlier call put
// there.
void ContextMenu::LoadTexts() {
    const std::u16string languageFile = ProductUtility::GetPath(
        ProductUtility::kLanguageFolder, ProductUtility::GetUserDefaultLang());
    if (!languageFile.empty()) {
        CMuiImpl language;
        if (language.ResetLangFile(languageFile)) {
            for (size_t slot = 0; slot < 4; ++slot) {
                const char16_t* text = language.GetLangStrByKey(kLanguageKeys[slot]);
                if (text != nullptr && *text != 0) {
                    texts_[slot] = std::u16string(text).substr(0, kTextLimit);
                }
            }
        }
    }
    // An empty title means the language file gave no usable title, and then all four built-in
    // texts replace any entry texts that were loaded.
    if (texts_[kTitle].empty()) {
        for (size_t slot = 0; slot < 4; ++slot)
            texts_[slot] = kBuiltInTexts[slot];
    }
}

void ContextMenu::LoadBitmaps() {
    // Bitmaps are loaded once per object; a slot that failed stays empty and is never retried.
    if (bitmapsLoaded_) return;
    bitmapsLoaded_ = true;
    for (size_t slot = 0; slot < 4; ++slot) {
        const std::u16string file =
            ProductUtility::GetPath(ProductUtility::kImageFolder, kBitmapFiles[slot]);
        if (file.empty()) continue;
        try {
            bitmaps_[slot] = platform::LoadBitmapFile(platform::ToHostPath(file));
        } catch (const std::exception&) {
            // No bitmap for that item.
        }
    }
}

// Exceptions must not cross the COM boundary, so running out of memory becomes E_OUTOFMEMORY and
// any other standard exception becomes E_FAIL.
com::HRESULT ContextMenu::QueryContextMenu(platform::Menu* menu, uint32_t position,
                                           uint32_t firstCommand, uint32_t, uint32_t flags) {
    if (menu == nullptr) return com::E_INVALIDARG;
    try {
        return Query(*menu, position, firstCommand, flags);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

com::HRESULT ContextMenu::Query(Menu& menu, uint32_t position, uint32_t firstCommand,
                                uint32_t flags) {
    // When IsReady reports non-zero, or the host asks only for the default item, no items are
    // added and a count of 0 is returned.
    if (ProductUtility::IsReady(0) != 0 || (flags & platform::CMF_DEFAULTONLY) != 0) {
        return platform::MakeCommandCount(0);
    }
    // A single item inside the Start menu folder gets no menu.
    if (selection_.size() == 1 && IsInStartMenu(selection_.front())) {
        return platform::MakeCommandCount(0);
    }
    LoadTexts();
    LoadBitmaps();

    const int layout = LayoutOf(ClassifySelection(selection_, OwnFolder()));
    // Layout 0 means the classification found nothing to offer, so nothing is inserted.
    if (layout == 0) return platform::MakeCommandCount(0);
    auto popup = platform::CreatePopupMenu();
    // Entry n gets id firstCommand + n, which matches the offset n that InvokeCommand receives for
    // it.
    uint32_t command = firstCommand;
    size_t at = 0;
    for (const Command entry : EntriesOf(layout)) {
        MenuItem item;
        item.id = command++;
        item.text = texts_[SlotOf(entry)];
        item.bitmap = bitmaps_[SlotOf(entry)];
        // The item data names the entry's command, so a host showing the entries elsewhere can
        // tell them apart.
        item.itemData = entry == Command::kEncrypt   ? kEntryEncrypt
                        : entry == Command::kDecrypt ? kEntryDecrypt
                                                     : kEntryMove;
        popup->Insert(at++, std::move(item));
    }
    // Recorded only when a submenu is built; InvokeCommand reads it to map an offset back to a
    // command.
    layout_ = layout;

    // Among the family's entries already in the menu, ours goes before the first one placed
    // after it, else right after the first of the family; alone, between two separators.
    std::map<size_t, size_t> family;  // family index -> position
    // emplace keeps the first position seen, so a family index that appears twice counts at its
    // first entry.
    for (size_t i = 0; i < menu.ItemCount(); ++i) {
        if (const auto index = FamilyIndexOf(menu.ItemAt(i).itemData)) family.emplace(*index, i);
    }
    const platform::Atom atom = platform::GlobalAddAtom(kFamilyIdentifiers[kOwnFamilyIndex]);
    // Atom 0 means the atom could not be added; the built submenu is then dropped and no items are
    // reported.
    if (atom == 0) return platform::MakeCommandCount(0);
    size_t place = 0;
    if (!family.empty()) {
        // The lowest family index above ours decides the place. For example, with index 0 at
        // position 3 and index 4 at position 7, ours goes at 7, before index 4. With only index 0
        // at 3, ours goes at 4.
        const auto after = family.upper_bound(kOwnFamilyIndex);
        if (after != family.end()) {
            place = after->second;
        } else if (const auto first = family.find(0); first != family.end()) {
            place = first->second + 1;
        } else {
            // The family is present but holds neither index 0 nor a higher one, which includes the
            // case where only our own index is there; then no menu is added.
            return platform::MakeCommandCount(0);
        }
    } else {
        // The separators use ids too. For example, with firstCommand 100 and layout 7, the entries
        // take ids 100 to 102, the separators 103 and 104, the top entry 105, and the count is 6.
        menu.Insert(position, MenuItem::Separator(command++));
        menu.Insert(size_t(position) + 1, MenuItem::Separator(command++));
        place = size_t(position) + 1;
    }
    MenuItem top;
    top.id = command;
    top.text = texts_[kTitle];
    top.submenu = std::move(popup);
    top.itemData = atom;
    top.bitmap = bitmaps_[kTitle];
    menu.Insert(place, std::move(top));
    // The count covers every id used: the entries, any separators, and the top entry.
    return platform::MakeCommandCount(command - firstCommand + 1);
}

com::HRESULT ContextMenu::InvokeCommand(const platform::InvokeCommandInfo* info) {
    // Only integer verbs, which are offsets into the submenu, are accepted; string verbs are
    // rejected.
    if (info == nullptr || !platform::IsIntResource(info->verb)) return com::E_INVALIDARG;
    const auto offset = uint32_t(reinterpret_cast<uintptr_t>(info->verb));
    if (offset > 2) return com::E_INVALIDARG;
    // The offset is interpreted through the layout that the last query stored.
    const Command command = CommandOf(layout_, offset);
    // S_FALSE reports that nothing was started, here and in the other early returns below.
    if (selection_.empty()) return com::S_FALSE;
    const auto listFile =
        WriteListFile(command == Command::kMove ? u"MoveList.txt" : u"FileList.txt", selection_);
    if (!listFile) return com::S_FALSE;
    lastListFile_ = *listFile;
    const std::u16string productFolder = ProductUtility::GetPath(ProductUtility::kProductFolder);
    if (productFolder.empty()) return com::S_FALSE;
    const std::u16string program =
        productFolder + (command == Command::kMove ? u"DriveProxy.exe" : u"FileCrypt.exe");
    const char16_t* option = command == Command::kEncrypt   ? u"-e \""
                             : command == Command::kDecrypt ? u"-d \""
                                                            : u"-m \"";
    // For example, encrypting with the list at T\RZT\FileList.txt gives the parameters -e
    // "T\RZT\FileList.txt", with the path quoted so spaces survive.
    const std::u16string parameters = option + *listFile + u"\"";
    try {
        platform::ShellExecuteProgram(program, parameters);
    } catch (const std::exception&) {
        // A program that cannot be started is not reported.
    }
    // S_OK is returned once the list is written, whether or not the program could be started.
    return com::S_OK;
}

// Gives the same help text whatever command id is asked about; size counts characters of the
// requested kind, not bytes.
com::HRESULT ContextMenu::GetCommandString(uintptr_t, uint32_t kind, uint32_t*, char* buffer,
                                           uint32_t size) {
    constexpr uint32_t kHelpBit = 0x1;
    // The request must carry the help bit or the Unicode bit, otherwise it is rejected.
    if ((kind & (kHelpBit | platform::GCS_UNICODE)) == 0) return com::E_INVALIDARG;
    if (buffer == nullptr) return com::E_INVALIDARG;
    // A zero-sized buffer succeeds without anything being written.
    if (size == 0) return com::S_OK;
    if ((kind & platform::GCS_UNICODE) != 0) {
        // At most size - 1 characters are copied, leaving room for the terminator; for example,
        // size 10 gets 9 characters and a 0.
        const size_t count = std::min<size_t>(kHelpText.size(), size - 1);
        std::u16string text(kHelpText.substr(0, count));
        text.push_back(0);
        std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    } else {
        // The ANSI form is the help text converted, then cut and terminated the same way.
        const std::string text = platform::WideToAnsi(kHelpText);
        const size_t count = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), count);
        buffer[count] = 0;
    }
    return com::S_OK;
}

}  // namespace tarvos::shellmenu
