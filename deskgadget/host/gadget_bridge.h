#pragma once
// The gadget host's bridge between its QML page and DeskGadget's control: it makes the control by
// ProgID, is the control's site (the page's window: timers and the drop registration) and sink
// (its events), and offers the page the control's members and the page's drags.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>
#include <optional>

#include "deskgadget/identity.h"
#include "platform/com/control.h"
#include "platform/com/dispatch.h"
#include "platform/shell_extension.h"

namespace tarvos::deskgadget {

class GadgetBridge : public QObject {
    Q_OBJECT
    // "open", "closed" or "unknown" (before Initilize, for a guest, or when it failed).
    Q_PROPERTY(QString cofferState READ cofferState NOTIFY cofferStateChanged)
    // A drag with file names is over the page.
    Q_PROPERTY(bool dragActive READ dragActive NOTIFY dragActiveChanged)
    // Files were dropped: the page offers what to do with them.
    Q_PROPERTY(int droppedCount READ droppedCount NOTIFY droppedCountChanged)
    // The last thing that did not work, for the page's status line; empty when all went well.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit GadgetBridge(QObject* parent = nullptr);
    ~GadgetBridge() override;

    // Makes the control and initialises it; false (and a problem) when it is not registered.
    bool Start();
    bool started() const { return static_cast<bool>(control_); }

    QString cofferState() const { return cofferState_; }
    bool dragActive() const { return dragActive_; }
    int droppedCount() const { return droppedCount_; }
    QString problem() const { return problem_; }

    Q_INVOKABLE void openCoffer();
    Q_INVOKABLE void closeCoffer();
    Q_INVOKABLE void browseCoffer();
    Q_INVOKABLE void openConsole();
    Q_INVOKABLE void encryptDropped();
    Q_INVOKABLE void decryptDropped();
    Q_INVOKABLE void copyDroppedToCoffer();

    // The page's drop area: a drag of these URLs (only local files count) entering, moving,
    // leaving and dropping at x, y of the page. Answers whether a drop would be taken.
    Q_INVOKABLE bool dragEnter(const QList<QUrl>& urls, int x, int y);
    Q_INVOKABLE void dragMove(int x, int y);
    Q_INVOKABLE void dragLeave();
    Q_INVOKABLE void drop(const QList<QUrl>& urls, int x, int y);

    // From the control's site and sink.
    void SetTimer(uint32_t id, uint32_t periodMs);
    void KillTimer(uint32_t id);
    com::HRESULT RegisterDropTarget(platform::IDropTarget* target);
    com::HRESULT RevokeDropTarget();
    void OnEvent(com::DISPID id);

signals:
    void cofferStateChanged();
    void dragActiveChanged();
    void droppedCountChanged();
    void problemChanged();

private:
    std::optional<int32_t> Call(Member member);
    void Report(int32_t answer, const QString& failure);
    void RefreshState();
    void SetDragActive(bool active);
    void SetProblem(const QString& problem);

    com::ComPtr<com::IDispatch> control_;
    com::ComPtr<com::IControlSite> site_;
    com::ComPtr<com::IDispatch> sink_;
    uint32_t cookie_ = 0;
    com::ComPtr<platform::IDropTarget> dropTarget_;
    std::map<uint32_t, std::unique_ptr<QTimer>> timers_;
    com::ComPtr<platform::IDataObject> dragData_;
    QString cofferState_ = QStringLiteral("unknown");
    bool initialised_ = false;
    bool dragActive_ = false;
    int droppedCount_ = 0;
    int pendingDrop_ = 0;
    QString problem_;
};

}  // namespace tarvos::deskgadget
