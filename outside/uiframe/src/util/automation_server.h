#pragma once
// The server side of the automation channel: a QLocalServer on the UI thread, one connection per
// peer of the program's own account, one request line at a time per connection.

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace uiframe {

class AutomationServer : public QObject {
    Q_OBJECT
public:
    // Listens at the path; throws std::runtime_error saying why it cannot.
    explicit AutomationServer(const QString& path);
    ~AutomationServer() override;

private:
    struct Waiter {
        QPointer<QLocalSocket> socket;
        QElapsedTimer started;
        qint64 timeoutMs = 0;
        // Answers the request when its condition holds; false while it does not yet.
        std::function<bool()> poll;
    };

    void Accept();
    void Read(QLocalSocket* socket);
    void Execute(QLocalSocket* socket, const std::vector<std::string>& request);
    void PollWaiters();
    static void Answer(QLocalSocket* socket, const std::vector<std::string>& fields);

    QLocalServer server_;
    QString path_;
    QTimer waitTimer_;
    std::list<Waiter> waiters_;
};

}  // namespace uiframe
