// The gadget's page: the Coffer's state, its commands and a drop zone for files, all through the
// host's bridge to DeskGadget's control ("gadget").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: page
    width: 240
    height: 300
    color: palette.window
    border.color: palette.mid
    radius: 6

    SystemPalette { id: palette; colorGroup: SystemPalette.Active }

    readonly property var stateTexts: ({
        "open": qsTr("Coffer open"),
        "closed": qsTr("Coffer closed"),
        "unknown": qsTr("Coffer state unknown")
    })

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: qsTr("Tarvos Coffer")
                font.bold: true
                color: palette.windowText
                Layout.fillWidth: true
                MouseArea {
                    anchors.fill: parent
                    onPressed: page.Window.window.startSystemMove()
                }
            }
            ToolButton {
                objectName: "quit"
                text: "\u00D7"
                Accessible.name: qsTr("Close the gadget")
                focusPolicy: Qt.StrongFocus
                onClicked: Qt.quit()
            }
        }

        Label {
            objectName: "state"
            text: page.stateTexts[gadget.cofferState]
            color: palette.windowText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Button {
                objectName: "open"
                text: qsTr("Open")
                Accessible.name: qsTr("Open the Coffer")
                enabled: gadget.cofferState !== "open"
                Layout.fillWidth: true
                onClicked: gadget.openCoffer()
            }
            Button {
                objectName: "close"
                text: qsTr("Close")
                Accessible.name: qsTr("Close the Coffer")
                enabled: gadget.cofferState !== "closed"
                Layout.fillWidth: true
                onClicked: gadget.closeCoffer()
            }
            Button {
                objectName: "browse"
                text: qsTr("Browse")
                Accessible.name: qsTr("Browse the Coffer")
                Layout.fillWidth: true
                onClicked: gadget.browseCoffer()
            }
            Button {
                objectName: "console"
                text: qsTr("Console")
                Accessible.name: qsTr("Start the management console")
                Layout.fillWidth: true
                onClicked: gadget.openConsole()
            }
        }

        Rectangle {
            objectName: "dropZone"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            radius: 4
            color: gadget.dragActive ? palette.highlight : palette.base
            border.color: palette.mid
            Accessible.role: Accessible.StaticText
            Accessible.name: dropText.text

            Label {
                id: dropText
                anchors.fill: parent
                anchors.margins: 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                color: gadget.dragActive ? palette.highlightedText : palette.text
                text: gadget.droppedCount > 0
                      ? qsTr("%n file(s) dropped", "", gadget.droppedCount)
                      : qsTr("Drop files here")
            }

            DropArea {
                objectName: "dropArea"
                anchors.fill: parent
                onEntered: (drag) => {
                    drag.accepted = gadget.dragEnter(drag.urls, drag.x, drag.y)
                }
                onPositionChanged: (drag) => gadget.dragMove(drag.x, drag.y)
                onExited: gadget.dragLeave()
                onDropped: (drop) => {
                    gadget.drop(drop.urls, drop.x, drop.y)
                    drop.accept(Qt.CopyAction)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            enabled: gadget.droppedCount > 0
            Button {
                objectName: "encrypt"
                text: qsTr("Encrypt")
                Accessible.name: qsTr("Encrypt the dropped files")
                Layout.fillWidth: true
                onClicked: gadget.encryptDropped()
            }
            Button {
                objectName: "decrypt"
                text: qsTr("Decrypt")
                Accessible.name: qsTr("Decrypt the dropped files")
                Layout.fillWidth: true
                onClicked: gadget.decryptDropped()
            }
            Button {
                objectName: "copy"
                text: qsTr("To Coffer")
                Accessible.name: qsTr("Copy the dropped files into the Coffer")
                Layout.fillWidth: true
                onClicked: gadget.copyDroppedToCoffer()
            }
        }

        Label {
            objectName: "problem"
            text: gadget.problem
            visible: text.length > 0
            color: "#c0392b"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
