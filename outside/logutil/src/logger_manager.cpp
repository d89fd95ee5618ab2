/*
 * Implements CLoggerManager over a private Impl. LoadFile reads and parses the configuration file,
 * while SetPath takes the defaults, and both end in Impl::Start. Start fixes the file name and
 * gets the process's shared LogFile for it. Every level method goes through Impl::Write, which
 * filters by the module's level, formats the line and appends it, swallowing any exception. One
 * mutex guards module, config and file.
 */
#include "logutil/logger_manager.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "log_config.h"
#include "log_file.h"
#include "log_line.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace {

namespace fs = std::filesystem;
using logutil::Level;

constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

// The module's name as it appears in lines and file names: the file name without extension,
// letters, digits, '.', '_' and '-' only.
std::string ModuleName(std::u16string_view module) {
    // Example: u"C:\\Suite\\Drive Mgr.exe" gives "Drive_Mgr". The folder and extension are
    // dropped, then each character outside letters, digits, '.', '_' and '-' becomes '_'. A
    // leading dot, as in ".cfg", is kept.
    const size_t slash = module.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) module.remove_prefix(slash + 1);
    if (const size_t dot = module.rfind(u'.'); dot != std::u16string_view::npos && dot > 0) {
        module = module.substr(0, dot);
    }
    std::string name;
    // At most 64 characters are kept. Each UTF-16 unit outside the set, including each half of a
    // surrogate pair, gives one '_'.
    for (char16_t c : module.substr(0, 64)) {
        const bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        name.push_back(plain ? char(c) : '_');
    }
    // An empty result falls back to the program's short name.
    return name.empty() ? std::string(program_invocation_short_name) : name;
}

std::optional<std::string> ReadConfig(const fs::path& file) {
    std::error_code ec;
    // Missing, non-regular and over-1 MiB files are refused before any reading; a failed file_size
    // sets ec and is refused too.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxConfigBytes || ec) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read whole and in binary, so expat sees the exact bytes.
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return text;
}

// The host folder of a Windows folder, made when missing.
std::optional<fs::path> UsableFolder(std::u16string_view folder) {
    // ToHostPath may throw on a path it cannot map; that case and any unusable folder give
    // nullopt. A create_directories error is ignored and the is_directory check decides, so an
    // existing folder passes.
    if (folder.empty()) return std::nullopt;
    try {
        const fs::path host = tarvos::platform::ToHostPath(folder);
        std::error_code ec;
        fs::create_directories(host, ec);
        if (!fs::is_directory(host, ec)) return std::nullopt;
        return host;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

struct CLoggerManager::Impl {
    mutable std::mutex mutex;
    // Holds the program's short name until LoadFile sets a module name.
    std::string module = program_invocation_short_name;
    logutil::LogConfig config;
    std::shared_ptr<logutil::LogFile> file;

    // The caller holds mutex. When the file name is bad, nothing changes, so any earlier set-up
    // stays in force.
    bool Start(const logutil::LogConfig& chosen, const fs::path& folder) {
        const auto name = logutil::ExpandFileName(chosen.filePattern, module,
                                                  long(tarvos::platform::CurrentProcessId()));
        if (!name) return false;
        config = chosen;
        // Managers in this process that name the same path share one LogFile.
        file = logutil::LogFile::Of(folder / *name);
        return true;
    }

    void Write(Level level, std::string_view text) {
        try {
            std::lock_guard lock(mutex);
            // A line is dropped when its level exceeds the module's. With level Info (2), Debug
            // (3) lines are dropped and Error (1) lines kept; with Off (0), every line is dropped.
            if (!file || level == Level::kOff || level > config.LevelOf(module)) return;
            // The lock is held through the append, so one manager's lines keep their order.
            file->Append(logutil::FormatLine(level, module, text), config.maxSize, config.maxFiles);
        } catch (...) {
            // The log never stops its caller.
        }
    }
};

CLoggerManager::CLoggerManager() : impl_(std::make_unique<Impl>()) {}
CLoggerManager::~CLoggerManager() = default;

int CLoggerManager::LoadFile(std::u16string_view module, std::u16string_view configPath) {
    try {
        std::lock_guard lock(impl_->mutex);
        // The module name and the dropped file stay changed even when loading fails. A failed
        // LoadFile therefore leaves the manager not set up, and a later SetPath logs under this
        // name.
        impl_->module = ModuleName(module);
        impl_->file.reset();
        const auto text = ReadConfig(tarvos::platform::ToHostPath(configPath));
        if (!text) return 0;
        const auto config = logutil::ParseLogConfig(*text);
        if (!config) return 0;
        // An empty folder attribute means the account's log folder from ProductUtility.
        const std::u16string folder = config->folder.empty()
                                          ? ProductUtility::GetPath(ProductUtility::kLogFolder)
                                          : config->folder;
        const auto host = UsableFolder(folder);
        return host && impl_->Start(*config, *host) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int CLoggerManager::SetPath(std::u16string_view folder) {
    try {
        std::lock_guard lock(impl_->mutex);
        const auto host = UsableFolder(folder);
        // A successful SetPath replaces any loaded configuration with the defaults, module levels
        // included; a failing one leaves the earlier set-up as it was.
        return host && impl_->Start(logutil::LogConfig{}, *host) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void CLoggerManager::Error(std::string_view text) {
    impl_->Write(Level::kError, text);
}
void CLoggerManager::Error(std::u16string_view text) {
    impl_->Write(Level::kError, tarvos::platform::WideToUtf8(text));
}
void CLoggerManager::Info(std::string_view text) {
    impl_->Write(Level::kInfo, text);
}
void CLoggerManager::Info(std::u16string_view text) {
    impl_->Write(Level::kInfo, tarvos::platform::WideToUtf8(text));
}
void CLoggerManager::Debug(std::string_view text) {
    impl_->Write(Level::kDebug, text);
}
void CLoggerManager::Debug(std::u16string_view text) {
    impl_->Write(Level::kDebug, tarvos::platform::WideToUtf8(text));
}

void CLoggerManager::OutputFormatString(const char* format, ...) {
    if (format == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    // vsnprintf with no buffer only measures the length. The copy is needed because a va_list can
    // be walked only once.
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        // One extra byte for the terminator that vsnprintf writes, trimmed afterwards.
        text.resize(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(size_t(length));
    }
    va_end(arguments);
    // A format error or an empty result still logs a line with empty text.
    impl_->Write(Level::kInfo, text);
}

bool CLoggerManager::IsSetUp() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->file != nullptr;
}

std::string CLoggerManager::FilePath() const {
    std::lock_guard lock(impl_->mutex);
    // The host path of the shared LogFile.
    return impl_->file ? impl_->file->path().string() : std::string();
}
