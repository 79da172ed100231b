#pragma once

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QByteArray;

namespace nolk {

// One end of an in-process pipe of named channels. A message sent on one end
// goes to the handler registered for that channel on the other end, and its
// reply comes back. Both always arrive on a later turn of the event loop,
// never inside send(). Every send gets exactly one reply: a null QByteArray
// when nothing handles the channel or the handler drops its reply unanswered.
//
// Handlers and replies run in the thread the messenger lives in (the main
// thread); a send from another thread is passed over to it.
class BinaryMessenger final : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QByteArray &reply)>;
    using MessageHandler = std::function<void(const QByteArray &message, Reply reply)>;

    // The application library's end.
    static BinaryMessenger &app();
    // The host's and the plug-ins' end.
    static BinaryMessenger &platform();

    // An end on its own answers every send with a null reply until link()ed.
    explicit BinaryMessenger(QObject *parent = nullptr);
    ~BinaryMessenger() override;

    // Joins two ends into one pipe (a private pair for tests); earlier peers are let go.
    static void link(BinaryMessenger &first, BinaryMessenger &second);

    void send(const QString &channel, const QByteArray &message, Reply onReply = {});
    // An empty handler unregisters the channel.
    void setMessageHandler(const QString &channel, MessageHandler handler);
    bool hasMessageHandler(const QString &channel) const;

private:
    struct PendingReply;

    void unlink();
    void deliver(const QString &channel, const QByteArray &message, std::shared_ptr<PendingReply> pending);
    // Runs `work` on a later turn of this end's thread, from any thread. A
    // reply needs nothing of this end: if the end goes first, it still reaches
    // its caller.
    enum class Posted { Delivery, Reply };
    void post(std::function<void()> work, Posted kind = Posted::Delivery);
    void runPosted();

    BinaryMessenger *m_peer = nullptr;
    // Shared so that a handler may replace itself while it runs.
    QHash<QString, std::shared_ptr<const MessageHandler>> m_handlers;
    // Messages and replies in flight are kept here, not only in Qt's event
    // queue: what is still on its way when the process ends stays reachable,
    // so the callers waiting on it are not reported as leaked.
    QMutex m_postedMutex;
    std::deque<std::pair<Posted, std::function<void()>>> m_posted;
};

} // namespace nolk
