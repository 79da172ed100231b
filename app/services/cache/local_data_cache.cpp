/*
 * Keeps JSON payloads on disk, one file per key in a folder per user, wrapped in an envelope with
 * the time of writing. Public calls work out the path on the calling thread and do the file work
 * on a Qt Concurrent worker. Writes carry a session, and the worker checks it under the sessions
 * mutex before touching the disk, so data fetched before a clearUser does not come back after it.
 * Take session() before starting a fetch, and call beginSession when the user signs in again.
 * Reads and single removals use neither session nor mutex.
 */
#include "app/services/cache/local_data_cache.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/atomic_file.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Records for each known user whether the session has ended and how many times it was begun anew.
// The same mutex also covers the file work of writes and clears, so those run one at a time, even
// for different users.
struct LocalDataCache::Sessions {
    struct User {
        quint64 generation = 0;
        bool ended = false;
    };

    QMutex mutex;
    QHash<QString, User> users; // by trimmed user id

    // Under `mutex`.
    bool isOpen(const LocalDataCacheSession &session) const
    {
        // A user without an entry counts as generation 0 and open. After clearUser nothing is
        // accepted; after the next beginSession the generation is 1, so a session numbered 0 stays
        // refused and one numbered 1 passes.
        const auto it = users.constFind(session.userId.trimmed());
        if (it == users.constEnd())
            return session.generation == 0;
        return !it->ended && it->generation == session.generation;
    }
};

namespace {

constexpr QStringView kLocalDataCacheTag = u"LocalDataCache";

// Plain ASCII ranges, so accented letters and path separators are both turned away; _sanitizeKey
// builds file names from what passes.
bool localDataCacheAllowedChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
        || c == u'-';
}

// True when `path` (which exists) resolves to a place strictly inside `root`.
bool localDataCacheIsUnderRoot(const QString &root, const QString &path)
{
    // Canonical paths have links and ".." resolved, so a link that leads out of the root is
    // compared by its target. They are empty for something that does not exist, hence the two
    // emptiness tests.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling such as "data_cache2" from passing as part of "data_cache",
    // and keeps the root itself from passing.
    return !canonicalRoot.isEmpty() && !canonicalPath.isEmpty() && canonicalPath.startsWith(canonicalRoot + u'/');
}

// The user's data is theirs alone: the cache root and the user's folder are 0700.
QString localDataCacheEnsureFolders(const QString &path)
{
    // The path is root, user folder, file, so one step up is the user's folder and two steps up
    // the root. The root is ensured first because the other lies in it. An empty string means
    // success.
    const QString userFolder = QFileInfo(path).absolutePath();
    if (!StandardPaths::ensurePrivateDirectory(QFileInfo(userFolder).absolutePath())
        || !StandardPaths::ensurePrivateDirectory(userFolder))
        return u"cannot create folder "_s + userFolder;
    return {};
}

Result<void, QString> localDataCacheWriteFile(QString path, QJsonObject payload)
{
    if (const QString error = localDataCacheEnsureFolders(path); !error.isEmpty())
        return Result<void, QString>::failure(error);
    QJsonObject envelope;
    envelope.insert(u"fetchedAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    envelope.insert(u"payload"_s, payload);
    // Qt writes four-space indents; two are asked for.
    QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Indented);
    // Halves the leading spaces of each line, so 8 become 4. Line breaks inside JSON strings are
    // written as escapes, so the spaces at the start of a line are indentation and not data.
    QByteArray twoSpaced;
    twoSpaced.reserve(text.size());
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        // A last line without a line break ends at the end of the text and gets none added.
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype spaces = 0;
        while (lineStart + spaces < lineEnd && text.at(lineStart + spaces) == ' ')
            ++spaces;
        twoSpaced.append(QByteArray(spaces / 2, ' '));
        twoSpaced.append(text.constData() + lineStart + spaces, lineEnd - lineStart - spaces);
        if (lineEnd < text.size())
            twoSpaced.append('\n');
        lineStart = lineEnd + 1;
    }
    // Readers do not take the sessions mutex, so they depend on the file being replaced in one
    // step.
    if (const QString error = replaceFileAtomically(path, twoSpaced); !error.isEmpty())
        return Result<void, QString>::failure(path + u": "_s + error);
    return Result<void, QString>::success();
}

// A damaged entry is moved out of the way, so it is neither read again nor lost.
void localDataCacheSetAside(const QString &path, const QString &why)
{
    const QString aside = path + u".unreadable"_s;
    // QFile::rename does not overwrite, so an earlier copy has to go first. One set-aside file is
    // kept per entry, the latest.
    QFile::remove(aside);
    const bool moved = QFile::rename(path, aside);
    Log::warning(kLocalDataCacheTag,
                 u"unreadable entry "_s + QFileInfo(path).fileName() + u" ("_s + why + u"), "_s
                     + (moved ? u"set aside"_s : u"could not be set aside"_s));
}

std::optional<QByteArray> localDataCacheReadBytes(const QString &path)
{
    // No file is the ordinary case of nothing cached, so it is not logged and nothing is moved.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    // A file that exists but cannot be opened is treated like a damaged one.
    if (!file.open(QIODevice::ReadOnly)) {
        localDataCacheSetAside(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<LocalDataCacheEnvelope> localDataCacheEnvelopeOf(const QString &path, const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Damage means text that does not parse or a top level that is not an object. Missing members
    // are not damage and are dealt with below.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        localDataCacheSetAside(path,
                               error.error != QJsonParseError::NoError ? error.errorString() : u"not an object"_s);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    LocalDataCacheEnvelope envelope;
    const QJsonValue fetchedAt = object.value(u"fetchedAt"_s);
    if (fetchedAt.isString())
        envelope.fetchedAt = QDateTime::fromString(fetchedAt.toString(), Qt::ISODateWithMs);
    // A missing or unreadable time becomes the time of reading, so the envelope leaves here with a
    // valid time, in UTC.
    if (!envelope.fetchedAt.isValid())
        envelope.fetchedAt = QDateTime::currentDateTimeUtc();
    envelope.fetchedAt = envelope.fetchedAt.toUTC();
    const QJsonValue payload = object.value(u"payload"_s);
    // Any other kind of payload leaves the envelope's default in place.
    if (payload.isObject())
        envelope.payload = payload.toObject();
    return envelope;
}

std::optional<LocalDataCacheEnvelope> localDataCacheReadFile(QString path)
{
    const std::optional<QByteArray> bytes = localDataCacheReadBytes(path);
    if (!bytes)
        return std::nullopt;
    return localDataCacheEnvelopeOf(path, *bytes);
}

// The payload's text in an envelope laid out as the writers lay it out: one
// "fetchedAt" string, then "payload", an object, as the last member. Empty for
// any other layout, which is then read as a document.
QByteArrayView localDataCachePayloadText(QByteArrayView bytes)
{
    // Finds the payload by position instead of parsing, which spares building a document for a
    // large entry. The result is a view into `bytes` and lives only as long as they do. Its inside
    // is not checked, so whoever receives it must cope with malformed JSON.
    const QByteArrayView text = bytes.trimmed();
    const qsizetype key = text.indexOf("\"payload\"");
    // Only the envelope's own brace before the key: no member before it holds an object.
    if (key < 0 || !text.startsWith('{') || !text.endsWith('}') || text.first(key).lastIndexOf('{') != 0
        || !text.first(key).contains("\"fetchedAt\""))
        return {};
    // 9 is the length of "payload" with its quotes, and chopped(1) takes off the envelope's
    // closing brace. From {"fetchedAt": "t", "payload": {"a": 1}} this leaves : {"a": 1}, and
    // below the colon goes too.
    QByteArrayView rest = text.sliced(key + 9).chopped(1).trimmed();
    if (!rest.startsWith(':'))
        return {};
    rest = rest.sliced(1).trimmed();
    if (!rest.startsWith('{') || !rest.endsWith('}'))
        return {};
    return rest;
}

Result<void, QString> localDataCacheRemoveFile(QString root, QString path)
{
    // Removing what is not there succeeds. This must come before the root check, which fails for a
    // missing path.
    if (!QFileInfo::exists(path))
        return Result<void, QString>::success();
    if (!localDataCacheIsUnderRoot(root, path))
        return Result<void, QString>::failure(u"refusing to delete outside the cache: "_s + path);
    if (!QFile::remove(path))
        return Result<void, QString>::failure(u"cannot delete "_s + path);
    return Result<void, QString>::success();
}

Result<void, QString> localDataCacheWriteInSession(std::shared_ptr<LocalDataCache::Sessions> sessions,
                                                   LocalDataCacheSession session, QString path, QJsonObject payload)
{
    // Held through the check and the whole write. Released in between, a clear could slip in and
    // the write would then restore a file just deleted.
    const QMutexLocker lock(&sessions->mutex);
    if (!sessions->isOpen(session)) {
        Log::info(kLocalDataCacheTag,
                  u"write of "_s + QFileInfo(path).fileName() + u" dropped: the session has ended"_s);
        // A dropped write is reported as success, so the caller sees no error and learns of it
        // only from the log.
        return Result<void, QString>::success();
    }
    return localDataCacheWriteFile(std::move(path), std::move(payload));
}

Result<void, QString> localDataCacheWriteTextInSession(std::shared_ptr<LocalDataCache::Sessions> sessions,
                                                       LocalDataCacheSession session, QString path,
                                                       QByteArray payloadJson)
{
    const QMutexLocker lock(&sessions->mutex);
    if (!sessions->isOpen(session)) {
        Log::info(kLocalDataCacheTag,
                  u"write of "_s + QFileInfo(path).fileName() + u" dropped: the session has ended"_s);
        return Result<void, QString>::success();
    }
    // The other writer gets this from localDataCacheWriteFile; here the text is put together
    // directly, so the folders are ensured here.
    if (const QString error = localDataCacheEnsureFolders(path); !error.isEmpty())
        return Result<void, QString>::failure(error);
    const QByteArray fetchedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    // The payload is inserted as it is, so it must already be the text of a JSON object. The
    // order, time first and payload last, is the layout localDataCachePayloadText looks for;
    // changing it sends reads down the slower path.
    const QByteArray text
        = "{\n  \"fetchedAt\": \"" + fetchedAt + "\",\n  \"payload\": " + payloadJson.trimmed() + "\n}\n";
    if (const QString error = replaceFileAtomically(path, text); !error.isEmpty())
        return Result<void, QString>::failure(path + u": "_s + error);
    return Result<void, QString>::success();
}

Result<void, QString> localDataCacheClearFolder(QString root, QString folder)
{
    // A user with no folder has nothing to clear, which is success; the root check would fail for
    // it.
    if (!QFileInfo(folder).isDir())
        return Result<void, QString>::success();
    if (!localDataCacheIsUnderRoot(root, folder))
        return Result<void, QString>::failure(u"refusing to clear outside the cache: "_s + folder);
    // Takes the files directly in the folder, hidden ones and set-aside entries included. Links
    // and subfolders are left out, and the emptied folder stays.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    QStringList failed;
    for (const QFileInfo &entry : entries) {
        // A failure does not stop the loop, so as much as possible is deleted and the names left
        // over are reported together.
        if (!localDataCacheIsUnderRoot(root, entry.absoluteFilePath()) || !QFile::remove(entry.absoluteFilePath()))
            failed.append(entry.fileName());
    }
    if (!failed.isEmpty())
        return Result<void, QString>::failure(u"cannot delete "_s + failed.join(u", "_s));
    return Result<void, QString>::success();
}

} // namespace

// The sessions are shared because a worker takes its own reference, which keeps the mutex valid if
// the cache is destroyed while the work still runs.
LocalDataCache::LocalDataCache(ApplicationSupport applicationSupport)
    : m_applicationSupport(std::move(applicationSupport))
    , m_sessions(std::make_shared<Sessions>())
{
}

LocalDataCacheSession LocalDataCache::session(const QString &userId) const
{
    const QString trimmed = userId.trimmed();
    const QMutexLocker lock(&m_sessions->mutex);
    // value() answers a default User for an unknown id without adding an entry, so asking changes
    // nothing.
    const Sessions::User user = m_sessions->users.value(trimmed);
    // An ended session's number stays refused, so a fetch started now writes nothing.
    return LocalDataCacheSession {trimmed, user.generation};
}

void LocalDataCache::beginSession(const QString &userId) const
{
    const QMutexLocker lock(&m_sessions->mutex);
    // Adds an entry for a new user, with generation 0 and not ended, which accepts the same
    // sessions as having no entry.
    Sessions::User &user = m_sessions->users[userId.trimmed()];
    // Beginning an open session again changes nothing, so writes under way stay valid. Only one
    // ended by clearUser gets a new number.
    if (!user.ended)
        return;
    ++user.generation;
    user.ended = false;
}

// Each run of characters outside the allowed set becomes one underscore: "a b//c" gives "a_b_c".
// Names that must stay apart therefore have to differ in allowed characters. Blank input becomes
// "_empty", so the result is not empty.
QString LocalDataCache::_sanitizeKey(QStringView raw)
{
    const QStringView trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return u"_empty"_s;
    QString out;
    out.reserve(trimmed.size());
    bool inRun = false;
    for (const QChar c : trimmed) {
        if (localDataCacheAllowedChar(c)) {
            out.append(c);
            inRun = false;
        } else if (!inRun) {
            out.append(u'_');
            inRun = true;
        }
    }
    return out;
}

// Asks the function anew on each call, so the folder follows a change in what it answers.
QString LocalDataCache::rootDirectory() const
{
    const QString support = m_applicationSupport ? m_applicationSupport() : QString();
    return QDir(support).filePath(u"data_cache"_s);
}

QString LocalDataCache::_userDirectory(const QString &userId) const
{
    QString name = _sanitizeKey(userId);
    // True when the name is nothing but dots. An id of ".." would otherwise mean the parent
    // folder; with the prefix it becomes the plain name "_..".
    if (name.count(u'.') == name.size())
        name.prepend(u'_');
    return QDir(rootDirectory()).filePath(name);
}

QString LocalDataCache::_fileFor(const QString &userId, const QString &key) const
{
    // The suffix already keeps a key of dots from being a folder reference, so no such check is
    // needed here.
    return QDir(_userDirectory(userId)).filePath(_sanitizeKey(key) + u".json"_s);
}

QCoro::Task<Result<void, QString>> LocalDataCache::write(LocalDataCacheSession session, QString key,
                                                         QJsonObject payload) const
{
    // The path is worked out before the worker starts, and the worker gets copies of its
    // arguments, so it does not use this object.
    QFuture<Result<void, QString>> work
        = QtConcurrent::run(&localDataCacheWriteInSession, m_sessions, session, _fileFor(session.userId, key), payload);
    co_return co_await work;
}

QCoro::Task<Result<void, QString>> LocalDataCache::writeText(LocalDataCacheSession session, QString key,
                                                             QByteArray payloadJson) const
{
    QFuture<Result<void, QString>> work = QtConcurrent::run(&localDataCacheWriteTextInSession, m_sessions, session,
                                                            _fileFor(session.userId, key), payloadJson);
    co_return co_await work;
}

QCoro::Task<Result<void, QString>> LocalDataCache::write(QString userId, QString key, QJsonObject payload) const
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<Result<void, QString>> writing = write(session(userId), std::move(key), std::move(payload));
    co_return co_await std::move(writing);
}

// Gives nullopt both for a missing entry and for one that was set aside as damaged.
QCoro::Task<std::optional<LocalDataCacheEnvelope>> LocalDataCache::readEnvelope(QString userId, QString key) const
{
    QFuture<std::optional<LocalDataCacheEnvelope>> work
        = QtConcurrent::run(&localDataCacheReadFile, _fileFor(userId, key));
    co_return co_await work;
}

QCoro::Task<> LocalDataCache::readPayloadOnWorker(QString userId, QString key,
                                                  std::function<void(const QJsonObject &)> onWorker) const
{
    // The callback runs on a worker thread and must not touch objects bound to the caller's
    // thread. It is not called when there is no readable entry, and the task then still completes
    // normally.
    QFuture<void> work = QtConcurrent::run([path = _fileFor(userId, key), onWorker = std::move(onWorker)] {
        if (const std::optional<LocalDataCacheEnvelope> envelope = localDataCacheReadFile(path))
            onWorker(envelope->payload);
    });
    co_await work;
}

QCoro::Task<> LocalDataCache::readPayloadTextOnWorker(QString userId, QString key,
                                                      std::function<void(QByteArrayView)> onWorker) const
{
    QFuture<void> work = QtConcurrent::run([path = _fileFor(userId, key), onWorker = std::move(onWorker)] {
        const std::optional<QByteArray> bytes = localDataCacheReadBytes(path);
        if (!bytes)
            return;
        // The view points into the local bytes, so the callback must copy what it wants to keep.
        if (const QByteArrayView payload = localDataCachePayloadText(*bytes); !payload.isEmpty()) {
            onWorker(payload);
            return;
        }
        // Any other layout is parsed in full and written out again as compact text. This is also
        // where a damaged file is noticed and set aside.
        if (const std::optional<LocalDataCacheEnvelope> envelope = localDataCacheEnvelopeOf(path, *bytes))
            onWorker(QJsonDocument(envelope->payload).toJson(QJsonDocument::Compact));
    });
    co_await work;
}

// Leaves the session as it is, so a later write can create the entry again.
QCoro::Task<Result<void, QString>> LocalDataCache::remove(QString userId, QString key) const
{
    QFuture<Result<void, QString>> work
        = QtConcurrent::run(&localDataCacheRemoveFile, rootDirectory(), _fileFor(userId, key));
    co_return co_await work;
}

QCoro::Task<Result<void, QString>> LocalDataCache::clearUser(QString userId) const
{
    {
        // Ends the session before the deletion is queued, so writes still waiting for a worker are
        // refused even if they run first. The inner block releases the mutex before the wait; the
        // worker needs the same one, and it is not recursive. Locking may itself wait for a write
        // in progress.
        const QMutexLocker lock(&m_sessions->mutex);
        m_sessions->users[userId.trimmed()].ended = true;
    }
    // The deletion holds the lock a write holds, so a write checked before it is deleted by it.
    QFuture<Result<void, QString>> work = QtConcurrent::run(
        [sessions = m_sessions](QString root, QString folder) {
            // The mutex is reached through the captured shared pointer and not through this
            // object, so it stays valid for as long as the worker runs.
            const QMutexLocker lock(&sessions->mutex);
            return localDataCacheClearFolder(std::move(root), std::move(folder));
        },
        rootDirectory(), _userDirectory(userId));
    co_return co_await work;
}

} // namespace nolk
