#include "runtime/channels/binary_messenger.h"

#include "runtime/channels/channels_log_tag.h"
#include "runtime/log/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct Pipe {
    Pipe()
    {
        // Whoever asks first, the ends belong to the main thread.
        if (QCoreApplication *core = QCoreApplication::instance()) {
            app.moveToThread(core->thread());
            platform.moveToThread(core->thread());
        }
        BinaryMessenger::link(app, platform);
    }

    BinaryMessenger app;
    BinaryMessenger platform;
};

Pipe &pipe()
{
    // Never destroyed: plug-ins and statics register handlers, and no
    // order of destruction at exit would suit them all.
    static Pipe *const instance = new Pipe;
    return *instance;
}

// A reply whose messenger went first still resumes its caller, on the main thread.
void runWithoutMessenger(std::function<void()> work)
{
    if (QCoreApplication *core = QCoreApplication::instance())
        QMetaObject::invokeMethod(core, std::move(work), Qt::QueuedConnection);
}

} // namespace

// The sender's side of one send. Answered exactly once: by the handler, or
// with a null reply when the message finds no handler or the last copy of
// the reply function goes unanswered.
struct BinaryMessenger::PendingReply {
    PendingReply(BinaryMessenger *from, Reply callback, const QString &name)
        : sender(from)
        , onReply(std::move(callback))
        , channel(name)
    {
    }

    ~PendingReply()
    {
        if (answered.load(std::memory_order_relaxed))
            return;
        // Only a waiting sender cares; events and other one-way sends take no answer.
        if (handed && onReply)
            Log::warning(kChannelsLogTag,
                         u"the handler on %1 dropped its reply; answered as not implemented"_s.arg(channel));
        answer(QByteArray());
    }

    void answer(const QByteArray &reply)
    {
        if (answered.exchange(true)) {
            Log::warning(kChannelsLogTag, u"a second reply on %1 was dropped"_s.arg(channel));
            return;
        }
        if (!onReply)
            return;
        auto work = [callback = std::move(onReply), reply] { callback(reply); };
        if (BinaryMessenger *target = sender.data())
            target->post(std::move(work), Posted::Reply);
        else
            runWithoutMessenger(std::move(work));
    }

    QPointer<BinaryMessenger> sender;
    Reply onReply;
    QString channel;
    bool handed = false;
    std::atomic_bool answered {false};
};

BinaryMessenger &BinaryMessenger::app()
{
    return pipe().app;
}

BinaryMessenger &BinaryMessenger::platform()
{
    return pipe().platform;
}

BinaryMessenger::BinaryMessenger(QObject *parent)
    : QObject(parent)
{
}

BinaryMessenger::~BinaryMessenger()
{
    unlink();
    std::deque<std::pair<Posted, std::function<void()>>> posted;
    {
        const QMutexLocker lock(&m_postedMutex);
        posted.swap(m_posted);
    }
    // Deliveries to this end are dropped, so their senders get null replies;
    // replies to this end's callers are handed on.
    for (auto &[kind, work] : posted) {
        if (kind == Posted::Reply)
            runWithoutMessenger(std::move(work));
    }
}

void BinaryMessenger::link(BinaryMessenger &first, BinaryMessenger &second)
{
    first.unlink();
    second.unlink();
    first.m_peer = &second;
    second.m_peer = &first;
}

void BinaryMessenger::unlink()
{
    if (m_peer)
        m_peer->m_peer = nullptr;
    m_peer = nullptr;
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this,
            [this, channel, message, callback = std::move(onReply)]() mutable {
                send(channel, message, std::move(callback));
            },
            Qt::QueuedConnection);
        return;
    }
    auto pending = std::make_shared<PendingReply>(this, std::move(onReply), channel);
    BinaryMessenger *peer = m_peer;
    if (!peer)
        return; // the pending reply answers null as it goes, on a later turn
    peer->post([peer, channel, message, pending = std::move(pending)]() mutable {
        peer->deliver(channel, message, std::move(pending));
    });
}

void BinaryMessenger::post(std::function<void()> work, Posted kind)
{
    {
        const QMutexLocker lock(&m_postedMutex);
        m_posted.emplace_back(kind, std::move(work));
    }
    // One turn per piece of work, in the order posted.
    QMetaObject::invokeMethod(this, &BinaryMessenger::runPosted, Qt::QueuedConnection);
}

void BinaryMessenger::runPosted()
{
    std::function<void()> work;
    {
        const QMutexLocker lock(&m_postedMutex);
        if (m_posted.empty())
            return;
        work = std::move(m_posted.front().second);
        m_posted.pop_front();
    }
    work();
}

void BinaryMessenger::deliver(const QString &channel, const QByteArray &message, std::shared_ptr<PendingReply> pending)
{
    const auto found = m_handlers.constFind(channel);
    if (found == m_handlers.cend())
        return;
    const std::shared_ptr<const MessageHandler> handler = found.value();
    pending->handed = true;
    (*handler)(message, [pending = std::move(pending)](const QByteArray &reply) { pending->answer(reply); });
}

void BinaryMessenger::setMessageHandler(const QString &channel, MessageHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::make_shared<const MessageHandler>(std::move(handler)));
    else
        m_handlers.remove(channel);
}

bool BinaryMessenger::hasMessageHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

} // namespace nolk
