/*
 * Reads a BMP file's size from its first 26 bytes without decoding any pixels. Keeps menu items in
 * order and finds a command id through nested submenus.
 */
#include "platform/menu.h"

#include <array>
#include <fstream>

namespace tarvos::platform {
namespace {

// Little-endian: the bytes 28 00 00 00 give 40.
int32_t ReadInt32(const std::array<unsigned char, 26>& header, size_t at) {
    return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 |
                   uint32_t(header[at + 2]) << 16 | uint32_t(header[at + 3]) << 24);
}

}  // namespace

BitmapHandle LoadBitmapFile(const std::filesystem::path& file) {
    // "BM", the file's size, two reserved words, the pixels' offset; then the information
    // header: its size, width and height (negative for a top-down picture).
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 26> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return nullptr;
    // The information header must be at least 40 bytes, so the 12-byte core header is refused.
    if (header[0] != 'B' || header[1] != 'M' || ReadInt32(header, 14) < 40) return nullptr;
    const int32_t width = ReadInt32(header, 18);
    const int32_t height = ReadInt32(header, 22);
    // INT32_MIN is refused because negating it overflows. A negative, top-down height is stored as
    // a positive number.
    if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->file = file;
    bitmap->width = width;
    bitmap->height = height < 0 ? -height : height;
    return bitmap;
}

void Menu::Insert(size_t position, MenuItem item) {
    // A position past the end appends the item.
    if (position > items_.size()) position = items_.size();
    items_.insert(items_.begin() + std::ptrdiff_t(position), std::move(item));
}

// Searches depth-first in item order, so the first match wins and an item is checked before its
// own submenu. A separator and anything below it are skipped.
const MenuItem* Menu::FindCommand(uint32_t id) const {
    for (const MenuItem& item : items_) {
        if (item.separator) continue;
        if (item.id == id) return &item;
        if (item.submenu) {
            if (const MenuItem* found = item.submenu->FindCommand(id)) return found;
        }
    }
    return nullptr;
}

}  // namespace tarvos::platform
