/*
 * Loads one language or configuration file into CMuiImpl's key/text map and answers lookups from
 * it. ResetLangFile replaces the whole map on each call, GetLangStrByKey reads from it and Release
 * empties it.
 */
#include "produtil/mui_impl.h"

#include <fstream>
#include <iterator>

#include "language/key_text_file.h"
#include "platform/win_path.h"

namespace {

namespace fs = std::filesystem;

// Files larger than this are no language or configuration file of the product.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

bool ReadFile(const fs::path& file, std::string& bytes) {
    std::error_code ec;
    // Files that are not regular, files over 8 MiB and any error while checking are all refused.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxFileBytes || ec) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// The English file a translation falls back to: "English.lng" beside a ".lng" file of another name.
std::optional<fs::path> EnglishBeside(const fs::path& file) {
    if (file.extension() != ".lng" || file.filename() == "English.lng") return std::nullopt;
    fs::path english = file.parent_path() / "English.lng";
    std::error_code ec;
    if (!fs::is_regular_file(english, ec)) return std::nullopt;
    return english;
}

}  // namespace

bool CMuiImpl::ResetLangFile(std::u16string_view path) {
    // The map is cleared first, so any failure below leaves no texts rather than those of the
    // previous file.
    texts_.clear();
    fs::path file;
    try {
        file = tarvos::platform::ToHostPath(path);
    } catch (const std::exception&) {
        return false;
    }
    std::string bytes;
    if (!ReadFile(file, bytes)) return false;
    const bool languageFile = file.extension() == ".lng";
    produtil::KeyTexts texts;
    // For a translation, English.lng is read first and the translation is laid over it, so keys
    // the translation lacks keep their English text. The English file always gets escapes; the
    // named file gets them only when it is a .lng file.
    if (const auto english = EnglishBeside(file)) {
        std::string englishBytes;
        if (ReadFile(*english, englishBytes)) produtil::ReadKeyTexts(englishBytes, texts, true);
    }
    produtil::ReadKeyTexts(bytes, texts, languageFile);
    texts_ = std::move(texts);
    return true;
}

const char16_t* CMuiImpl::GetLangStrByKey(std::u16string_view key) const {
    const auto found = texts_.find(std::u16string(key));
    // The pointer refers into texts_ and stays valid only until the next ResetLangFile or Release
    // clears the map.
    return found == texts_.end() ? nullptr : found->second.c_str();
}

void CMuiImpl::Release(bool /*flag*/) {
    texts_.clear();
}
