/*
 * Keeps typed settings in memory and carries changes to a shared JSON file through a one-thread
 * worker. A setter wraps its value with its type name, and enqueue() applies the edit to m_values
 * and adds it to the queued batch. runWrites() takes one batch at a time, has the worker apply it
 * and adopts the file content that comes back. Memory is thus the last known file content with the
 * in-flight and queued edits laid over it, and rebuild() works that out again after a write or a
 * reload. Code that runs after a co_await or an emitted signal must check that the store still
 * exists before it touches a member.
 */
#include "runtime/prefs/preferences_store.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QThreadPool>
#include <QtCore/QVariant>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {

// Edits that go to disk in one write. The store and each waiting setter task share it, so a task
// can still read the result after the store is gone. `ok` must be set before `written` fires,
// because the waiters read it as soon as they resume.
struct PreferencesStore::Batch {
    std::vector<JsonFileEdit> edits;
    SignalLatch written;
    bool ok = false;
};

namespace {

const QString kPreferencesStoreTag = u"PreferencesStore"_s;

// The process's store: made on first use and never destroyed. A test sets it
// aside so that the next one reads the file of its own folders.
PreferencesStore *g_preferencesStore = nullptr;
// Keeps the stores that resetForTesting() retired reachable; nothing deletes them.
std::vector<PreferencesStore *> *g_preferencesSetAside = nullptr;
bool g_preferencesPostRoutineAdded = false;

constexpr QStringView kBoolType = u"bool";
constexpr QStringView kIntType = u"int";
constexpr QStringView kDoubleType = u"double";
constexpr QStringView kStringType = u"string";
constexpr QStringView kStringListType = u"stringList";

// Builds the stored form of a value: typed(kIntType, 3) gives {"int": 3}.
QJsonValue typed(QStringView type, const QJsonValue &value)
{
    QJsonObject entry;
    entry.insert(type, value);
    return entry;
}

// The value of a well-formed entry of `type`: an object with that one member.
std::optional<QJsonValue> member(const QJsonObject &values, const QString &key, QStringView type)
{
    const QJsonValue entry = values.value(key);
    if (!entry.isObject())
        return std::nullopt;
    // Exactly one member is allowed, so {"int": 3, "double": 3} counts as no value at all. A
    // missing key already failed the isObject() test, since value() returns Undefined for it.
    const QJsonObject object = entry.toObject();
    if (object.size() != 1 || object.begin().key() != type)
        return std::nullopt;
    return object.begin().value();
}

std::optional<qint64> intFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toVariant() yields a LongLong for a number held as an integer, which keeps all 64 bits;
    // going through double would round beyond 2^53.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // A hand-edited 3.0 is still the integer 3; 3.5 is not an integer.
    const double real = value.toDouble();
    // The bound lies just below 2^63, about 9.22e18, so the cast cannot overflow: 1e19 gives
    // nothing.
    if (std::isfinite(real) && std::trunc(real) == real && std::abs(real) < 9.2e18)
        return static_cast<qint64>(real);
    return std::nullopt;
}

std::optional<QStringList> stringListFrom(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    // One item that is not a string rejects the whole list, so a caller never gets a shortened
    // one.
    for (const QJsonValue &item : array) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// Accepts just the entries that the getter of their recorded type would return, so contains() and
// the getters agree. An unknown type name, or a value that does not fit its type such as {"int":
// 3.5}, is refused.
bool isWellFormed(const QJsonObject &values, const QString &key)
{
    const QJsonValue entry = values.value(key);
    if (!entry.isObject() || entry.toObject().size() != 1)
        return false;
    const QString type = entry.toObject().begin().key();
    const QJsonValue value = entry.toObject().begin().value();
    if (type == kBoolType)
        return value.isBool();
    if (type == kIntType)
        return intFrom(value).has_value();
    if (type == kDoubleType)
        return value.isDouble();
    if (type == kStringType)
        return value.isString();
    if (type == kStringListType)
        return stringListFrom(value).has_value();
    return false;
}

// A task that is complete on return, for answers known without a write.
QCoro::Task<bool> finished(bool value)
{
    co_return value;
}

// A reader that finds the file corrupt sets it aside under the lock, as a writer would.
LockedJsonFile::Snapshot readRecovering(const QString &path, const QDateTime &now, const QString &tag)
{
    LockedJsonFile::Snapshot snapshot = LockedJsonFile::read(path);
    if (snapshot.status == LockedJsonFile::Status::Corrupt)
        snapshot = LockedJsonFile::recoverCorrupt(path, now, tag);
    return snapshot;
}

} // namespace

PreferencesStore &PreferencesStore::instance()
{
    if (!g_preferencesStore) {
        // What is still queued is written while the application object goes,
        // not in static destruction.
        if (!g_preferencesPostRoutineAdded) {
            // resetForTesting() can lead to a second store, but the routine is added once; it
            // looks up the current store when it runs.
            g_preferencesPostRoutineAdded = true;
            qAddPostRoutine([] {
                if (g_preferencesStore)
                    g_preferencesStore->writeQueuedNow();
            });
        }
        g_preferencesStore = new PreferencesStore(defaultFilePath());
    }
    return *g_preferencesStore;
}

void PreferencesStore::resetForTesting()
{
    PreferencesStore *store = std::exchange(g_preferencesStore, nullptr);
    if (!store)
        return;
    // Comes before the path is cleared, because the write still needs it.
    store->writeQueuedNow();
    // Work still running may hold it, as it may hold any engine singleton: it
    // is never destroyed and answers from memory from now on, so its file
    // thread can end.
    store->m_path.clear();
    // Replacing the pool destroys the old one, whose destructor waits for its thread.
    store->m_pool = std::make_unique<QThreadPool>();
    store->m_pool->setMaxThreadCount(1);
    if (!g_preferencesSetAside)
        g_preferencesSetAside = new std::vector<PreferencesStore *>;
    g_preferencesSetAside->push_back(store);
}

QString PreferencesStore::defaultFilePath()
{
    const QString folder = StandardPaths::applicationSupport();
    return folder.isEmpty() ? QString() : folder + u"/preferences.json"_s;
}

PreferencesStore::PreferencesStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
    , m_pool(std::make_unique<QThreadPool>())
{
    // With one thread, file jobs run one at a time in the order they were started, so a later
    // batch cannot overtake an earlier one.
    m_pool->setMaxThreadCount(1);
    if (m_path.isEmpty()) {
        Log::warning(kPreferencesStoreTag, u"no preferences file; keeping preferences in memory only"_s);
        return;
    }
    const LockedJsonFile::Snapshot snapshot = LockedJsonFile::read(m_path);
    // The baseline that reload() compares with, so an unchanged file is not read again.
    m_stamp = snapshot.stamp;
    switch (snapshot.status) {
    case LockedJsonFile::Status::Ok: m_file = snapshot.object; break;
    case LockedJsonFile::Status::Missing: break;
    case LockedJsonFile::Status::Failed:
        Log::warning(kPreferencesStoreTag,
                     u"cannot read "_s + m_path + u": "_s + snapshot.error + u"; starting empty"_s);
        break;
    case LockedJsonFile::Status::Corrupt:
        // Setting it aside waits for the lock: on the worker, not here.
        (void)QtConcurrent::run(m_pool.get(), &LockedJsonFile::recoverCorrupt, m_path, Clock::current().now(),
                                kPreferencesStoreTag);
        break;
    }
    // Nothing is in flight or queued yet, so both copies start equal.
    m_values = m_file;
}

PreferencesStore::~PreferencesStore()
{
    writeQueuedNow();
}

void PreferencesStore::writeQueuedNow()
{
    // The write in flight lands first, then what is still queued, in order.
    m_pool->waitForDone();
    // Taking the batch out leaves m_queued empty, so a runWrites() call that is still posted finds
    // nothing to write again. The write runs on the calling thread, which the idle worker cannot
    // disturb.
    if (std::shared_ptr<Batch> batch = std::exchange(m_queued, {})) {
        const LockedJsonFile::Snapshot written
            = LockedJsonFile::apply(m_path, batch->edits, Clock::current().now(), kPreferencesStoreTag);
        batch->ok = written.status == LockedJsonFile::Status::Ok;
        batch->written.fire();
    }
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const std::optional<QJsonValue> value = member(m_values, key, kBoolType);
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const std::optional<QJsonValue> value = member(m_values, key, kIntType);
    return value ? intFrom(*value) : std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    // A whole number such as {"double": 3} may be held as a JSON integer; isDouble() is true for
    // both forms, so it still reads as 3.0.
    const std::optional<QJsonValue> value = member(m_values, key, kDoubleType);
    if (!value || !value->isDouble())
        return std::nullopt;
    return value->toDouble();
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const std::optional<QJsonValue> value = member(m_values, key, kStringType);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const std::optional<QJsonValue> value = member(m_values, key, kStringListType);
    return value ? stringListFrom(*value) : std::nullopt;
}

bool PreferencesStore::contains(const QString &key) const
{
    return isWellFormed(m_values, key);
}

QStringList PreferencesStore::keys() const
{
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        // Entries of an unknown or broken form are left out of the list but stay in m_values and
        // in the file.
        if (isWellFormed(m_values, it.key()))
            result.append(it.key());
    }
    return result;
}

QCoro::Task<bool> PreferencesStore::setBool(QString key, bool value)
{
    return enqueue({JsonFileEdit::Kind::Set, std::move(key), typed(kBoolType, value)});
}

QCoro::Task<bool> PreferencesStore::setInt(QString key, qint64 value)
{
    return enqueue({JsonFileEdit::Kind::Set, std::move(key), typed(kIntType, value)});
}

QCoro::Task<bool> PreferencesStore::setDouble(QString key, double value)
{
    // Refused before enqueue(), so memory keeps the earlier value.
    if (!std::isfinite(value)) {
        Log::warning(kPreferencesStoreTag, u"not storing "_s + key + u": not a finite number"_s);
        return finished(false);
    }
    return enqueue({JsonFileEdit::Kind::Set, std::move(key), typed(kDoubleType, value)});
}

QCoro::Task<bool> PreferencesStore::setString(QString key, QString value)
{
    return enqueue({JsonFileEdit::Kind::Set, std::move(key), typed(kStringType, value)});
}

QCoro::Task<bool> PreferencesStore::setStringList(QString key, QStringList value)
{
    return enqueue(
        {JsonFileEdit::Kind::Set, std::move(key), typed(kStringListType, QJsonArray::fromStringList(value))});
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    // Queued even when memory lacks the key, since another process may have put it in the file by
    // the time of the write.
    return enqueue({JsonFileEdit::Kind::Remove, std::move(key), QJsonValue()});
}

QCoro::Task<bool> PreferencesStore::clear()
{
    return enqueue({JsonFileEdit::Kind::Clear, QString(), QJsonValue()});
}

// Static and handed its own share of the batch, so the task never touches the store and may
// outlive it.
QCoro::Task<bool> PreferencesStore::awaitBatch(std::shared_ptr<Batch> batch)
{
    // A signal that was already emitted would not come again, so waiting for it without this test
    // would never end.
    if (!batch->written.isFired())
        co_await qCoro(&batch->written, &SignalLatch::fired);
    co_return batch->ok;
}

// Not a coroutine: memory has changed and the signals are out before the caller gets its task.
// Only the wait for the disk happens later.
QCoro::Task<bool> PreferencesStore::enqueue(JsonFileEdit edit)
{
    if (edit.kind != JsonFileEdit::Kind::Clear && edit.key.isEmpty()) {
        Log::warning(kPreferencesStoreTag, u"ignoring a preference with an empty key"_s);
        return finished(false);
    }

    // Found before the edit is applied, while m_values still holds the old values. Setting an
    // equal value announces nothing, yet it is still queued, because the file may differ from
    // memory.
    QStringList changedKeys;
    switch (edit.kind) {
    case JsonFileEdit::Kind::Set:
        if (m_values.value(edit.key) != edit.value)
            changedKeys.append(edit.key);
        break;
    case JsonFileEdit::Kind::Remove:
        if (m_values.contains(edit.key))
            changedKeys.append(edit.key);
        break;
    case JsonFileEdit::Kind::Clear: changedKeys = m_values.keys(); break;
    }
    LockedJsonFile::applyEdit(m_values, edit);

    // Without a file, m_file takes the edit too, so it remains the right base for rebuild(). The
    // answer is false although memory changed, as nothing reached a disk.
    if (m_path.isEmpty()) {
        LockedJsonFile::applyEdit(m_file, edit);
        announce(changedKeys);
        return finished(false);
    }
    if (!m_queued)
        m_queued = std::make_shared<Batch>();
    m_queued->edits.push_back(std::move(edit));
    // Held locally because a slot run by announce() may delete the store; after that call only
    // this copy is used.
    std::shared_ptr<Batch> batch = m_queued;
    // Stays true from here until runWrites() has emptied the queue, so a single write loop exists
    // at a time.
    if (!m_writing) {
        m_writing = true;
        // Queued, so that the changes made in this turn of the loop go out as one write.
        QMetaObject::invokeMethod(
            this, [this] { (void)runWrites(); }, Qt::QueuedConnection);
    }
    announce(changedKeys);
    return awaitBatch(std::move(batch));
}

QCoro::Task<> PreferencesStore::runWrites()
{
    const Guard guard(this);
    while (m_queued) {
        // Emptying m_queued first sends edits made during the write into a new batch, which the
        // next round picks up.
        const std::shared_ptr<Batch> batch = std::exchange(m_queued, {});
        m_inFlight = batch;
        const LockedJsonFile::Snapshot written = co_await QtConcurrent::run(
            m_pool.get(), &LockedJsonFile::apply, m_path, batch->edits, Clock::current().now(), kPreferencesStoreTag);
        batch->ok = written.status == LockedJsonFile::Status::Ok;
        if (guard) {
            // Dropped before the rebuild: edits that were written are in the file content already,
            // and edits that failed must vanish from memory. With 1 in the file and a failed set
            // to 2, the value returns to 1 and changed() is emitted.
            m_inFlight.reset();
            if (batch->ok)
                adopt(written);
            else
                rebuild(); // memory follows the file again
        }
        // Resumes the setters' callers, who may delete the store.
        batch->written.fire();
        // The loop condition reads a member, so a deleted store must end the loop here.
        if (!guard)
            co_return;
    }
    // Only now may enqueue() post another runWrites().
    m_writing = false;
}

QCoro::Task<bool> PreferencesStore::reload()
{
    if (m_path.isEmpty() || FileStamp::of(m_path) == m_stamp)
        co_return false;
    const Guard guard(this);
    // Each adopted copy raises the number. If this read starts at 4 and a write raises it to 5
    // before the read returns, the snapshot is dropped.
    const quint64 generation = m_fileGeneration;
    const LockedJsonFile::Snapshot snapshot = co_await QtConcurrent::run(m_pool.get(), &readRecovering, m_path,
                                                                         Clock::current().now(), kPreferencesStoreTag);
    if (!guard)
        co_return false;
    // A write that landed meanwhile brought a copy read under the lock; keep that one.
    if (generation == m_fileGeneration)
        adopt(snapshot);
    // Also true when the snapshot was dropped or the read failed.
    co_return true;
}

void PreferencesStore::adopt(const LockedJsonFile::Snapshot &snapshot)
{
    m_stamp = snapshot.stamp;
    ++m_fileGeneration;
    switch (snapshot.status) {
    case LockedJsonFile::Status::Ok: m_file = snapshot.object; break;
    case LockedJsonFile::Status::Missing:
    case LockedJsonFile::Status::Corrupt: m_file = QJsonObject(); break;
    case LockedJsonFile::Status::Failed:
        Log::warning(kPreferencesStoreTag,
                     u"cannot read "_s + m_path + u": "_s + snapshot.error + u"; keeping what was read before"_s);
        // Leaves m_file and m_values as they were; a passing read error must not look like every
        // key being removed.
        return;
    }
    rebuild();
}

// Lays this store's unfinished edits over the file content, oldest first. If a reload finds 1 in
// the file while a set to 2 is queued, the getters keep returning 2.
void PreferencesStore::rebuild()
{
    QJsonObject next = m_file;
    for (const Batch *batch : {m_inFlight.get(), m_queued.get()}) {
        if (!batch)
            continue;
        for (const JsonFileEdit &edit : batch->edits)
            LockedJsonFile::applyEdit(next, edit);
    }
    replaceValues(std::move(next));
}

// Swaps in the new values and announces the differences. From {a: 1, b: 2} to {b: 3, c: 4}, the
// first loop finds a (removed) and b (changed), and the second finds c (added).
void PreferencesStore::replaceValues(QJsonObject next)
{
    QStringList changedKeys;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (next.value(it.key()) != it.value())
            changedKeys.append(it.key());
    }
    for (auto it = next.begin(); it != next.end(); ++it) {
        if (!m_values.contains(it.key()))
            changedKeys.append(it.key());
    }
    // Replaced before the signals go out, so a slot that calls a getter sees the new value.
    m_values = std::move(next);
    announce(changedKeys);
}

// A slot may delete the store, so callers touch no member after this call unless they check a
// guard first. The list belongs to the caller and survives the deletion.
void PreferencesStore::announce(const QStringList &keys)
{
    const Guard guard(this);
    for (const QString &key : keys) {
        if (!guard)
            return; // a slot deleted the store
        Q_EMIT changed(key);
    }
}

} // namespace nolk
