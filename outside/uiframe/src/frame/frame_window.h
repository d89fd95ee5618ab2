#pragma once
// The Qt window of a frame: its controls built from the layout, its pages, timers, and the routing
// of control events to the right CEventSink.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "frame_store.h"
#include "uiframe/event_sink.h"

class QTimer;
class XWnd;

namespace uiframe {

class FrameWindow : public QDialog {
    Q_OBJECT
public:
    struct Control {
        QPointer<QWidget> widget;
        ControlKind kind = ControlKind::kLabel;
        QString name;
        int id = 0;
        QStringList pages;  // the pages holding it, outermost first
        uint32_t style = 0, textStyle = 0, exStyle = 0;
        QString rawText;  // labels and buttons: the text as given, before mnemonics
        QString label;    // the label naming it for accessibility clients
        QString accessibleKey;
    };
    struct Page {
        QPointer<QWidget> container;
        QString name;
        QString frame;
        CEventSink* sink = nullptr;
        XWnd* attached = nullptr;
    };

    FrameWindow(XWnd* owner, std::shared_ptr<const LoadedFrames> frames,
                const FrameDefinition& definition, QWidget* parent);
    ~FrameWindow() override;

    const FrameDefinition& definition() const { return definition_; }
    void ForgetOwner() { owner_ = nullptr; }

    // A control by name; with a page, only one inside it; without, the window's own first.
    Control* FindControl(const QString& name, const QString& page = {});
    // A page by its control's name or by the frame it hosts.
    Page* FindPage(const QString& name);

    long DeliverWindowEvent(uint32_t event, int64_t param1, int64_t param2);
    long DeliverControlEvent(const QString& control, uint32_t event, int64_t param1,
                             int64_t param2);

    void SetControlText(Control& control, const QString& text);
    void ApplyTextStyle(Control& control);
    void ApplyStyle(Control& control);

    bool SetTimer(uint32_t id, uint32_t milliseconds);
    bool KillTimer(uint32_t id);

    // Ends the modal run with the value, or hides a window that runs none.
    void RequestEnd(long value);
    void RequestClose(int64_t reason);
    bool endRequested() const { return endRequested_; }
    long endValue() const { return endValue_; }
    void setModalRunning(bool running) { modalRunning_ = running; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    CEventSink* WindowSink() const;
    long Call(CEventSink* sink, const QString& control, uint32_t event, int64_t param1,
              int64_t param2);
    void Build(const FrameDefinition& frame, QWidget* parent, const QStringList& pages);
    QWidget* MakeControl(const ControlDefinition& definition, QWidget* parent,
                         const QStringList& pages);
    void Connect(const Control& control);
    // The name accessibility clients read: the accessible key's text, else its label's text.
    void ApplyAccessibleName(Control& control);
    Control* LabelOf(const Control& control);

    XWnd* owner_;
    std::shared_ptr<const LoadedFrames> frames_;
    const FrameDefinition& definition_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::map<uint32_t, QPointer<QTimer>> timers_;
    bool endRequested_ = false;
    bool modalRunning_ = false;
    long endValue_ = 0;
    int64_t closeReason_ = 0;
};

}  // namespace uiframe
