// The file-drop format and a data object that offers it.

#include <cstring>

#include "platform/shell_extension.h"
#include "platform/text.h"

namespace tarvos::platform {
namespace {

// The header is five little-endian 32-bit fields: the offset of the file list, a point's x and y,
// a flag, and the wide-character flag.
constexpr size_t kDropFilesHeader = 20;

// Little-endian read; callers keep at + 4 within the block.
uint32_t ReadUint32(std::span<const std::byte> block, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(block[at + i]) << (8 * i);
    return value;
}

void AppendUint32(std::vector<std::byte>& block, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        block.push_back(std::byte((value >> (8 * i)) & 0xFF));
}

class FileDropDataObject final : public com::SingleInterfaceObject<IDataObject, IID_IDataObject> {
public:
    // The object keeps the paths and builds a new block on every GetData call.
    explicit FileDropDataObject(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

    com::HRESULT GetData(const FormatEtc& format, StgMedium& medium) override {
        // Only the file-drop format in global memory is offered; any other request gets
        // DV_E_FORMATETC.
        if (format.format != CF_HDROP || (format.tymed & TYMED_HGLOBAL) == 0) {
            return DV_E_FORMATETC;
        }
        medium.tymed = TYMED_HGLOBAL;
        medium.global = MakeDropFiles(paths_);
        return com::S_OK;
    }

private:
    std::vector<std::u16string> paths_;
};

}  // namespace

std::vector<std::byte> MakeDropFiles(std::span<const std::u16string> paths) {
    std::vector<std::byte> block;
    // The list starts right after the header.
    AppendUint32(block, uint32_t(kDropFilesHeader));  // pFiles
    AppendUint32(block, 0);                           // pt.x
    AppendUint32(block, 0);                           // pt.y
    AppendUint32(block, 0);                           // fNC
    AppendUint32(block, 1);                           // fWide
    const auto appendUnit = [&](char16_t c) {
        block.push_back(std::byte(c & 0xFF));
        block.push_back(std::byte(c >> 8));
    };
    // Each path ends in a zero unit, and one more zero ends the list. For {"a","b"}, the units a,
    // 0, b, 0, 0 take 10 bytes after the 20-byte header, 30 bytes in all.
    for (const std::u16string& path : paths) {
        for (const char16_t c : path)
            appendUnit(c);
        appendUnit(0);
    }
    appendUnit(0);
    return block;
}

std::optional<std::vector<std::u16string>> DragQueryFiles(std::span<const std::byte> block) {
    if (block.size() < kDropFilesHeader) return std::nullopt;
    const size_t start = ReadUint32(block, 0);
    const bool wide = ReadUint32(block, 16) != 0;
    // The list offset must lie between the end of the header and the end of the block.
    if (start < kDropFilesHeader || start > block.size()) return std::nullopt;
    std::vector<std::u16string> paths;
    size_t at = start;
    const size_t unit = wide ? 2 : 1;
    for (;;) {
        std::u16string wideText;
        std::string ansiText;
        for (;;) {
            // Running off the end before a zero unit rejects the whole block instead of returning
            // partial paths.
            if (at + unit > block.size()) return std::nullopt;  // no final zero
            // A wide unit is two little-endian bytes. Otherwise each byte is one ANSI character,
            // and the text is converted once its zero arrives.
            const char16_t c = wide ? char16_t(uint16_t(block[at]) | uint16_t(block[at + 1]) << 8)
                                    : char16_t(block[at]);
            at += unit;
            if (c == 0) break;
            if (wide) {
                wideText.push_back(c);
            } else {
                ansiText.push_back(char(c));
            }
        }
        std::u16string path = wide ? std::move(wideText) : AnsiToWide(ansiText);
        // An empty string is the list's terminating zero, so parsing stops at the first empty
        // entry.
        if (path.empty()) break;
        paths.push_back(std::move(path));
    }
    return paths;
}

com::ComPtr<IDataObject> MakeFileDropDataObject(std::vector<std::u16string> paths) {
    return com::MakeObject<FileDropDataObject>(std::move(paths));
}

}  // namespace tarvos::platform
