/*
 * Tests the popup menu model, the BMP header reader, and the file-drop block with its data object.
 * Menus are built through Insert and read back through ItemCount, ItemAt and FindCommand. Blocks
 * made by MakeDropFiles are read back by DragQueryFiles, both whole and after being cut short or
 * rewritten as a single-byte block.
 */
#include "platform/menu.h"

#include <gtest/gtest.h>

#include "platform/shell_extension.h"
#include "testing/temp_machine_root.h"

namespace tarvos::platform {
namespace {

MenuItem Command(uint32_t id, std::u16string text) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    return item;
}

// Each insert goes before the given index, and an index past the end appends: [b], [a b], [a b d],
// [a b sep d], then [a b sep parent d].
TEST(Menu, InsertsBeforeThePositionAndAppendsPastTheEnd) {
    auto menu = CreatePopupMenu();
    menu->Insert(0, Command(1, u"b"));
    menu->Insert(0, Command(2, u"a"));
    menu->Insert(99, Command(3, u"d"));
    menu->Insert(2, MenuItem::Separator());
    auto popup = CreatePopupMenu();
    popup->Insert(0, Command(7, u"inner"));
    MenuItem parent = Command(4, u"parent");
    parent.submenu = std::move(popup);
    parent.itemData = 0xC001;
    menu->Insert(3, std::move(parent));

    ASSERT_EQ(menu->ItemCount(), 5u);
    const std::u16string texts[] = {u"a", u"b", u"", u"parent", u"d"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(menu->ItemAt(i).text, texts[i]) << i;
    EXPECT_TRUE(menu->ItemAt(2).separator);
    EXPECT_EQ(menu->ItemAt(3).itemData, 0xC001u);
    ASSERT_NE(menu->FindCommand(7), nullptr) << "found in the submenu";
    EXPECT_EQ(menu->FindCommand(7)->text, u"inner");
    EXPECT_EQ(menu->FindCommand(0), nullptr) << "a separator is no command";
    EXPECT_THROW(menu->ItemAt(5), std::out_of_range);
}

// A BMP file: the file header and a BITMAPINFOHEADER, no pixels needed for the header's reader.
std::string BmpHeader(int32_t width, int32_t height) {
    std::string bytes = "BM";
    // put32 writes each value lowest byte first, so the header totals 2 + 6 * 4 + 28 = 54 bytes.
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put32(54);
    put32(0);
    put32(54);
    put32(40);
    put32(uint32_t(width));
    // A negative height goes in as its two's-complement bits, -12 becoming 0xFFFFFFF4, and the
    // reader is expected to report the size 12.
    put32(uint32_t(height));
    bytes.append(28, '\0');
    return bytes;
}

TEST(Menu, BitmapsLoadFromBmpFilesOnly) {
    testing::TempMachineRoot root;
    testing::WriteFileBytes(root.work() / "up.bmp", BmpHeader(12, 12));
    testing::WriteFileBytes(root.work() / "down.bmp", BmpHeader(12, -12));
    testing::WriteFileBytes(root.work() / "not.bmp", "PNG and more bytes than a header holds");
    const auto up = LoadBitmapFile(root.work() / "up.bmp");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->width, 12);
    EXPECT_EQ(up->height, 12);
    const auto down = LoadBitmapFile(root.work() / "down.bmp");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->height, 12) << "a top-down picture";
    EXPECT_FALSE(LoadBitmapFile(root.work() / "not.bmp"));
    EXPECT_FALSE(LoadBitmapFile(root.work() / "missing.bmp"));
}

TEST(FileDrop, BlocksCarryThePathsInOrder) {
    const std::vector<std::u16string> paths = {u"C:\\work\\a.txt", u"C:\\work\\ü folder"};
    const auto block = MakeDropFiles(paths);
    EXPECT_EQ(DragQueryFiles(block), paths);
    EXPECT_EQ(DragQueryFiles(MakeDropFiles({})), std::vector<std::u16string>{});

    auto cut = block;
    // Cutting three bytes off the end and keeping only the first ten bytes both make blocks that
    // must be refused.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(DragQueryFiles(cut)) << "no final zero";
    EXPECT_FALSE(DragQueryFiles(std::span(block).first(10))) << "no header";

    // An ANSI block (fWide 0).
    std::vector<std::byte> ansi(block.begin(), block.begin() + 20);
    // The first 20 bytes of the wide block serve as the header; clearing byte 16 makes the paths
    // single-byte text, followed here by one path and the double zero that ends the list.
    ansi[16] = std::byte(0);
    for (const char c : std::string("C:\\x.txt\0\0", 10))
        ansi.push_back(std::byte(c));
    EXPECT_EQ(DragQueryFiles(ansi), std::vector<std::u16string>{u"C:\\x.txt"});
}

TEST(FileDrop, DataObjectOffersOnlyTheFileDropFormat) {
    const auto data = MakeFileDropDataObject({u"C:\\one"});
    StgMedium medium;
    // The medium's global memory holds the same kind of block that DragQueryFiles reads.
    ASSERT_EQ(data->GetData({CF_HDROP, TYMED_HGLOBAL}, medium), com::S_OK);
    EXPECT_EQ(DragQueryFiles(medium.global), std::vector<std::u16string>{u"C:\\one"});
    // Any other clipboard format is refused with DV_E_FORMATETC.
    EXPECT_EQ(data->GetData({1, TYMED_HGLOBAL}, medium), DV_E_FORMATETC);
    com::ComPtr<com::IUnknown> unknown;
    EXPECT_EQ(data.As(com::IID_IUnknown, unknown), com::S_OK);
    com::ComPtr<IContextMenu> menu;
    // A refused interface also leaves the out pointer empty.
    EXPECT_EQ(data.As(IID_IContextMenu, menu), com::E_NOINTERFACE);
    EXPECT_FALSE(menu);
}

}  // namespace
}  // namespace tarvos::platform
