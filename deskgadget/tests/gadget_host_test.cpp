// tarvos-gadget's page driven as people use it: the Coffer's state shown and followed, buttons
// reached by keyboard and mouse calling the control, files dropped from a file manager reaching
// the control's drop target and its lists.

#include <QDropEvent>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "gadget_bridge.h"
#include "gadget_fixture.h"
#include "gadget_view.h"

namespace tarvos::deskgadget::test {
namespace {

// Adds a page shown through a GadgetBridge on top of the control fixture.
class GadgetHostTest : public GadgetTest {
protected:
    // The view and bridge go first, while the control and COM they use still exist.
    void TearDown() override {
        view_.reset();
        bridge_.reset();
        GadgetTest::TearDown();
    }

    // The bridge must start before the view is made from it, and the window must be exposed before
    // input is sent.
    void ShowPage() {
        bridge_ = std::make_unique<GadgetBridge>();
        ASSERT_TRUE(bridge_->Start());
        view_ = MakeGadgetView(*bridge_);
        ASSERT_EQ(view_->status(), QQuickView::Ready);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // Found by objectName anywhere under the page's root item.
    QQuickItem* Item(const char* name) const {
        auto* item = view_->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QString Text(const char* name) const { return Item(name)->property("text").toString(); }

    // Clicks the item's centre, mapped to window coordinates.
    void Click(const char* name) {
        QQuickItem* item = Item(name);
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, center.toPoint());
    }

    // A file manager's drag of these files onto the drop zone, dropped there.
    void DropFiles(const QList<QUrl>& urls) {
        // Enter and move at points 1 pixel apart, then a drop at the move's point.
        QQuickItem* zone = Item("dropZone");
        const QPointF at = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2));
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view_.get(), &enter);
        QDragMoveEvent move(at.toPoint() + QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view_.get(), &move);
        QDropEvent drop(at + QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view_.get(), &drop);
    }

    std::unique_ptr<GadgetBridge> bridge_;
    std::unique_ptr<QQuickView> view_;
};

// The state shown follows the control's own poll, with no call from the test.
TEST_F(GadgetHostTest, ShowsTheStateAndFollowsThePoll) {
    SetCofferStatus(kOpen);
    ShowPage();
    EXPECT_EQ(Text("state"), QStringLiteral("Coffer open"));
    EXPECT_FALSE(Item("open")->isEnabled());
    // The control's own 5-second poll, on the page's timer.
    SetCofferStatus(kClosed);
    // Waits up to 8000 ms, longer than the 5000 ms poll period.
    QTRY_COMPARE_WITH_TIMEOUT(Text("state"), QStringLiteral("Coffer closed"), 8000);
    EXPECT_TRUE(Item("open")->isEnabled());
    if (const char* dir = std::getenv("TARVOS_SCREENSHOT_DIR"))
        view_->grabWindow().save(QString::fromLocal8Bit(dir) + QStringLiteral("/gadget.png"));
}

// Clicks and keyboard presses both reach the control, and each starts the expected program.
TEST_F(GadgetHostTest, ButtonsCallTheControlByMouseAndKeyboard) {
    SetCofferStatus(kClosed);
    ShowPage();
    const struct {
        const char* button;
        std::vector<std::string> started;
    } cases[] = {{"open", {Program("DriveProxy.exe"), "-o"}},
                 {"browse", {Program("DriveProxy.exe"), "-l"}},
                 {"console", {Program("MgrConsole.exe")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Click(c.button);
        EXPECT_EQ(starts_.WaitForStart(), c.started);
    }
    // Tab order reaches every button; Space presses the one with the focus.
    std::vector<std::string> reached;
    // Eight Tab presses record the objectName of each focused item; when the console button has
    // focus, Space must start MgrConsole.exe.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(view_.get(), Qt::Key_Tab);
        auto* focused = view_->activeFocusItem();
        if (focused != nullptr) reached.push_back(focused->objectName().toStdString());
        if (focused != nullptr && focused->objectName() == QStringLiteral("console")) {
            QTest::keyClick(view_.get(), Qt::Key_Space);
            EXPECT_EQ(starts_.WaitForStart(), std::vector<std::string>{Program("MgrConsole.exe")});
        }
    }
    // "close" is disabled while the Coffer is closed, so Tab passes it by.
    for (const char* button : {"quit", "open", "browse", "console"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), button), reached.end()) << button;
    EXPECT_EQ(std::find(reached.begin(), reached.end(), "close"), reached.end());
    // Every button, including the disabled close button, must have a non-empty accessible name.
    for (const char* button :
         {"quit", "open", "close", "browse", "console", "encrypt", "decrypt", "copy"}) {
        const QQmlProperty name(Item(button), QStringLiteral("Accessible.name"),
                                qmlContext(Item(button)));
        EXPECT_FALSE(name.read().toString().isEmpty()) << button;
    }

    // A program that cannot start is told on the page.
    fs::remove(product() / "MgrConsole.exe");
    Click("console");
    // A failed start is reported in the page's problem text.
    EXPECT_FALSE(Text("problem").isEmpty());
}

TEST_F(GadgetHostTest, DroppedFilesReachTheControlsLists) {
    SetCofferStatus(kOpen);
    ShowPage();
    // Encrypt stays disabled until files are dropped.
    EXPECT_FALSE(Item("encrypt")->isEnabled());
    testing::WriteFileBytes(root_.work() / "one.txt", "1");
    testing::WriteFileBytes(root_.work() / "two.txt", "2");
    // The https URL is not a local file, so only two files count as dropped.
    DropFiles({QUrl::fromLocalFile(QString::fromStdString((root_.work() / "one.txt").string())),
               QUrl::fromLocalFile(QString::fromStdString((root_.work() / "two.txt").string())),
               QUrl(QStringLiteral("https://example.org/not-a-file"))});
    EXPECT_EQ(bridge_->droppedCount(), 2);
    EXPECT_TRUE(Item("encrypt")->isEnabled());
    EXPECT_FALSE(bridge_->dragActive());

    Click("encrypt");
    EXPECT_EQ(starts_.WaitForStart(), (std::vector<std::string>{Program("FileCrypt.exe"), "-e",
                                                                tempWin() + "FileList.txt"}));
    // Files under the work root appear in the list as C:\work paths.
    EXPECT_EQ(ReadList("FileList.txt"), ListBytes({u"C:\\work\\one.txt", u"C:\\work\\two.txt"}));
    Click("copy");
    EXPECT_EQ(starts_.WaitForStart(), (std::vector<std::string>{Program("DriveProxy.exe"), "-c",
                                                                tempWin() + "MoveList.txt"}));
    EXPECT_EQ(ReadList("MoveList.txt"), ListBytes({u"C:\\work\\one.txt", u"C:\\work\\two.txt"}));
}

}  // namespace
}  // namespace tarvos::deskgadget::test
