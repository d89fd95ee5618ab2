/*
 * Shows an SVG file on a button or label, recoloured to one palette role. The picture is rendered
 * into a pixmap at the widget's device pixel ratio, and then every painted pixel is filled with
 * that role's colour. ShowTintedSvg checks the file and either creates a TintedSvg child of the
 * widget or reloads the existing one, found by its object name. That helper filters its widget's
 * events and redraws on resize, palette, screen or enabled-state changes, so the tint follows
 * theme switches and the disabled colour group.
 */
#include "uiframe/svg_icon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>
#include <algorithm>

namespace uiframe {
namespace {

// Draws the picture again at the widget's size, scale and palette whenever one of them changes.
class TintedSvg : public QObject {
public:
    // Parenting to the widget deletes this helper with it, and the object name lets Of find it
    // again.
    TintedSvg(QWidget* widget, const QString& path, QPalette::ColorRole role)
        : QObject(widget), widget_(widget), renderer_(path), role_(role) {
        setObjectName(QLatin1String(kName));
        widget->installEventFilter(this);
        Draw();
    }

    // A widget shows one picture: a new one replaces the drawing of the one before.
    static TintedSvg* Of(QWidget* widget) {
        return static_cast<TintedSvg*>(
            widget->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }
    void Replace(const QString& path, QPalette::ColorRole role) {
        renderer_.load(path);
        role_ = role;
        Draw();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::Resize:
            case QEvent::ScreenChangeInternal:
            case QEvent::EnabledChange:
                if (watched == widget_) Draw();
                break;
            default:
                break;
        }
        // Returning false lets the widget handle every event as usual.
        return false;
    }

private:
    static constexpr char kName[] = "uiframe_tinted_svg";

    void Draw() {
        if (!renderer_.isValid()) return;
        auto* button = qobject_cast<QAbstractButton*>(widget_);
        QSize size = widget_->size();
        if (button != nullptr) {
            // A square icon inside the button's frame.
            int side = std::max(1, std::min(size.width(), size.height()) - 8);
            size = QSize(side, side);
        }
        if (size.isEmpty()) return;
        const qreal ratio = widget_->devicePixelRatioF();
        // The pixmap is sized in device pixels, so a 16×16 icon at ratio 2 is 32×32 and stays
        // sharp.
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            renderer_.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
            // SourceIn keeps the SVG's alpha but replaces its colours with the fill, so the shape
            // is drawn in one colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            const QPalette::ColorGroup group =
                widget_->isEnabled() ? QPalette::Active : QPalette::Disabled;
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)),
                             widget_->palette().color(group, role_));
        }
        if (button != nullptr) {
            button->setIconSize(size);
            button->setIcon(QIcon(pixmap));
        } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
            label->setPixmap(pixmap);
        }
    }

    QWidget* widget_;
    QSvgRenderer renderer_;
    QPalette::ColorRole role_;
};

}  // namespace

bool ShowTintedSvg(QWidget* widget, const QString& path, QPalette::ColorRole role) {
    // The file is tested with a throwaway renderer, so a bad path leaves any picture already shown
    // untouched.
    if (widget == nullptr || !QSvgRenderer(path).isValid()) return false;
    if (TintedSvg* shown = TintedSvg::Of(widget)) {
        shown->Replace(path, role);
    } else {
        new TintedSvg(widget, path, role);  // the widget owns it
    }
    return true;
}

}  // namespace uiframe
