/*
 * Builds the stub's password dialog and runs its requests. The constructor places every control at
 * a position given in dialog units, scaled to pixels, names each control by its number and
 * connects the buttons. OK copies the password, clears the field, closes the dialog and then runs
 * a decrypt request. Hint runs a request with an empty password and leaves the dialog open. The
 * result of the most recent request is kept in lastResult_; Cancel runs none.
 */
#include "stub_dialog.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/secret.h"
#include "stub_texts.h"
#include "uiframe/svg_icon.h"

namespace tarvos::sealstub {
namespace {

// Dialog units of the layout to pixels for Arial at 9 points.
constexpr double kUnitX = 1.75;
// Example: the dialog's 215 by 139 units become int(376.25) = 376 by int(260.625) = 260 pixels.
constexpr double kUnitY = 1.875;
// The field accepts at most this many typed characters.
constexpr int kPasswordLimit = 12;
// A bound on the characters OnOk takes from the field, applied on its own and apart from the
// field's maximum length.
constexpr qsizetype kPasswordReadLimit = 260;

QString Text(const StubContext& context, TextId id) {
    const std::u16string_view text = StubText(id, context.language);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The object name lets the automation find the widget by its number; each coordinate is scaled and
// truncated, so an x of 51 units becomes int(89.25) = 89 pixels.
void Place(QWidget* widget, const char* id, int x, int y, int width, int height) {
    widget->setObjectName(QString::fromLatin1(id));
    widget->setGeometry(int(x * kUnitX), int(y * kUnitY), int(width * kUnitX),
                        int(height * kUnitY));
}

// Labels fill their own background black with white text, wrap and align top-left, so they match
// the dialog's dark palette; only the heading is bold.
QLabel* WhiteText(QWidget* parent, const QString& text, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setAutoFillBackground(true);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

}  // namespace

StubDialog::StubDialog(const StubContext& context, std::function<void()> openMakerSite,
                       QWidget* parent)
    : QDialog(parent), context_(context), openMakerSite_(std::move(openMakerSite)) {
    setWindowTitle(QStringLiteral("Tarvos"));
    // The dialog's resource number names it for the UI automation, as its controls' numbers do.
    setObjectName(QStringLiteral("102"));
    setFixedSize(int(215 * kUnitX), int(139 * kUnitY));
    QFont dialogFont(QStringLiteral("Arial"), 9);
    setFont(dialogFont);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    Place(WhiteText(this, Text(context, TextId::kHeading), true), "1003", 12, 9, 132, 10);
    QLabel* prompt = WhiteText(this, Text(context, TextId::kPasswordPrompt), false);
    Place(prompt, "1006", 51, 24, 145, 10);
    Place(WhiteText(this, Text(context, TextId::kNote), false), "1007", 51, 49, 155, 41);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: white;"));
    Place(rule, "1004", 11, 19, 193, 1);
    auto* picture = new QLabel(this);
    Place(picture, "1005", 10, 28, 27, 26);
    // A padlock in the dialog's text colour; it stands for what the dialog does.
    uiframe::ShowTintedSvg(picture, QStringLiteral(":/sealstub/padlock.svg"));
    // Gives the otherwise textless picture a name that screen readers can announce.
    picture->setAccessibleName(Text(context, TextId::kHeading));

    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kPasswordLimit);
    password_->setPalette(QPalette());  // the system colours
    Place(password_, "1002", 51, 34, 132, 12);
    prompt->setBuddy(password_);  // names the field for screen readers

    auto* ok = new QPushButton(Text(context, TextId::kOk), this);
    // As the default button, OK is pressed when Enter is hit in the password field.
    ok->setDefault(true);
    Place(ok, "1", 186, 34, 26, 12);
    auto* cancel = new QPushButton(Text(context, TextId::kCancel), this);
    Place(cancel, "2", 151, 94, 50, 14);
    auto* hint = new QPushButton(Text(context, TextId::kHint), this);
    Place(hint, "1008", 90, 94, 50, 14);
    // The buttons drop the inherited black and white palette and use the system colours, as the
    // field does.
    for (QPushButton* button : {ok, cancel, hint})
        button->setPalette(QPalette());

    auto* banner = new QPushButton(QStringLiteral("Tarvos"), this);
    banner->setFlat(true);
    banner->setCursor(Qt::PointingHandCursor);
    banner->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #101828, "
        "stop:1 #1f4f8f); color: white; font-weight: bold; border: none; }"));
    Place(banner, "1000", 0, 114, 214, 25);

    // Tab goes as the eye does: the field, OK beside it, then Hint, Cancel, the banner below.
    QWidget::setTabOrder(password_, ok);
    QWidget::setTabOrder(ok, hint);
    QWidget::setTabOrder(hint, cancel);
    QWidget::setTabOrder(cancel, banner);

    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(hint, &QPushButton::clicked, this, [this] { OnHint(); });
    // Cancel only rejects, so lastResult_ stays kNoRequest unless Hint ran earlier.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(banner, &QPushButton::clicked, this, [this] {
        // Without a callback the banner does nothing.
        if (openMakerSite_) openMakerSite_();
    });
    password_->setFocus();
}

void StubDialog::OnOk() {
    // The field is cleared at once so the text does not stay in the widget; accept() hides the
    // dialog before the request runs, so the request's message boxes appear without it.
    std::u16string password = password_->text().left(kPasswordReadLimit).toStdU16String();
    password_->clear();
    accept();
    lastResult_ = RunDecryptRequest(context_, DecryptRequest{password, {}, 0, false});
    // The local copy is wiped once the request has used it.
    platform::WipeContents(password);
}

void StubDialog::OnHint() {
    // The hint request carries no password and its last flag set; the dialog stays open, so the
    // user can type after reading the hint.
    lastResult_ = RunDecryptRequest(context_, DecryptRequest{u"", {}, 0, true});
}

}  // namespace tarvos::sealstub
