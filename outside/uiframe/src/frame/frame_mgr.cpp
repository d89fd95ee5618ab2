/*
 * Loads a layout file and a language file into one LoadedFrames snapshot, stamped with the current
 * XApp generation, and publishes it behind a mutex. CFrameMgr::LoadFile builds the whole snapshot
 * before storing it, or records why it failed in the last error. HasFrame and the CAgent text
 * lookups read the snapshot only through CurrentFrames. A snapshot stamped under an earlier XApp
 * instance therefore reads as nothing loaded. CProductUiSession creates an XApp when none exists,
 * loads the product's layout only if the frame is not already available, and deletes only an XApp
 * it created itself.
 */
#include "uiframe/frame_mgr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "frame_store.h"
#include "layout_reader.h"
#include "platform/win_path.h"
#include "produtil/mui_impl.h"
#include "produtil/product_utility.h"
#include "uiframe/xapp.h"

namespace uiframe {
namespace {

// A layout file larger than this is no layout of the product.
constexpr qint64 kMaxLayoutBytes = 8 << 20;

// Guards both g_frames and g_lastError.
std::mutex g_mutex;
// Replaced as a whole by StoreFrames; readers take their own shared_ptr copy, so a later load
// cannot free a snapshot still in use.
std::shared_ptr<const LoadedFrames> g_frames;
std::string g_lastError;

QString HostPath(std::u16string_view windowsPath) {
    return QString::fromStdString(tarvos::platform::ToHostPath(windowsPath).string());
}

// The size is checked before readAll, so a file over 8 MiB (8 << 20 = 8,388,608 bytes) is rejected
// without being read.
QByteArray ReadLayoutFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LayoutError("cannot read the layout " + path.toStdString());
    }
    if (file.size() > kMaxLayoutBytes)
        throw LayoutError("the layout " + path.toStdString() + " is too large");
    return file.readAll();
}

// A language folder stands for the user's language file in it.
std::u16string LanguageFile(std::u16string_view path) {
    QString host = HostPath(path);
    if (!QFileInfo(host).isDir()) return std::u16string(path);
    std::u16string file(path);
    // A separator is added only when missing, so "…\Lang" and "…\Lang\" both become
    // "…\Lang\<lang>.lng".
    if (!file.empty() && file.back() != u'\\' && file.back() != u'/') file += u'\\';
    return file + ProductUtility::GetUserDefaultLang() + u".lng";
}

}  // namespace

// XApp::GetInstance is called before taking the lock; the generation comparison makes frames from
// a deleted and recreated XApp invisible.
std::shared_ptr<const LoadedFrames> CurrentFrames() {
    XApp* app = XApp::GetInstance();
    std::lock_guard lock(g_mutex);
    if (app == nullptr || !g_frames || g_frames->generation != app->Generation()) return nullptr;
    return g_frames;
}

void StoreFrames(std::shared_ptr<const LoadedFrames> frames) {
    std::lock_guard lock(g_mutex);
    g_frames = std::move(frames);
}

// A key that resolves to an empty string is returned as empty here. CAgent::GetLangStrByKey
// instead treats an empty string as missing.
QString ResolveText(const LoadedFrames& frames, const TextDefinition& text) {
    if (!text.key.isEmpty() && frames.texts) {
        if (const char16_t* found = frames.texts->GetLangStrByKey(text.key.toStdU16String())) {
            return QString::fromStdU16String(found);
        }
    }
    return text.text;
}

}  // namespace uiframe

using uiframe::LayoutError;

// On any failure the previously stored snapshot stays in place. Exceptions from reading or parsing
// the layout are caught and turned into g_lastError.
bool CFrameMgr::LoadFile(std::u16string_view layoutPath, std::u16string_view languagePath) {
    auto fail = [](const std::string& why) {
        std::lock_guard lock(uiframe::g_mutex);
        uiframe::g_lastError = why;
        return false;
    };
    XApp* app = XApp::GetInstance();
    if (app == nullptr) return fail("there is no UI application (XApp::InitInstance)");
    try {
        auto frames = std::make_shared<uiframe::LoadedFrames>();
        // Stamps the snapshot so CurrentFrames can drop it once a different XApp instance is
        // current.
        frames->generation = app->Generation();
        QString layoutFile = uiframe::HostPath(layoutPath);
        frames->layout = uiframe::ReadLayout(uiframe::ReadLayoutFile(layoutFile));
        // Images are looked up in an "Images" folder next to the layout file.
        frames->layout.imageFolder =
            QFileInfo(layoutFile).absolutePath() + QStringLiteral("/Images");
        frames->texts = std::make_unique<CMuiImpl>();
        std::u16string languageFile = uiframe::LanguageFile(languagePath);
        if (!frames->texts->ResetLangFile(languageFile)) {
            return fail("cannot read the language file " +
                        QString::fromStdU16String(languageFile).toStdString());
        }
        // The snapshot is stored first and the error cleared afterwards, each under its own lock.
        uiframe::StoreFrames(std::move(frames));
        std::lock_guard lock(uiframe::g_mutex);
        uiframe::g_lastError.clear();
        return true;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

std::string CFrameMgr::LastError() {
    std::lock_guard lock(uiframe::g_mutex);
    return uiframe::g_lastError;
}

// False when nothing is loaded for the current XApp.
bool CFrameMgr::HasFrame(std::u16string_view frameName) {
    auto frames = uiframe::CurrentFrames();
    return frames &&
           frames->layout.frames.count(QString::fromStdU16String(std::u16string(frameName))) != 0;
}

// An empty string counts as missing, so callers never get an empty text back.
const char16_t* CAgent::GetLangStrByKey(std::u16string_view key) {
    auto frames = uiframe::CurrentFrames();
    if (!frames || !frames->texts) return nullptr;
    const char16_t* text = frames->texts->GetLangStrByKey(key);
    return text != nullptr && text[0] != u'\0' ? text : nullptr;
}

std::u16string CAgent::LangText(std::u16string_view key) {
    const char16_t* text = GetLangStrByKey(key);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// ownApplication_ records whether this session created the XApp. If creation fails, the
// constructor returns without setting ready_.
CProductUiSession::CProductUiSession(std::u16string_view frame) {
    ownApplication_ = XApp::GetInstance() == nullptr;
    if (ownApplication_ && XApp::InitInstance() == nullptr) return;
    // A frame already loaded is reused as is; no reload happens.
    if (CFrameMgr::HasFrame(frame)) {
        ready_ = true;
        return;
    }
    const std::u16string layout = ProductUtility::GetPath(5, u"FrameLayout.XML");
    const std::u16string language =
        ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang());
    // Either path coming back empty leaves the session not ready, without calling LoadFile.
    ready_ = !layout.empty() && !language.empty() && CFrameMgr::LoadFile(layout, language);
}

// Only an XApp this session created is deleted.
CProductUiSession::~CProductUiSession() {
    if (ownApplication_) XApp::DeleteInstance();
}
