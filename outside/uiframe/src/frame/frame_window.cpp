/*
 * Builds a QDialog from a FrameDefinition and turns Qt signals into event codes for a CEventSink.
 * Each control becomes a widget recorded in controls_ together with the path of pages holding it.
 * A page control hosts another frame's controls, built recursively into the page's container.
 * DeliverControlEvent routes an event to the innermost page that has a sink, else to the owner
 * XWnd's sink. Call catches handler exceptions so they do not unwind through Qt's event loop.
 * Timers, Enter and Esc, close requests, application activation and session changes are forwarded
 * the same way. RequestEnd finishes a modal run or hides the window.
 */
#include "frame_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "uiframe/events.h"
#include "uiframe/svg_icon.h"
#include "uiframe/widget_driver.h"
#include "xwnd_state.h"

namespace uiframe {
namespace {

// Set on each page container to the name of the frame it hosts.
constexpr char kPageFrameProperty[] = "uiframe_frame";
// Keeps the text as given, before mnemonic handling, on the widget itself.
constexpr char kRawTextProperty[] = "uiframe_text";

bool IsSvg(const QString& image) {
    return image.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

bool IsButtonKind(ControlKind kind) {
    return kind == ControlKind::kButton || kind == ControlKind::kCheck ||
           kind == ControlKind::kRadio;
}

// Packs like a WM_COMMAND wParam: notification in the high bits, id truncated to 16 bits. Example:
// id 0x12345 with notification 2 gives 0x22345.
int64_t Command(int id, uint32_t notification) {
    return int64_t(notification) << 16 | (id & 0xFFFF);
}

}  // namespace

FrameWindow::FrameWindow(XWnd* owner, std::shared_ptr<const LoadedFrames> frames,
                         const FrameDefinition& definition, QWidget* parent)
    : QDialog(parent), owner_(owner), frames_(std::move(frames)), definition_(definition) {
    setObjectName(definition.name);
    resize(definition.width, definition.height);
    Build(definition, this, {});
    // Every change of application state is reported: 1 when the application becomes active, 0 for
    // any other state.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                DeliverWindowEvent(WM_ACTIVATEAPP, state == Qt::ApplicationActive ? 1 : 0, 0);
            });
}

FrameWindow::~FrameWindow() {
    for (auto& page : pages_)
        page->sink = nullptr;
}

// Accessible names are applied only after all controls exist, because a label may come after the
// control it names. The pages == pages test skips controls of nested pages, since their own
// recursive Build already handled them.
void FrameWindow::Build(const FrameDefinition& frame, QWidget* parent, const QStringList& pages) {
    size_t first = controls_.size();
    for (const ControlDefinition& definition : frame.controls)
        MakeControl(definition, parent, pages);
    // Labels come anywhere in the frame, before or after what they name.
    for (size_t i = first; i < controls_.size(); ++i) {
        if (controls_[i]->pages == pages) ApplyAccessibleName(*controls_[i]);
    }
}

// The label must sit in exactly the same page path; the first matching name wins.
FrameWindow::Control* FrameWindow::LabelOf(const Control& control) {
    if (control.label.isEmpty()) return nullptr;
    for (auto& other : controls_) {
        if (other->name == control.label && other->pages == control.pages) return other.get();
    }
    return nullptr;
}

// Making the label the buddy lets its mnemonic move focus to the control. If neither the key nor
// the label yields text, the accessible name is left untouched.
void FrameWindow::ApplyAccessibleName(Control& control) {
    if (control.widget.isNull()) return;
    Control* label = LabelOf(control);
    if (label != nullptr) {
        if (auto* buddy = qobject_cast<QLabel*>(label->widget.data())) {
            buddy->setBuddy(control.widget);
        }
    }
    QString name;
    if (!control.accessibleKey.isEmpty()) {
        // The fallback text is empty, so a key without a language text gives an empty name, and
        // the label's text is tried next.
        name = ResolveText(*frames_, TextDefinition{control.accessibleKey, {}});
    }
    if (name.isEmpty() && label != nullptr) {
        if (auto* shown = qobject_cast<QLabel*>(label->widget.data())) name = shown->text();
    }
    if (!name.isEmpty()) control.widget->setAccessibleName(name);
}

// The text is resolved once, and the Control is registered before its text, styles and signals are
// applied. For a page, the hosted frame is built last, into the new container.
QWidget* FrameWindow::MakeControl(const ControlDefinition& definition, QWidget* parent,
                                  const QStringList& pages) {
    auto control = std::make_unique<Control>();
    control->kind = definition.kind;
    control->name = definition.name;
    control->id = definition.id;
    control->pages = pages;
    control->style = definition.style;
    control->textStyle = definition.textStyle;
    control->exStyle = definition.exStyle;
    control->label = definition.label;
    control->accessibleKey = definition.accessibleKey;
    QString text = ResolveText(*frames_, definition.text);

    QWidget* widget = nullptr;
    switch (definition.kind) {
        case ControlKind::kLabel:
        case ControlKind::kPicture: {
            auto* label = new QLabel(parent);
            // Plain text keeps layout strings from being read as rich text.
            label->setTextFormat(Qt::PlainText);
            if (IsSvg(definition.image)) {
                ShowTintedSvg(label,
                              frames_->layout.imageFolder + QLatin1Char('/') + definition.image);
            } else if (!definition.image.isEmpty()) {
                label->setPixmap(
                    QPixmap(frames_->layout.imageFolder + QLatin1Char('/') + definition.image));
                // The pixmap is stretched to the control's geometry.
                label->setScaledContents(true);
            }
            widget = label;
            break;
        }
        case ControlKind::kButton: {
            auto* button = new QPushButton(parent);
            // Enter belongs to the window (OnEnter), never to a default button.
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
        case ControlKind::kCheck:
            widget = new QCheckBox(parent);
            static_cast<QCheckBox*>(widget)->setChecked(definition.checked);
            break;
        case ControlKind::kRadio:
            widget = new QRadioButton(parent);
            static_cast<QRadioButton*>(widget)->setChecked(definition.checked);
            break;
        case ControlKind::kEdit:
        case ControlKind::kPassword: {
            auto* edit = new QLineEdit(parent);
            if (definition.maxLength > 0) edit->setMaxLength(definition.maxLength);
            // Password kind is expressed as the ES_PASSWORD style bit, so ApplyStyle switches on
            // the password echo mode.
            if (definition.kind == ControlKind::kPassword) control->style |= ES_PASSWORD;
            // Edits get their text directly, not through SetControlText, so their rawText stays
            // empty.
            edit->setText(text);
            widget = edit;
            break;
        }
        case ControlKind::kCombo: {
            auto* combo = new QComboBox(parent);
            for (const TextDefinition& item : definition.items)
                combo->addItem(ResolveText(*frames_, item));
            widget = combo;
            break;
        }
        case ControlKind::kList: {
            auto* list = new QTreeWidget(parent);
            list->setRootIsDecorated(false);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            // At least one column exists even when the definition has none; it then has no title.
            list->setColumnCount(int(std::max<size_t>(definition.columns.size(), 1)));
            QStringList titles;
            for (const ColumnDefinition& column : definition.columns)
                titles << ResolveText(*frames_, column.title);
            list->setHeaderLabels(titles);
            for (size_t i = 0; i < definition.columns.size(); ++i) {
                list->setColumnWidth(int(i), definition.columns[i].width);
            }
            widget = list;
            break;
        }
        case ControlKind::kSlider: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            slider->setRange(definition.minimum, definition.maximum);
            slider->setValue(definition.value);
            widget = slider;
            break;
        }
        case ControlKind::kProgress: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(definition.minimum, definition.maximum);
            bar->setValue(definition.value);
            widget = bar;
            break;
        }
        case ControlKind::kPage: {
            widget = new QWidget(parent);
            widget->setProperty(kPageFrameProperty, definition.frame);
            auto page = std::make_unique<Page>();
            page->container = widget;
            page->name = definition.name;
            page->frame = definition.frame;
            pages_.push_back(std::move(page));
            break;
        }
    }
    // The geometry is absolute within the parent: the window, or the page container for nested
    // controls.
    widget->setObjectName(definition.name);
    widget->setGeometry(definition.x, definition.y, definition.width, definition.height);
    widget->setHidden(!definition.visible);
    widget->setEnabled(definition.enabled);
    control->widget = widget;
    // The reference stays valid while controls_ grows during page recursion, because each Control
    // lives in its own unique_ptr.
    Control& made = *controls_.emplace_back(std::move(control));
    if (definition.kind == ControlKind::kLabel || IsButtonKind(definition.kind))
        SetControlText(made, text);
    ApplyTextStyle(made);
    ApplyStyle(made);
    Connect(made);
    // Check and radio buttons take an icon too. An SVG is tinted with the ButtonText palette role.
    if (IsButtonKind(definition.kind) && !definition.image.isEmpty()) {
        const QString image = frames_->layout.imageFolder + QLatin1Char('/') + definition.image;
        auto* button = static_cast<QAbstractButton*>(widget);
        if (IsSvg(image)) {
            ShowTintedSvg(button, image, QPalette::ButtonText);
        } else {
            button->setIcon(QIcon(image));
        }
    }
    // The path grows by this page's name. A control in page "B" inside page "A" gets the pages
    // ["A", "B"].
    if (definition.kind == ControlKind::kPage) {
        // The reader made sure the hosted frame exists and hosts no page of itself.
        QStringList inner = pages;
        inner << definition.name;
        Build(frames_->layout.frames.at(definition.frame), widget, inner);
    }
    return widget;
}

// Name and id are captured by value, so the lambdas depend on nothing inside Control.
// QAbstractButton covers push, check and radio buttons, which all send kEventClick.
void FrameWindow::Connect(const Control& control) {
    QWidget* widget = control.widget;
    QString name = control.name;
    int id = control.id;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, name] { DeliverControlEvent(name, kEventClick, 0, 0); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        connect(edit, &QLineEdit::textChanged, this, [this, name, id] {
            DeliverControlEvent(name, WM_COMMAND, Command(id, EN_CHANGE), 0);
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // activated fires only on a user's choice, not on programmatic index changes.
        connect(combo, &QComboBox::activated, this, [this, name, id] {
            DeliverControlEvent(name, WM_COMMAND, Command(id, CBN_SELCHANGE), 0);
        });
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        connect(slider, &QSlider::sliderPressed, this, [this, name, slider] {
            DeliverControlEvent(name, kEventSliderTrackStart, slider->value(), 0);
        });
        connect(slider, &QSlider::sliderReleased, this, [this, name, slider] {
            DeliverControlEvent(name, kEventSliderTrackEnd, slider->value(), 0);
        });
        // valueChanged also fires during a drag and on programmatic setValue, so value events
        // arrive between track start and end.
        connect(slider, &QSlider::valueChanged, this, [this, name](int value) {
            DeliverControlEvent(name, kEventSliderValue, value, 0);
        });
    } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this, name, list] {
            QTreeWidgetItem* item = list->currentItem();
            // Sends -1 when the selection is cleared. Otherwise sends the selected item's index
            // among the top-level items.
            int row = item != nullptr && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
            DeliverControlEvent(name, kEventListSelection, row, 0);
        });
    }
}

// rawText and the property always hold the given text. Without DT_NOPREFIX a label shows the text
// with mnemonics removed and a button treats '&' as a mnemonic. With DT_NOPREFIX a label shows it
// as is and a button doubles each '&', so "A&B" becomes "A&&B" and displays "A&B".
void FrameWindow::SetControlText(Control& control, const QString& text) {
    control.rawText = text;
    QWidget* widget = control.widget;
    if (widget == nullptr) return;
    widget->setProperty(kRawTextProperty, text);
    bool noPrefix = (control.textStyle & DT_NOPREFIX) != 0;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(noPrefix ? text : WidgetDriver::WithoutMnemonics(text));
        // What it labels is named by its new text.
        for (auto& other : controls_) {
            if (other->label == control.name && other->pages == control.pages) {
                ApplyAccessibleName(*other);
            }
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(noPrefix ? QString(text).replace(QLatin1Char('&'), QLatin1String("&&"))
                                 : text);
    }
}

void FrameWindow::ApplyTextStyle(Control& control) {
    if (auto* label = qobject_cast<QLabel*>(control.widget.data())) {
        // DT_CENTER wins over DT_RIGHT, and the text is always centred vertically.
        Qt::Alignment horizontal = (control.textStyle & DT_CENTER)  ? Qt::AlignHCenter
                                   : (control.textStyle & DT_RIGHT) ? Qt::AlignRight
                                                                    : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignVCenter);
        label->setWordWrap((control.textStyle & DT_WORDBREAK) != 0);
    }
    // The text is set again because DT_NOPREFIX in textStyle changes how the same raw text is
    // shown.
    if (control.kind == ControlKind::kLabel || IsButtonKind(control.kind)) {
        SetControlText(control, control.rawText);
    }
}

// Only edits are affected.
void FrameWindow::ApplyStyle(Control& control) {
    auto* edit = qobject_cast<QLineEdit*>(control.widget.data());
    if (edit == nullptr) return;
    if (control.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
    // The validator is added at most once and accepts only digits, including the empty string.
    if ((control.style & ES_NUMBER) && edit->validator() == nullptr) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
}

// With a page, returns the first control whose page path contains that page at any depth. Without
// one, a control outside all pages wins, else the first nested one. Controls whose widget is gone
// are skipped.
FrameWindow::Control* FrameWindow::FindControl(const QString& name, const QString& page) {
    Control* inPage = nullptr;
    for (auto& control : controls_) {
        if (control->name != name || control->widget.isNull()) continue;
        if (!page.isEmpty()) {
            if (control->pages.contains(page)) return control.get();
            continue;
        }
        if (control->pages.isEmpty()) return control.get();
        if (inPage == nullptr) inPage = control.get();
    }
    return inPage;
}

// Every page is checked by control name before any is checked by frame name, so a name match wins
// even over an earlier frame match.
FrameWindow::Page* FrameWindow::FindPage(const QString& name) {
    for (auto& page : pages_) {
        if (page->name == name) return page.get();
    }
    for (auto& page : pages_) {
        if (page->frame == name) return page.get();
    }
    return nullptr;
}

// Null after ForgetOwner.
CEventSink* FrameWindow::WindowSink() const {
    return owner_ != nullptr ? owner_->state_->Sink(owner_) : nullptr;
}

long FrameWindow::Call(CEventSink* sink, const QString& control, uint32_t event, int64_t param1,
                       int64_t param2) {
    // With no sink, or after a handler throws, the result matches CEventSink's default: 1 for a
    // close request, 0 otherwise.
    if (sink == nullptr) return event == kEventCloseRequest ? 1 : 0;
    // A handler's exception must not unwind through Qt's event loop.
    try {
        return sink->OnXWndEvent(control.toStdU16String(), event, param1, param2);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "UiFrame: event handler of %s failed: %s\n",
                     definition_.name.toUtf8().constData(), error.what());
    } catch (...) {
        std::fprintf(stderr, "UiFrame: event handler of %s failed\n",
                     definition_.name.toUtf8().constData());
    }
    return event == kEventCloseRequest ? 1 : 0;
}

long FrameWindow::DeliverWindowEvent(uint32_t event, int64_t param1, int64_t param2) {
    return Call(WindowSink(), QString(), event, param1, param2);
}

long FrameWindow::DeliverControlEvent(const QString& name, uint32_t event, int64_t param1,
                                      int64_t param2) {
    // The lookup takes no page, so with duplicate names the control found by FindControl's rules
    // decides the routing.
    Control* control = FindControl(name);
    CEventSink* sink = WindowSink();
    if (control != nullptr) {
        // The innermost page with a sink of its own takes the event.
        for (auto page = control->pages.crbegin(); page != control->pages.crend(); ++page) {
            Page* found = FindPage(*page);
            if (found != nullptr && found->sink != nullptr) {
                sink = found->sink;
                break;
            }
        }
    }
    return Call(sink, name, event, param1, param2);
}

// One timer per id; calling again restarts the existing timer with the new interval. The interval
// is clamped to INT32_MAX because QTimer takes an int.
bool FrameWindow::SetTimer(uint32_t id, uint32_t milliseconds) {
    QPointer<QTimer>& timer = timers_[id];
    if (timer.isNull()) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this,
                [this, id] { DeliverWindowEvent(kEventTimer, id, 0); });
    }
    timer->start(int(std::min<uint32_t>(milliseconds, INT32_MAX)));
    return true;
}

bool FrameWindow::KillTimer(uint32_t id) {
    auto found = timers_.find(id);
    if (found == timers_.end() || found->second.isNull()) return false;
    // Deleting the timer stops it; an unknown id gives false.
    delete found->second.data();
    timers_.erase(found);
    return true;
}

void FrameWindow::RequestEnd(long value) {
    endValue_ = value;
    endRequested_ = true;
    // modalRunning_ comes from setModalRunning; done ends the running exec with the value.
    if (modalRunning_) {
        done(int(value));
    } else {
        hide();
    }
}

void FrameWindow::RequestClose(int64_t reason) {
    // closeEvent reads this reason once and then resets it to kCloseByUser, so a later close by
    // the user is not misreported.
    closeReason_ = reason;
    close();
}

void FrameWindow::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is ignored, so the keypad's Enter counts as plain.
    bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    CEventSink* sink = WindowSink();
    auto guarded = [this](const auto& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "UiFrame: key handler of %s failed: %s\n",
                         definition_.name.toUtf8().constData(), error.what());
        }
    };
    // Enter is consumed even without a sink, so QDialog's default-button handling never sees it.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (sink != nullptr) guarded([sink] { sink->OnEnter(); });
        event->accept();
    } else if (plain && event->key() == Qt::Key_Escape) {
        // With a sink, Esc is left to OnEsc; without one, the window ends with IDCANCEL.
        if (sink != nullptr) {
            guarded([sink] { sink->OnEsc(); });
        } else {
            RequestEnd(IDCANCEL);
        }
        event->accept();
    } else {
        // Every other key goes to QDialog.
        QDialog::keyPressEvent(event);
    }
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    int64_t reason = closeReason_;
    closeReason_ = kCloseByUser;
    // The close is always ignored here; the window ends only through RequestEnd.
    event->ignore();
    // The QPointer detects a handler that deleted this window during the call.
    QPointer<FrameWindow> alive(this);
    long allowed = DeliverWindowEvent(kEventCloseRequest, reason, 0);
    // The window ends only if the handler returned 1 and no end was already requested.
    if (alive && allowed == 1 && !endRequested_) RequestEnd(IDCANCEL);
}

bool FrameWindow::event(QEvent* event) {
    // Session changes go to the owner and are consumed even when there is no owner.
    if (event->type() == SessionChangeEvent::EventType()) {
        auto* change = static_cast<SessionChangeEvent*>(event);
        if (owner_ != nullptr) owner_->NotifySessionChange(change->code(), change->sessionId());
        return true;
    }
    return QDialog::event(event);
}

}  // namespace uiframe
