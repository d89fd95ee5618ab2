/*
 * Serves the automation channel. It accepts local connections only from processes of the same
 * account, reads request lines, runs each command against the application's windows through
 * WidgetDriver and writes one answer line per request, beginning with "OK" or "ERR". Commands that
 * wait for a window or a message box become Waiters, which PollWaiters checks every 20 ms until
 * they answer or time out. Input that may open a modal window is answered first and carried out
 * later on a queued call. Accepted sockets are children of the server, so they are destroyed along
 * with it.
 */
#include "automation_server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/local_socket.h"
#include "platform/win_error.h"
#include "protocol/line_codec.h"
#include "uiframe/color_scheme.h"
#include "uiframe/widget_driver.h"

namespace uiframe {
namespace {

constexpr int kWaitPollMs = 20;

// Both sides of the channel carry UTF-8 text.
std::string Utf8(const QString& text) {
    return text.toStdString();
}
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The socket's folder must be the account's own and writable by nobody else, so nobody can put
// another socket in its place; a socket already at the path is taken only when it is the
// account's own (left over from an earlier run).
void CheckPlace(const QString& path) {
    if (!QFileInfo(path).isAbsolute()) throw std::runtime_error("the socket path is not absolute");
    using tarvos::platform::FileStatus;
    const std::string host = path.toStdString();
    const std::string folder = QFileInfo(path).absolutePath().toStdString();
    const uint32_t self = tarvos::platform::CurrentUid();
    const std::optional<FileStatus> place = tarvos::platform::StatusOf(folder, false);
    if (!place || place->kind != FileStatus::Kind::kFolder) {
        throw std::runtime_error("the socket folder " + folder + " is not a folder");
    }
    // The 022 mask picks out the write bits for group and others: a folder with mode 0755 passes,
    // and one with 0775 is refused.
    if (place->owner != self || (place->mode & 022) != 0) {
        throw std::runtime_error("the socket folder " + folder +
                                 " must belong to this account and be writable by it alone");
    }
    if (const std::optional<FileStatus> left = tarvos::platform::StatusOf(host, false)) {
        if (left->kind != FileStatus::Kind::kSocket || left->owner != self) {
            throw std::runtime_error(host + " exists and is no socket of this account");
        }
        std::error_code failed;
        // Removing the leftover socket frees the path, so listen can take it again.
        if (!std::filesystem::remove(host, failed)) {
            throw std::runtime_error("cannot remove " + host);
        }
    }
}

// Compares the peer's user id with this process's own, so only programs of the same account are
// served.
bool PeerIsOwnAccount(QLocalSocket* socket) {
    return tarvos::platform::PeerUid(int(socket->socketDescriptor())) ==
           tarvos::platform::CurrentUid();
}

// Fails on text that is not a whole number within int range, such as an empty field or "12x";
// value is 0 in that case.
bool ParseInt(const std::string& text, int& value) {
    bool ok = false;
    value = Q(text).toInt(&ok);
    return ok;
}

std::vector<std::string> Failure(const QString& why) {
    return {"ERR", Utf8(why)};
}

// A missing or unreadable box answers "OK","NONE". Otherwise the answer is "OK","BOX", then the
// text, caption and icon, then the button ids joined by commas; buttons 1 and 4 give "1,4".
std::vector<std::string> BoxAnswer(QWidget* box) {
    std::optional<MessageBoxInfo> info = box ? WidgetDriver::ReadMessageBox(box) : std::nullopt;
    if (!info) return {"OK", "NONE"};
    std::string ids;
    for (int id : info->buttons)
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    return {"OK", "BOX", Utf8(info->text), Utf8(info->caption), Utf8(info->icon), ids};
}

}  // namespace

AutomationServer::AutomationServer(const QString& path) : path_(path) {
    CheckPlace(path);
    // UserAccessOption limits the socket to this user. SetFileMode follows listen, because the
    // socket file only exists after listen.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
        throw std::runtime_error("cannot listen at " + path.toStdString() + ": " +
                                 server_.errorString().toStdString());
    }
    try {
        tarvos::platform::SetFileMode(path.toStdString(), 0600);
    } catch (const tarvos::platform::SystemError&) {
        // The folder is the account's alone: the socket is out of others' reach all the same.
    }
    connect(&server_, &QLocalServer::newConnection, this, &AutomationServer::Accept);
    // The wait timer runs only while there are waiters: wait starts it, and PollWaiters stops it
    // once none are left.
    waitTimer_.setInterval(kWaitPollMs);
    connect(&waitTimer_, &QTimer::timeout, this, &AutomationServer::PollWaiters);
}

AutomationServer::~AutomationServer() {
    // Removing the server's file leaves nothing at the path once the server is gone.
    server_.close();
    QLocalServer::removeServer(path_);
}

void AutomationServer::Accept() {
    // Takes every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Parenting a socket to the server means any socket still open is destroyed with the
        // server.
        socket->setParent(this);
        if (!PeerIsOwnAccount(socket)) {
            // A peer of another account is dropped at once and gets no answer.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        // A socket is deleted once it disconnects; waiters and queued answers hold it through a
        // QPointer, so they see null instead of a dangling socket.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void AutomationServer::Read(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        // A read that is cut off at the size limit has no line feed, so it is dropped and reading
        // stops.
        QByteArray line = socket->readLine(protocol::kMaxLineBytes);
        if (!line.endsWith('\n')) break;
        // Only the line feed is removed before decoding, so a carriage return sent before it stays
        // at the end of the last field.
        line.chop(1);
        Execute(socket, protocol::DecodeLine(std::string_view(line.constData(), line.size())));
    }
    // With no complete line buffered and more bytes waiting than a line may hold, this request
    // cannot end within the limit, so the peer gets an error and is cut off.
    if (!socket->canReadLine() && socket->bytesAvailable() > qint64(protocol::kMaxLineBytes)) {
        Answer(socket, Failure(QStringLiteral("request too long")));
        socket->abort();
    }
}

void AutomationServer::Answer(QLocalSocket* socket, const std::vector<std::string>& fields) {
    // An answer to a null socket, such as a waiter's peer that has since gone, or to a socket that
    // is no longer connected, is dropped.
    if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState) return;
    std::string line = protocol::EncodeLine(fields);
    socket->write(line.data(), qint64(line.size()));
    // flush sends the answer right away instead of leaving it for the event loop.
    socket->flush();
}

void AutomationServer::Execute(QLocalSocket* socket, const std::vector<std::string>& request) {
    // DecodeLine always returns at least one field, so request[0] always exists.
    const std::string& command = request[0];
    // arg gives an empty string for an argument that was not sent.
    auto arg = [&](size_t i) -> QString { return i < request.size() ? Q(request[i]) : QString(); };
    // needs(n) holds when at least n arguments follow the command; "wait name 500" has three
    // fields and passes needs(2). Otherwise it sends the error itself.
    auto needs = [&](size_t count) {
        if (request.size() >= count + 1) return true;
        Answer(socket, Failure(QStringLiteral("missing arguments")));
        return false;
    };
    // window and control send their own error when the lookup fails, so callers just stop on
    // false. window takes the window name from argument 1, and control takes the control name from
    // argument 2.
    auto window = [&](QWidget*& found) {
        found = WidgetDriver::FindWindow(arg(1));
        if (found == nullptr) Answer(socket, Failure(QStringLiteral("no window ") + arg(1)));
        return found != nullptr;
    };
    auto control = [&](QWidget*& found) {
        QWidget* host = nullptr;
        if (!window(host)) return false;
        found = WidgetDriver::FindControl(host, arg(2));
        if (found == nullptr) Answer(socket, Failure(QStringLiteral("no control ") + arg(2)));
        return found != nullptr;
    };
    // An empty error means success and answers a bare "OK".
    auto done = [&](const QString& error) {
        Answer(socket, error.isEmpty() ? std::vector<std::string>{"OK"} : Failure(error));
    };
    // Callers check needs first, because request[timeoutArg] is read without a bounds check. The
    // condition is tried once right away, so one that already holds answers without being queued.
    // A time-out of 0 whose condition fails is answered "timed out" on the next tick.
    auto wait = [&](int timeoutArg, std::function<bool()> poll) {
        int timeoutMs = 0;
        if (!ParseInt(request[timeoutArg], timeoutMs) || timeoutMs < 0) {
            Answer(socket, Failure(QStringLiteral("bad time-out")));
            return;
        }
        Waiter waiter{socket, {}, timeoutMs, std::move(poll)};
        waiter.started.start();
        if (waiter.poll()) return;
        waiters_.push_back(std::move(waiter));
        waitTimer_.start();
    };

    static const std::set<std::string> kCommands{
        "ping",   "windows", "wait",       "waitgone", "waitmsgbox", "settext", "type",
        "click",  "key",     "select",     "text",     "visible",    "enabled", "selection",
        "msgbox", "answer",  "screenshot", "session",  "close",      "focus",   "controls",
        "title",  "clipped", "contrast",   "scheme"};
    // An unknown command is answered before any argument is checked.
    if (kCommands.count(command) == 0) {
        done(QStringLiteral("unknown command"));
        return;
    }
    // Input that may open a modal window (a message box, a dialog) is answered first and carried
    // out afterwards, so the peer can go on to read and answer that window.
    auto deferred = [&](const QString& error, std::function<void()> action) {
        done(error);
        if (error.isEmpty())
            QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    };

    QWidget* target = nullptr;
    // Each branch compares the command before it calls needs. needs therefore only answers for the
    // command that matches, and when it fails, no later branch can match, so each request gets
    // exactly one answer.
    if (command == "ping") {
        done({});
    } else if (command == "windows") {
        std::vector<std::string> answer{"OK"};
        for (const QString& name : WidgetDriver::WindowNames())
            answer.push_back(Utf8(name));
        Answer(socket, answer);
    } else if (command == "wait" && needs(2)) {
        QString name = arg(1);
        // The waiter holds the socket as a QPointer, so a peer that disconnects while the wait is
        // running turns into null and the waiter is dropped.
        QPointer<QLocalSocket> peer(socket);
        wait(2, [peer, name] {
            if (WidgetDriver::FindWindow(name) == nullptr) return false;
            Answer(peer, {"OK"});
            return true;
        });
    } else if (command == "waitgone" && needs(2)) {
        QString name = arg(1);
        QPointer<QLocalSocket> peer(socket);
        wait(2, [peer, name] {
            if (WidgetDriver::FindWindow(name) != nullptr) return false;
            Answer(peer, {"OK"});
            return true;
        });
    } else if (command == "waitmsgbox" && needs(1)) {
        QPointer<QLocalSocket> peer(socket);
        wait(1, [peer] {
            QWidget* box = WidgetDriver::CurrentMessageBox();
            if (box == nullptr) return false;
            Answer(peer, BoxAnswer(box));
            return true;
        });
    } else if ((command == "settext" || command == "type") && needs(3)) {
        if (control(target)) {
            // The control may be gone by the time the queued action runs, so the action checks the
            // QPointer first.
            QPointer<QWidget> later(target);
            QString text = arg(3);
            bool typing = command == "type";
            deferred(WidgetDriver::CheckInput(target, WidgetDriver::kTextInput), [later, text,
                                                                                  typing] {
                if (!later) return;
                // type goes through WidgetDriver::TypeText and settext through
                // WidgetDriver::SetText, both with the same text.
                typing ? WidgetDriver::TypeText(later, text) : WidgetDriver::SetText(later, text);
            });
        }
    } else if (command == "click" && needs(2)) {
        if (control(target)) {
            QPointer<QWidget> later(target);
            deferred(WidgetDriver::CheckInput(target, WidgetDriver::kClickInput), [later] {
                if (later) WidgetDriver::Click(later);
            });
        }
    } else if (command == "key" && needs(2)) {
        if (window(target)) {
            QPointer<QWidget> later(target);
            QString key = arg(2);
            deferred(WidgetDriver::CheckKey(key), [later, key] {
                if (later) WidgetDriver::PressKey(later, key);
            });
        }
    } else if (command == "select" && needs(3)) {
        int index = 0;
        if (!ParseInt(request[3], index)) {
            done(QStringLiteral("bad index"));
        } else if (control(target)) {
            QPointer<QWidget> later(target);
            deferred(WidgetDriver::CheckSelect(target, index), [later, index] {
                if (later) WidgetDriver::Select(later, index);
            });
        }
    } else if (command == "text" && needs(1)) {
        // With a control name, text reads that control; with only a window name, it reads the
        // window.
        bool found = request.size() > 2 ? control(target) : window(target);
        if (found) {
            std::optional<QString> text = WidgetDriver::Text(target);
            Answer(socket, text ? std::vector<std::string>{"OK", Utf8(*text)}
                                : Failure(QStringLiteral("control has no text")));
        }
    } else if (command == "visible" && needs(1)) {
        // With a window name alone, visible tells whether the window can be found. With a control
        // as well, it tells whether the control would be shown whenever its window is.
        if (request.size() == 2) {
            Answer(socket, {"OK", WidgetDriver::FindWindow(arg(1)) ? "1" : "0"});
        } else if (control(target)) {
            Answer(socket, {"OK", target->isVisibleTo(target->window()) ? "1" : "0"});
        }
    } else if (command == "enabled" && needs(2)) {
        if (control(target)) Answer(socket, {"OK", target->isEnabled() ? "1" : "0"});
    } else if (command == "selection" && needs(2)) {
        if (control(target)) {
            std::optional<int> selection = WidgetDriver::Selection(target);
            Answer(socket, selection ? std::vector<std::string>{"OK", std::to_string(*selection)}
                                     : Failure(QStringLiteral("control has no selection")));
        }
    } else if (command == "msgbox") {
        Answer(socket, BoxAnswer(WidgetDriver::CurrentMessageBox()));
    } else if (command == "answer" && needs(1)) {
        int id = 0;
        QWidget* box = WidgetDriver::CurrentMessageBox();
        if (!ParseInt(request[1], id)) {
            done(QStringLiteral("bad button id"));
        } else if (box == nullptr) {
            done(QStringLiteral("no message box"));
        } else if (auto info = WidgetDriver::ReadMessageBox(box);
                   !info || std::find(info->buttons.begin(), info->buttons.end(), id) ==
                                info->buttons.end()) {
            done(QStringLiteral("the message box has no button ") + QString::number(id));
        } else {
            // The box's modal loop ends after this answer has gone out.
            done({});
            QPointer<QWidget> later(box);
            // The zero-delay timer runs the answer on a later event loop turn, after this request
            // has returned.
            QTimer::singleShot(0, this, [later, id] {
                if (later) WidgetDriver::AnswerMessageBox(later, id);
            });
        }
    } else if (command == "screenshot" && needs(2)) {
        if (window(target)) done(WidgetDriver::Screenshot(target, arg(2)));
    } else if (command == "session" && needs(2)) {
        int code = 0;
        if (!ParseInt(request[2], code)) {
            done(QStringLiteral("bad session code"));
        } else if (window(target)) {
            // The event is posted and handled later, so "OK" only means that it was queued.
            QCoreApplication::postEvent(target, new SessionChangeEvent(code, 0));
            done({});
        }
    } else if (command == "focus" && needs(1)) {
        if (window(target)) Answer(socket, {"OK", Utf8(WidgetDriver::FocusedControl(target))});
    } else if (command == "title" && needs(1)) {
        if (window(target)) Answer(socket, {"OK", Utf8(target->windowTitle())});
    } else if (command == "controls" && needs(1)) {
        if (window(target)) {
            // Six fields a control: id, role, name, visible, enabled, focusable.
            std::vector<std::string> answer{"OK"};
            // Two controls give an answer of thirteen fields: "OK", then six fields for each
            // control.
            for (const ControlInfo& info : WidgetDriver::Controls(target)) {
                answer.insert(answer.end(), {Utf8(info.id), Utf8(info.role), Utf8(info.name),
                                             info.visible ? "1" : "0", info.enabled ? "1" : "0",
                                             info.focusable ? "1" : "0"});
            }
            Answer(socket, answer);
        }
    } else if (command == "clipped" && needs(1)) {
        if (window(target)) {
            std::vector<std::string> answer{"OK"};
            for (const QString& id : WidgetDriver::ClippedControls(target))
                answer.push_back(Utf8(id));
            Answer(socket, answer);
        }
    } else if (command == "contrast" && needs(1)) {
        if (window(target)) {
            std::vector<std::string> answer{"OK"};
            for (const ControlContrast& contrast : WidgetDriver::Contrast(target)) {
                answer.push_back(Utf8(contrast.id));
                // Each ratio is written with two decimals; a ratio of 4.5 is sent as "4.50".
                answer.push_back(Utf8(QString::number(contrast.ratio, 'f', 2)));
            }
            Answer(socket, answer);
        }
    } else if (command == "scheme" && needs(1)) {
        std::optional<ColorScheme> scheme = ColorSchemeNamed(arg(1));
        if (!scheme) {
            done(QStringLiteral("unknown scheme"));
        } else {
            ApplyColorScheme(*scheme);
            done({});
        }
    } else if (command == "close" && needs(1)) {
        if (window(target)) {
            // The answer goes out first, and the window closes on a later event loop turn.
            done({});
            QPointer<QWidget> later(target);
            QTimer::singleShot(0, this, [later] {
                if (later) later->close();
            });
        }
    }
}

void AutomationServer::PollWaiters() {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        // A waiter whose peer has gone is dropped without an answer; poll returns true only after
        // it has answered.
        bool finished = it->socket.isNull() || it->poll();
        // The deadline is checked only after poll has failed, so a condition that holds exactly at
        // the time-out still answers "OK".
        if (!finished && it->started.elapsed() >= it->timeoutMs) {
            Answer(it->socket, Failure(QStringLiteral("timed out")));
            finished = true;
        }
        it = finished ? waiters_.erase(it) : std::next(it);
    }
    // Stopping the timer here is paired with wait starting it again when a new waiter is queued.
    if (waiters_.empty()) waitTimer_.stop();
}

}  // namespace uiframe
