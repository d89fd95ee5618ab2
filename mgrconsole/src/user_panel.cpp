/*
 * Derives what the user panel shows from an account record, and finds the account's picture and
 * converts it. FindAccountPicture walks three sources in turn. DesktopAccountPicture and
 * AccountPictureFolder supply two of those sources, and WriteAccountPicturePng turns the chosen
 * file into a PNG through Qt. Filesystem calls take std::error_code, so a missing or unreadable
 * path means "not found" rather than an exception.
 */
#include "user_panel.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::mgrconsole {
namespace fs = std::filesystem;

namespace {

constexpr int kPictureSide = 48;

bool IsFile(const fs::path& path) {
    std::error_code error;
    // An empty path or one that cannot be examined counts as no file, with no exception thrown.
    return !path.empty() && fs::is_regular_file(path, error);
}

bool EndsWithBmp(const fs::path& path) {
    // The extension is lower-cased first, so "Face.BMP" matches.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".bmp";
}

}  // namespace

std::u16string DisplayName(const platform::Account& account) {
    return account.fullName.empty() ? account.name : account.fullName;
}

std::u16string AccountTypeKey(const platform::Account& account) {
    if (account.administrator) return u"User_Status_Admin";
    if (account.guest) return u"User_Status_Guest";
    return u"User_Status_User";
}

std::optional<fs::path> FindAccountPicture(const PictureSources& sources) {
    if (IsFile(sources.desktopPicture)) return sources.desktopPicture;
    if (sources.pictureFolder.empty()) return std::nullopt;
    const fs::path own = sources.pictureFolder / (platform::WideToUtf8(sources.userName) + ".bmp");
    if (!sources.userName.empty() && IsFile(own)) return own;
    std::vector<fs::path> pictures;
    std::error_code error;
    // The listing stops at the first error, and the files gathered up to then are still used.
    for (fs::directory_iterator it(sources.pictureFolder, error), end; !error && it != end;
         it.increment(error)) {
        if (EndsWithBmp(it->path()) && IsFile(it->path())) pictures.push_back(it->path());
    }
    if (pictures.empty()) return std::nullopt;
    // Paths compare by text, so "a.bmp" wins over "b.bmp".
    return *std::min_element(pictures.begin(), pictures.end());
}

fs::path DesktopAccountPicture(uint32_t uid) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusInterface accounts(QStringLiteral("org.freedesktop.Accounts"),
                                QStringLiteral("/org/freedesktop/Accounts"),
                                QStringLiteral("org.freedesktop.Accounts"), bus);
        // The 2000 ms limit keeps a service that does not answer from stalling the panel.
        accounts.setTimeout(2000);
        const QDBusReply<QDBusObjectPath> user =
            accounts.call(QStringLiteral("FindUserById"), qint64(uid));
        if (user.isValid()) {
            QDBusInterface account(QStringLiteral("org.freedesktop.Accounts"), user.value().path(),
                                   QStringLiteral("org.freedesktop.Accounts.User"), bus);
            account.setTimeout(2000);
            const QString icon = account.property("IconFile").toString();
            if (!icon.isEmpty() && IsFile(icon.toStdString())) return icon.toStdString();
        }
    }
    // ~/.face is tried when the bus, the lookup or the icon property yields no file.
    const fs::path face = (QDir::homePath() + QStringLiteral("/.face")).toStdString();
    return IsFile(face) ? face : fs::path();
}

fs::path AccountPictureFolder() {
    try {
        // Any std::exception gives an empty path, which FindAccountPicture treats as having no
        // folder.
        return platform::ToHostPath(platform::CommonAppDataFolder() +
                                    u"\\Microsoft\\User Account Pictures");
    } catch (const std::exception&) {
        return {};
    }
}

bool WriteAccountPicturePng(const fs::path& picture, const fs::path& png) {
    QImage image(QString::fromStdString(picture.string()));
    if (image.isNull()) return false;
    // Both sides must exceed 48: 64 x 32 keeps its size, while 96 x 64 becomes 48 x 48 with its
    // aspect ignored.
    if (image.width() > kPictureSide && image.height() > kPictureSide) {
        image = image.scaled(kPictureSide, kPictureSide, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    std::error_code error;
    // Removal errors such as a missing file are ignored, and save writes the file anew.
    fs::remove(png, error);
    return image.save(QString::fromStdString(png.string()), "PNG");
}

}  // namespace tarvos::mgrconsole
