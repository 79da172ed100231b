/*
 * Passes one-shot messages between program instances as files in a shared folder. A write finds
 * the folder and replaces the whole file on a worker thread; a take finds the same folder, renames
 * the file to a name of its own, reads it if its content matters, and deletes it. The bridge
 * methods at the end pick the file names and log texts, while the rules for writing and taking
 * live in the helpers above them. The folder's path is asked from the host and, once known, shared
 * by the callers through one cached value. A second write before a take replaces the first
 * message, as there is no queue.
 */
#include "app/services/meeting/window/meeting_app_group_files.h"

#include "app/services/meeting/window/meeting_multi_process_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_app_group_files_internal {

constexpr QStringView kExitFileBridgeTag = u"MeetingExitFileBridge";
constexpr QStringView kRequestFileBridgeTag = u"MeetingRequestStopFileBridge";
constexpr QStringView kAppGroupUnavailable = u"app group path unavailable";

// Empty means not known yet: only a successful answer is stored, so after a failed lookup the next
// caller asks the host again.
std::optional<QString> &cachedMeetingAppGroupFolder()
{
    static std::optional<QString> folder;
    return folder;
}

// Whole seconds, the rest cut off: a clock at 5999 ms gives 5.
qint64 meetingFileSecondsNow()
{
    return Clock::current().nowMs() / 1000;
}

// Written whole through a temporary file and a rename, so that a poll in the
// other process never reads half a file.
QCoro::Task<Result<void, QString>> writeMeetingAppGroupFile(QString name, QByteArray bytes)
{
    const std::optional<QString> folder = co_await meetingAppGroupFolder();
    if (!folder)
        co_return Result<void, QString>::failure(kAppGroupUnavailable.toString());
    const QString path = *folder + u'/' + name;
    // The disk work runs on a worker thread with its own copies of path and bytes. An empty string
    // from it means success.
    QFuture<QString> writing = QtConcurrent::run([path, bytes] { return replaceFileAtomically(path, bytes); });
    const QString failure = co_await std::move(writing);
    if (!failure.isEmpty())
        co_return Result<void, QString>::failure(name + u": "_s + failure);
    co_return {};
}

// An absent file is the normal result of a poll and is not logged; a failed take gives the caller
// the same empty answer but leaves a warning.
enum class MeetingFileTake { absent, taken, failed };

// The bytes are set only for a taken file whose content was asked for, the failure text only for a
// failed take.
struct MeetingFileTaken {
    MeetingFileTake outcome = MeetingFileTake::absent;
    QByteArray bytes;
    QString failure;
};

// Renames the file aside before reading it: of two overlapping polls (or a
// poll and the host's end-of-process report) only one gets it.
MeetingFileTaken takeMeetingAppGroupFile(const QString &path, bool readContent)
{
    if (!QFile::exists(path))
        return {};
    // Same folder, new name: the process id keeps two processes apart, the random number two takes
    // within one process. Process 412 drawing 255 renames meeting_exit.json to
    // meeting_exit.json.taken-412-ff.
    const QString claimed = path + u".taken-"_s + QString::number(QCoreApplication::applicationPid()) + u'-'
        + QString::number(QRandomGenerator::global()->generate(), 16);
    if (!QFile::rename(path, claimed)) {
        // The file vanished between the check and the rename, so another taker won; that is no
        // failure.
        if (!QFile::exists(path))
            return {};
        // A file that is there but cannot be renamed is given up unread. Left in place, it would
        // bring the same failure at the next poll.
        QFile::remove(path);
        return {MeetingFileTake::failed, {}, u"cannot take "_s + path};
    }
    MeetingFileTaken taken {MeetingFileTake::taken, {}, {}};
    if (readContent) {
        QFile file(claimed);
        if (file.open(QIODevice::ReadOnly))
            taken.bytes = file.readAll();
        else
            taken = {MeetingFileTake::failed, {}, file.errorString()};
    }
    // Also reached after a failed read: no later take looks for the claimed name, so the file
    // would stay behind.
    QFile::remove(claimed);
    return taken;
}

// By the time the bytes are parsed the file is already deleted, so a malformed message is logged
// once and not tried again. The result is also none without a folder or a file.
QCoro::Task<std::optional<QVariantMap>> consumeMeetingJsonFile(QString name, QString failureText)
{
    const std::optional<QString> folder = co_await meetingAppGroupFolder();
    if (!folder)
        co_return std::nullopt;
    const QString path = *folder + u'/' + name;
    QFuture<MeetingFileTaken> taking = QtConcurrent::run([path] { return takeMeetingAppGroupFile(path, true); });
    const MeetingFileTaken taken = co_await std::move(taking);
    if (taken.outcome == MeetingFileTake::absent)
        co_return std::nullopt;
    if (taken.outcome == MeetingFileTake::failed) {
        Log::warning(kExitFileBridgeTag, failureText + taken.failure);
        co_return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(taken.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        Log::warning(kExitFileBridgeTag, failureText + error.errorString());
        co_return std::nullopt;
    }
    // Valid JSON of another kind, such as [1], passes the parser and ends here without a warning.
    if (!document.isObject())
        co_return std::nullopt;
    co_return document.object().toVariantMap();
}

// The content is not read, so the timestamp plays no part: a request that has waited long counts
// like a new one, and two written before a take yield a single true.
QCoro::Task<bool> consumeMeetingRequestFile(QString name)
{
    const std::optional<QString> folder = co_await meetingAppGroupFolder();
    if (!folder)
        co_return false;
    const QString path = *folder + u'/' + name;
    QFuture<MeetingFileTaken> taking = QtConcurrent::run([path] { return takeMeetingAppGroupFile(path, false); });
    const MeetingFileTaken taken = co_await std::move(taking);
    if (taken.outcome == MeetingFileTake::failed) {
        Log::warning(kRequestFileBridgeTag, u"consumeRequest failed: "_s + taken.failure);
        co_return false;
    }
    if (taken.outcome == MeetingFileTake::absent)
        co_return false;
    Log::info(kRequestFileBridgeTag, u"consumeRequest"_s);
    co_return true;
}

QCoro::Task<Result<void, QString>> writeMeetingRequestFile(QString name)
{
    // With the clock at 5999 ms the file holds {"timestamp":5}.
    QByteArray bytes
        = QJsonDocument(QJsonObject {{u"timestamp"_s, meetingFileSecondsNow()}}).toJson(QJsonDocument::Compact);
    const Result<void, QString> written = co_await writeMeetingAppGroupFile(std::move(name), std::move(bytes));
    if (written)
        Log::info(kRequestFileBridgeTag, u"writeRequest"_s);
    co_return written;
}

} // namespace meeting_app_group_files_internal

// Callers that overlap before the first answer may each ask the host; every successful answer is
// stored, and later calls return without asking.
QCoro::Task<std::optional<QString>> meetingAppGroupFolder()
{
    if (const std::optional<QString> known = cachedMeetingAppGroupFolder())
        co_return *known;
    const std::optional<QString> asked = co_await MeetingMultiProcessChannel::getAppGroupPath();
    if (asked) {
        cachedMeetingAppGroupFolder() = asked;
        static bool resetPending = false;
        TestHooks::onResetOnce(resetPending, [] { cachedMeetingAppGroupFolder().reset(); });
    }
    co_return asked;
}

// The text is built by hand because QJsonObject would sort the keys. Only integers and fixed words
// go in, so nothing needs escaping. A needSave of 1 with only the paywall flag, at second 5, gives
// {"needSave":1,"timestamp":5,"openPaywall":true}.
QCoro::Task<Result<void, QString>> MeetingExitFileBridge::writeExit(int needSave, bool openPaywall,
                                                                    bool openRecordingPack)
{
    // Keys in this order; the flags only when set.
    QByteArray bytes = "{\"needSave\":" + QByteArray::number(needSave)
        + ",\"timestamp\":" + QByteArray::number(meetingFileSecondsNow());
    if (openPaywall)
        bytes += ",\"openPaywall\":true";
    if (openRecordingPack)
        bytes += ",\"openRecordingPack\":true";
    bytes += '}';
    QString name = kExitFileName.toString();
    const Result<void, QString> written = co_await writeMeetingAppGroupFile(std::move(name), std::move(bytes));
    if (written)
        Log::info(kExitFileBridgeTag,
                  u"writeExit needSave="_s + QString::number(needSave) + u" openPaywall="_s
                      + (openPaywall ? u"true"_s : u"false"_s) + u" openRecordingPack="_s
                      + (openRecordingPack ? u"true"_s : u"false"_s));
    co_return written;
}

QCoro::Task<std::optional<QVariantMap>> MeetingExitFileBridge::consumeExit()
{
    // The helper's task is returned as it is. Its parameters are taken by value and so live in the
    // helper's own coroutine frame, not in this call.
    return consumeMeetingJsonFile(kExitFileName.toString(), u"consumeExit failed: "_s);
}

QCoro::Task<std::optional<QVariantMap>> MeetingExitFileBridge::consumeSaved()
{
    return consumeMeetingJsonFile(kSavedFileName.toString(), u"consumeSaved failed: "_s);
}

QCoro::Task<Result<void, QString>> MeetingRequestStopFileBridge::writeRequest()
{
    return writeMeetingRequestFile(kStopFileName.toString());
}

QCoro::Task<Result<void, QString>> MeetingRequestStopFileBridge::writeSaveRequest()
{
    return writeMeetingRequestFile(kSaveFileName.toString());
}

QCoro::Task<bool> MeetingRequestStopFileBridge::consumeRequest()
{
    return consumeMeetingRequestFile(kStopFileName.toString());
}

// Stop and save lie in separate files, so taking one request leaves the other waiting.
QCoro::Task<bool> MeetingRequestStopFileBridge::consumeSaveRequest()
{
    return consumeMeetingRequestFile(kSaveFileName.toString());
}

} // namespace nolk
