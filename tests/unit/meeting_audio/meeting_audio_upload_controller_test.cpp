/*
 * Drives meeting audio imports through the upload controller against a fake gateway, object store
 * and cloud, from the file dialog over reservation and upload to registration. The fixture turns
 * the controller's callbacks into counters, and the tests wait on these or on a task's phase.
 * Stalling the store after a chosen part, or holding a registration at a gate, lets a network
 * loss, a cancel or a kill strike at a known moment. The stored tasks and multipart states are
 * read as well, because a restart continues from them. The last test kills an importer process and
 * lets a new controller finish its work.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/unit/meeting_audio/meeting_audio_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Kind = MeetingAudioUploadPickKind;
using UploadPhase = MeetingAudioUploadPhase;

// Owns one controller, online from the start, and counts what it reports: registrations, a full
// cloud and change signals.
class MeetingAudioUploadControllerTest : public MeetingAudioImportTest {
protected:
    void SetUp() override
    {
        MeetingAudioImportTest::SetUp();
        // Uses auth from the base fixture, so the base SetUp has to run first.
        controller = std::make_unique<MeetingAudioUploadController>(auth, std::make_shared<CloudStorageRepository>(),
                                                                    [this] { ++registered; });
        // Mind the order of the two strings: the callback gets the fingerprint first, while
        // isDuplicate() takes the path first.
        controller->isDuplicateFile = [this](const QString &fingerprint, const QString &path) {
            return MeetingRecordingUploadLock::isDuplicate(path, fingerprint, controller->tasks());
        };
        controller->onCloudFull = [this] { ++cloudFull; };
        // Connected before the network status is set, so changes from that call are counted too.
        QObject::connect(controller.get(), &MeetingAudioUploadController::changed, [this] { onChanged(); });
        controller->setNetworkStatus(NetworkConnectivityStatus::online);
    }
    void TearDown() override
    {
        // The controller works with the session and the gateway of the base fixture, so it goes
        // before they are torn down.
        controller.reset();
        MeetingAudioImportTest::TearDown();
    }

    // Samples the first task at each change signal. Tests that look at progressSeen therefore run
    // one import at a time.
    void onChanged()
    {
        ++notifications;
        const QList<MeetingAudioUploadTask> now = controller->tasks();
        if (now.isEmpty() || now.first().phase != UploadPhase::uploading || now.first().progress <= 0)
            return;
        progressSeen.push_back(now.first().progress);
        // Progress alone is never written: the stored copy still says where the last real change left it.
        const QList<MeetingAudioUploadTask> stored = MeetingAudioUploadTaskStore::load(auth->session()->userId);
        // Only progress stored under the uploading phase counts: a change of phase may write the
        // progress along with it.
        if (!stored.isEmpty() && stored.first().progress > 0 && stored.first().phase == UploadPhase::uploading)
            storedProgressWhileUploading = true;
    }

    // Runs one pick with a scripted dialog. A timeout comes back as cancelled too, told apart from
    // a real cancel by its message.
    MeetingAudioUploadPickResult pick(const QString &name, const QString &path)
    {
        pickWith(name, path);
        const auto result = test::waitFor(controller->pickAndStartUpload());
        return result.value_or(MeetingAudioUploadPickResult {Kind::cancelled, u"timed out"_s});
    }

    // Counts requests in the gateway's log, so refused reservations are included.
    int reservations() const { return int(requestsTo(FakeCloudStorage::kPreAllocatePath.toString()).size()); }

    std::unique_ptr<MeetingAudioUploadController> controller;
    int registered = 0;
    int cloudFull = 0;
    int notifications = 0;
    std::vector<double> progressSeen;
    bool storedProgressWhileUploading = false;
};

TEST_F(MeetingAudioUploadControllerTest, PickedFilesAreCheckedBeforeTheyBecomeTasks)
{
    // Parked, so that accepted files wait instead of uploading.
    controller->setNetworkStatus(NetworkConnectivityStatus::offline);
    const S s = S::current();
    // 524288000 is 500 * 1024 * 1024 and still accepted; one byte more fails with the limit in its
    // message. The names test the extension: Song.MP3 passes whatever its case, mp3 has no dot,
    // .mp3 has nothing before it, and talk.m4a. ends in an empty one. An empty file fails although
    // its extension fits.
    const struct {
        QString name;
        qint64 size;
        Kind kind;
        QString message;
    } cases[] = {
        {u"limit.wav"_s, 524288000, Kind::started, {}},
        {u"over.wav"_s, 524288001, Kind::failed, s.chatFileExceedsSizeLimit(u"over.wav"_s, 500)},
        {u"empty.mp3"_s, 0, Kind::failed, s.chatAttachmentFormatUnsupported()},
        {u"Song.MP3"_s, 10, Kind::started, {}},
        {u"mp3"_s, 10, Kind::failed, s.chatAttachmentFormatUnsupported()},
        {u".mp3"_s, 10, Kind::failed, s.chatAttachmentFormatUnsupported()},
        {u"talk.ogg"_s, 10, Kind::failed, s.chatAttachmentFormatUnsupported()},
        {u"talk.m4a."_s, 10, Kind::failed, s.chatAttachmentFormatUnsupported()},
    };
    for (const auto &c : cases) {
        // Sparse files, as only name and size matter here and two of them are about 500 MB.
        const MeetingAudioUploadPickResult result = pick(c.name, sparseFile(c.name, c.size));
        EXPECT_EQ(result.kind, c.kind) << c.name.toStdString();
        EXPECT_EQ(result.message, c.message) << c.name.toStdString();
    }
    const QList<MeetingAudioUploadTask> tasks = controller->tasks();
    // The two started cases, in the order they were picked: limit.wav, then Song.MP3.
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[1].fileName, u"Song.MP3"_s);
    EXPECT_EQ(tasks[1].phase, UploadPhase::waitingNetwork);
    EXPECT_TRUE(tasks[1].fingerprint.startsWith(u"Song.MP3:10:"_s));
    // Parked tasks are stored as well, so a restart would find them.
    EXPECT_EQ(MeetingAudioUploadTaskStore::load(auth->session()->userId).size(), 2);

    // The same file again is a duplicate and adds nothing; a closed dialog is a cancel.
    EXPECT_EQ(pick(u"Song.MP3"_s, tasks[1].filePath).kind, Kind::duplicate);
    DesktopFilePicker::setDialogForTesting(
        [](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> { co_return std::nullopt; });
    EXPECT_EQ(test::waitFor(controller->pickAndStartUpload())->kind, Kind::cancelled);
    EXPECT_EQ(controller->tasks().size(), 2);
}

TEST_F(MeetingAudioUploadControllerTest, AnImportUploadsRegistersAndDisappears)
{
    const QString path = writeFile(u"Quarterly review.m4a"_s, 11 * 1024 * 1024);
    ASSERT_EQ(pick(u"Quarterly review.m4a"_s, path).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 60s));
    // The finished task has to be gone from the list and from the store.
    EXPECT_TRUE(controller->tasks().isEmpty());
    EXPECT_TRUE(MeetingAudioUploadTaskStore::load(auth->session()->userId).isEmpty());
    ASSERT_EQ(cloud->groups().size(), 1);
    const FakeCloudGroup group = cloud->groups().first();
    EXPECT_EQ(group.mimeType, u"audio/x-m4a"_s);
    EXPECT_EQ(group.fileSize, 11 * 1024 * 1024);
    EXPECT_TRUE(group.complete);
    // The account counts in units of 1024 MiB, so 11 MiB add 11 / 1024, about 0.0107.
    EXPECT_DOUBLE_EQ(cloud->account(auth->session()->userId).usedGb, FakeCloudAccount {}.usedGb + 11.0 / 1024)
        << "the completed file counts against the quota";

    const QList<RecordedRequest> registrations = requestsTo(MeetingService::kRegisterFromOssPath.toString());
    ASSERT_EQ(registrations.size(), 1);
    const QJsonObject body = registrations.first().json().object();
    EXPECT_EQ(body.value(u"name"), u"Quarterly review.m4a"_s);
    EXPECT_EQ(body.value(u"groupId"), group.groupId);
    // Guards the next check, which two empty strings would also pass.
    EXPECT_FALSE(group.storageUrl.isEmpty());
    EXPECT_EQ(body.value(u"ossUrlOrObjectKey").toString(), group.storageUrl);
    // One completed multipart upload: the file was large enough to be sent in parts.
    EXPECT_EQ(store->completeCount(), 1);
    EXPECT_EQ(meetings->items().first().toObject().value(u"title"), u"Quarterly review.m4a"_s);

    // Progress notified on whole percents only, rising, and never written on its own.
    ASSERT_FALSE(progressSeen.empty());
    // Compares rounded percents: 0.301 and 0.304 both give 30, so two notifications within one
    // percent would fail here.
    for (size_t i = 1; i < progressSeen.size(); ++i)
        EXPECT_LT(std::lround(progressSeen[i - 1] * 100), std::lround(progressSeen[i] * 100));
    EXPECT_FALSE(storedProgressWhileUploading);
}

TEST_F(MeetingAudioUploadControllerTest, OfflineParksAndOnlineResumesWithoutResendingParts)
{
    // Three full parts and a rest of 100 bytes make parts 1 to 4.
    const QString path = writeFile(u"long.wav"_s, 3 * kOssMultipartPartSize + 100);
    // Parts 1 and 2 get through and the next one hangs, so the network is lost with a part on its
    // way.
    store->stallAfterPart(2);
    ASSERT_EQ(pick(u"long.wav"_s, path).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return gateway.stalledRequestCount() >= 1; }, 60s));
    // Kept to show that parking does not set the progress back.
    const double progress = controller->tasks().first().progress;
    EXPECT_GT(progress, 0.0);

    controller->setNetworkStatus(NetworkConnectivityStatus::offline);
    ASSERT_EQ(controller->tasks().size(), 1);
    EXPECT_EQ(controller->tasks().first().phase, UploadPhase::waitingNetwork);
    EXPECT_EQ(controller->tasks().first().progress, progress);
    // Read without a wait: the parked phase must be in the store once setNetworkStatus() has
    // returned.
    EXPECT_EQ(MeetingAudioUploadTaskStore::load(auth->session()->userId).first().phase, UploadPhase::waitingNetwork);

    // The stall is lifted before the network comes back, or the resumed upload would hang again; 0
    // turns it off.
    gateway.setSlowRead(false);
    store->stallAfterPart(0);
    controller->setNetworkStatus(NetworkConnectivityStatus::online);
    EXPECT_EQ(controller->tasks().first().phase, UploadPhase::uploading);
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 60s));
    QList<int> parts;
    for (const FakeStoredPart &part : store->acceptedParts())
        parts.append(part.n);
    // Each number appears once: 1 and 2 from before the break, 3 and 4 from after it. A part sent
    // again would be in the list twice.
    EXPECT_EQ(parts, (QList<int> {1, 2, 3, 4}));
    // A second initiate would mean a new upload instead of the old one continued.
    EXPECT_EQ(store->initiateCount(), 1);
    EXPECT_EQ(requestsTo(MeetingService::kRegisterFromOssPath.toString()).size(), 1);
}

TEST_F(MeetingAudioUploadControllerTest, TheCancelConfirmationPausesAndKeepsOrRemovesTheTask)
{
    // Two full parts and a rest of 10 bytes, so a stall after part 1 leaves parts to send after
    // the pause.
    const QString path = writeFile(u"a.mp3"_s, 2 * kOssMultipartPartSize + 10);
    store->stallAfterPart(1);
    ASSERT_EQ(pick(u"a.mp3"_s, path).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return gateway.stalledRequestCount() >= 1; }, 60s));
    const QString id = controller->tasks().first().id;

    // Keep uploading: the task runs again and continues from its parts.
    controller->pauseForCancellation(id);
    // Lifted while the task is paused, so that the resumed upload runs through.
    gateway.setSlowRead(false);
    store->stallAfterPart(0);
    controller->resumeAfterCancellation(id);
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 60s));
    EXPECT_EQ(store->initiateCount(), 1);

    // Confirmed: the task, its lock and its resume state go.
    const QString other = writeFile(u"b.mp3"_s, 2 * kOssMultipartPartSize + 10);
    store->stallAfterPart(1);
    ASSERT_EQ(pick(u"b.mp3"_s, other).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return gateway.stalledRequestCount() >= 1; }, 60s));
    const QString second = controller->tasks().first().id;
    // Waits until the resume state is really stored. Without this, the later check that cancel()
    // removes it could pass because it had not been written yet.
    ASSERT_TRUE(waitUntil([&] {
        test::waitFor(PreferencesStore::instance().reload());
        return UploadMultipartStateStore::load(MeetingAudioUploadController::stableUploadKey(second)).has_value();
    }));
    controller->pauseForCancellation(second);
    ASSERT_TRUE(test::waitFor(controller->cancel(second)));
    EXPECT_TRUE(controller->tasks().isEmpty());
    EXPECT_FALSE(UploadMultipartStateStore::load(MeetingAudioUploadController::stableUploadKey(second)));
    // The fingerprint belongs to no file and the task list is empty, so only a lock still held on
    // the path could make this true.
    EXPECT_FALSE(MeetingRecordingUploadLock::isDuplicate(other, u"-"_s, {}));
    // The one registration is that of a.mp3; the cancelled import adds none.
    EXPECT_EQ(registered, 1);
    gateway.setSlowRead(false);
}

TEST_F(MeetingAudioUploadControllerTest, RefusedRegistrationsStayAsFailedTasksAndRetryStartsAfresh)
{
    const S s = S::current();
    const struct {
        QString resMessage;
        QString shown;
    } cases[] = {
        {u"Quota exceeded"_s, u"Quota exceeded"_s},
        // A refusal without words is still a refusal: never removed as if it succeeded.
        {u""_s, s.meetingRegisterFailed()},
    };
    for (const auto &c : cases) {
        // Replaces the registration route with a refusal, while reservation and upload still work.
        gateway.routeEnvelope("POST", MeetingService::kRegisterFromOssPath.toString(), QJsonValue(), u"500"_s,
                              c.resMessage);
        // The count grows with each import, so the names differ: refused-0.wav, then
        // refused-1.wav. As writeFile() puts the name into the content, the cloud does not take
        // the second for a copy of the first.
        const QString name = u"refused-"_s + QString::number(reservations()) + u".wav"_s;
        ASSERT_EQ(pick(name, writeFile(name, 1000)).kind, Kind::started);
        ASSERT_TRUE(waitUntil([&] {
            // The failed task of the round before stays in the list, so this round's task is the
            // last one.
            const QList<MeetingAudioUploadTask> t = controller->tasks();
            return !t.isEmpty() && t.last().phase == UploadPhase::failed;
        }));
        EXPECT_EQ(controller->tasks().last().errorMessage, c.shown);
        EXPECT_EQ(registered, 0);
    }
    // Both counts are taken before the retry, to tell its requests from those of the two failed
    // imports.
    const int allocations = reservations();
    const int puts = store->singlePutCount();
    // Installing the fake again brings back a registration that succeeds.
    meetings = FakeMeetingService::install(gateway);
    ASSERT_TRUE(test::waitFor(controller->retry(controller->tasks().first().id), 30s));
    // Starting afresh includes a new reservation, hence one more than before.
    EXPECT_EQ(reservations(), allocations + 1);
    EXPECT_EQ(store->singlePutCount(), puts) << "the cloud holds the file already: it is not uploaded again";
    EXPECT_EQ(registered, 1);
    // Of the two failed tasks the retried one is gone and the other remains.
    EXPECT_EQ(controller->tasks().size(), 1);
}

// Each registration is held at its own gate until the test releases it, and counted.
TEST_F(MeetingAudioUploadControllerTest, ASuccessfulRegistrationIsNeverRepeated)
{
    // What can happen while the server holds the registration; release lets its answer go out.
    enum class Step { pause, resume, offline, online, cancel, release };
    // Each case has one release, placed before, between or after the other steps. In "cancelled
    // while registering" the cancel ends while the answer is still open; the answer then succeeds,
    // so the meeting exists and the user must be told.
    const struct {
        const char *name;
        std::vector<Step> steps; // while the registration is on its way; then anything not yet released is
        bool toldItExists;
    } cases[] = {
        {"kept uploading", {Step::pause, Step::resume, Step::release}, false},
        {"network back before the answer", {Step::offline, Step::online, Step::release}, false},
        {"answer while offline", {Step::offline, Step::release, Step::online}, false},
        {"cancelled while registering", {Step::pause, Step::cancel, Step::release}, true},
        {"registered while the cancel was asked", {Step::pause, Step::release, Step::cancel}, true},
    };
    int registrations = 0;
    QString gate;
    // Reads gate through a reference when a request arrives, so each case has to set its gate
    // before the pick.
    gateway.route("POST", MeetingService::kRegisterFromOssPath.toString(), [&](const RecordedRequest &) {
        // Counted on arrival, before the hold, so a repeated request shows even if it is not
        // answered.
        ++registrations;
        FakeResponse held;
        held.headers = {{"Content-Type", "application/json"}};
        held.streamed = true;
        held.steps
            = {StreamStep::hold(gate), StreamStep::write(QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}}).toJson()),
               StreamStep::end()};
        return held;
    });
    QStringList toldExisting;
    controller->onCancelledMeetingExists = [&toldExisting](const QString &name) { toldExisting.append(name); };
    int index = 0;
    for (const auto &c : cases) {
        registrations = 0;
        registered = 0;
        toldExisting.clear();
        // A new gate name per case, so a gate released earlier cannot let this registration
        // through.
        gate = u"register-"_s + QString::number(++index);
        const QString name = u"once-"_s + QString::number(index) + u".wav"_s;
        ASSERT_EQ(pick(name, writeFile(name, 1000)).kind, Kind::started) << c.name;
        // From here on the server has the request and the controller has no answer, which is the
        // moment the steps are about.
        ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(gate) == 1; })) << c.name;
        const QString id = controller->tasks().first().id;
        bool released = false;
        for (const Step step : c.steps) {
            switch (step) {
            case Step::pause: controller->pauseForCancellation(id); break;
            case Step::resume: controller->resumeAfterCancellation(id); break;
            case Step::offline: controller->setNetworkStatus(NetworkConnectivityStatus::offline); break;
            case Step::online: controller->setNetworkStatus(NetworkConnectivityStatus::online); break;
            case Step::cancel: ASSERT_TRUE(test::waitFor(controller->cancel(id))) << c.name; break;
            case Step::release:
                gateway.release(gate);
                released = true;
                // Expected after a cancel as well, since the registration has succeeded on the
                // server.
                ASSERT_TRUE(waitUntil([&] { return registered == 1; })) << c.name << ": the owner is told";
                break;
            }
            // Lets what a step started run to its next wait.
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
        }
        ASSERT_TRUE(released);
        // Neither a resume nor a return of the network may send a second request while the first
        // is open or once it has succeeded.
        EXPECT_EQ(registrations, 1) << c.name;
        EXPECT_EQ(registered, 1) << c.name;
        EXPECT_TRUE(controller->tasks().isEmpty()) << c.name;
        EXPECT_TRUE(MeetingAudioUploadTaskStore::load(auth->session()->userId).isEmpty()) << c.name;
        // The callback gets the file name, and only in the cases where a cancel met a successful
        // registration.
        EXPECT_EQ(toldExisting, c.toldItExists ? QStringList {name} : QStringList {}) << c.name;
    }
}

TEST_F(MeetingAudioUploadControllerTest, CloudAnswersDecideWhetherTheImportGoesOn)
{
    const S s = S::current();
    const QString user = auth->session()->userId;
    const QString reserve = FakeCloudStorage::kPreAllocatePath.toString();
    // arrange sets the cloud's answers, failure is the text the task must show, or nullopt if the
    // import must succeed, and cloudFull is the number of callbacks expected.
    const struct {
        const char *name;
        std::function<void()> arrange;
        std::optional<QString> failure;
        int cloudFull;
    } cases[] = {
        {"a full cloud", [&] { cloud->setAccount(user, FakeCloudAccount {.totalGb = 2, .usedGb = 2}); },
         s.settingsCloudFullTitle(), 1},
        {"no room for this file", [&] { cloud->setAccount(user, FakeCloudAccount {.totalGb = 2, .usedGb = 2 - 1e-9}); },
         s.settingsCloudFullTitle(), 1},
        {"a copy of a stored file",
         [&] { gateway.routeEnvelope("POST", reserve, QJsonValue(), u"ILLEGAL_ARGUMENT"_s); },
         s.meetingStatusUploadFailed(), 0},
        {"a reservation without its file",
         [&] {
             // Names a group but no file, so the upload has nothing to go on with.
             gateway.routeEnvelope("POST", reserve, QJsonObject {{u"groupId"_s, u"g"_s}});
         },
         s.meetingStatusUploadFailed(), 0},
        // Unknown capacity does not stop it; a file the cloud already has is not uploaded again.
        {"unknown capacity, the file held already",
         [&] {
             gateway.route("GET", FakeCloudStorage::kCapacityPath.toString(), FakeResponse::error(500));
             const QJsonObject held {{u"fileId"_s, u"f"_s}, {u"storageUrl"_s, u"https://cloud/known.wav"_s}};
             // The entry marked as existing brings its own storageUrl, which the registration must
             // then carry.
             gateway.routeEnvelope(
                 "POST", reserve,
                 QJsonObject {{u"groupId"_s, u"g"_s}, {u"exist"_s, true}, {u"files"_s, QJsonArray {held}}}, u"0"_s);
         },
         std::nullopt, 0},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A fresh fake for each case, so that accounts and routes set by the case before do not
        // carry over.
        cloud = FakeCloudStorage::install(gateway);
        c.arrange();
        cloudFull = 0;
        registered = 0;
        const QString name = u"cloud-"_s + QString::number(++index) + u".wav"_s;
        const QString path = writeFile(name, 1000);
        ASSERT_EQ(pick(name, path).kind, Kind::started) << c.name;
        if (c.failure) {
            // Failed tasks of earlier cases stay in the list, so the last one belongs to this
            // case.
            ASSERT_TRUE(waitUntil([&] { return controller->tasks().last().phase == UploadPhase::failed; })) << c.name;
            EXPECT_EQ(controller->tasks().last().errorMessage, *c.failure) << c.name;
            EXPECT_FALSE(MeetingRecordingUploadLock::isDuplicate(path, u"-"_s, {})) << c.name << ": lock released";
        } else {
            ASSERT_TRUE(waitUntil([&] { return registered == 1; })) << c.name;
            EXPECT_EQ(requestsTo(MeetingService::kRegisterFromOssPath.toString())
                          .last()
                          .json()
                          .object()
                          .value(u"ossUrlOrObjectKey"),
                      u"https://cloud/known.wav"_s);
            // The store is shared by the cases, so 0 also says that none of the failed imports
            // before sent a file this way.
            EXPECT_EQ(store->singlePutCount(), 0) << c.name;
            EXPECT_TRUE(requestsTo(FakeCloudStorage::kCompletePath.toString()).isEmpty()) << c.name;
        }
        EXPECT_EQ(cloudFull, c.cloudFull) << c.name;
    }
    // The first case makes no reservation and the other four make one each. In the second, 1e-9 GB
    // is about one byte: not yet a full cloud, so it is the reservation for 1000 bytes that is
    // refused.
    EXPECT_EQ(reservations(), 4) << "a full cloud stops the import before its reservation";
}

TEST_F(MeetingAudioUploadControllerTest, ARestartRestoresTheStoredTasks)
{
    const QString present = writeFile(u"present.m4a"_s, 1000);
    const QDateTime created = QDateTime::currentDateTimeUtc();
    // One task whose file is missing, one that had failed, and one with its upload and cloud
    // completion done. The last has its address and group saved, so only the registration is left.
    const QList<MeetingAudioUploadTask> stored {
        {.id = u"gone"_s,
         .fileName = u"gone.m4a"_s,
         .filePath = present + u".deleted"_s,
         .createdAt = created,
         .fingerprint = u"g"_s},
        {.id = u"failed"_s,
         .fileName = u"f.m4a"_s,
         .filePath = present,
         .createdAt = created,
         .fingerprint = u"f"_s,
         .phase = UploadPhase::failed,
         .errorMessage = u"Upload failed"_s},
        {.id = u"uploaded"_s,
         .fileName = u"present.m4a"_s,
         .filePath = present,
         .createdAt = created,
         .fingerprint = u"p"_s,
         .progress = 1,
         .phase = UploadPhase::waitingNetwork,
         .ossRef = u"https://o/present.m4a"_s,
         .groupId = u"g-9"_s,
         .cloudCompleteDone = true},
    };
    // Saved before the controller restores, under the user id it reads for.
    ASSERT_TRUE(test::waitFor(MeetingAudioUploadTaskStore::save(auth->session()->userId, stored)));
    ASSERT_TRUE(test::waitFor(controller->restoreAndResumePending()));
    // Only the uploaded task can get here: the controller is online since SetUp, so the task
    // leaves waitingNetwork by itself.
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }));
    const QList<MeetingAudioUploadTask> tasks = controller->tasks();
    // The registered task is gone and the other two keep their stored order.
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].id, u"gone"_s);
    // Stored without a phase of its own; the missing file makes it fail at the restore.
    EXPECT_EQ(tasks[0].phase, UploadPhase::failed);
    EXPECT_EQ(tasks[0].errorMessage, S::current().meetingStatusUploadFailed());
    EXPECT_EQ(tasks[1].id, u"failed"_s);
    // No reservation and no upload: the failed task is not retried by itself, and the uploaded one
    // goes straight to registration.
    EXPECT_EQ(reservations(), 0);
    EXPECT_EQ(store->singlePutCount() + store->initiateCount(), 0);
    const QJsonObject body = requestsTo(MeetingService::kRegisterFromOssPath.toString()).first().json().object();
    EXPECT_EQ(body.value(u"ossUrlOrObjectKey"), u"https://o/present.m4a"_s);
    EXPECT_EQ(body.value(u"groupId"), u"g-9"_s);
    // Once per controller.
    ASSERT_TRUE(test::waitFor(controller->restoreAndResumePending()));
    EXPECT_EQ(controller->tasks().size(), 2);
}

} // namespace
} // namespace nolk::test

namespace nolk::test {
namespace {

// The importer is a process of its own, killed with SIGKILL while a part is on
// its way; the next start restores the task and goes on from the saved parts.
TEST_F(MeetingAudioImportTest, AnImportKilledMidPartResumesAtTheNextStartAndRegistersOnce)
{
    // Ten parts hold the 50 MiB and the eleventh the 4321 bytes. The fixture is the plain import
    // one, so it brings no upload controller that could touch the tasks while the child runs.
    const qint64 size = 50 * 1024 * 1024 + 4321; // 11 parts, the last one short
    const QString path = writeFile(u"board meeting.m4a"_s, size);
    store->stallAfterPart(3);
    QProcess child;
    // Looked up beside the test program, so it has to be built into the same folder.
    child.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_meeting_audio_importer"_s);
    child.setArguments({gateway.baseUrl().toString(), path});
    // Puts the error output into readAll() as well, for the message of the failed wait below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. The kernel kills the importer when the thread that
    // started it ends, so a crashed test leaves no process behind.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    const QString userId = auth->session()->userId;
    // Looks at what the child has stored. reload() comes first, because the child writes from
    // another process. The result is -1 while there is no task or no multipart state, which keeps
    // that apart from a state with 0 parts.
    const auto savedParts = [&userId]() -> qsizetype {
        test::waitFor(PreferencesStore::instance().reload());
        const QList<MeetingAudioUploadTask> tasks = MeetingAudioUploadTaskStore::load(userId);
        if (tasks.isEmpty())
            return -1;
        const std::optional<OssMultipartPersistedState> state
            = UploadMultipartStateStore::load(MeetingAudioUploadController::stableUploadKey(tasks.first().id));
        return state ? state->parts.size() : -1;
    };
    // Both conditions are needed: the stalled request shows that part 4 is on its way, and the 3
    // saved parts that the child's progress is stored. A kill before that would leave less to
    // resume from.
    const bool stalled
        = waitUntil([&] { return gateway.stalledRequestCount() >= 1 && savedParts() == 3; }, std::chrono::seconds(60));
    ASSERT_TRUE(stalled) << "importer output: " << child.readAll().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    // CrashExit means that the signal ended the importer, not a normal return.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The stall would stop the new controller too, so it is lifted before the restore.
    gateway.setSlowRead(false);
    store->stallAfterPart(0);
    // Taken after the child has ended, so the parts behind this index come from the new
    // controller.
    const qsizetype partsBefore = store->acceptedParts().size();
    EXPECT_EQ(partsBefore, 3);

    // Declared before the controller, whose callback keeps a reference to it.
    int registered = 0;
    MeetingAudioUploadController controller(auth, {}, [&registered] { ++registered; });
    controller.setNetworkStatus(NetworkConnectivityStatus::online);
    ASSERT_TRUE(test::waitFor(controller.restoreAndResumePending()));
    ASSERT_EQ(controller.tasks().size(), 1);
    EXPECT_EQ(controller.tasks().first().fileName, u"board meeting.m4a"_s);
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, std::chrono::seconds(120)));
    QList<int> resumed;
    for (const FakeStoredPart &part : store->acceptedParts().mid(partsBefore))
        resumed.append(part.n);
    // Part 4, cut off by the kill, is sent again, while 1 to 3 are not.
    EXPECT_EQ(resumed, (QList<int> {4, 5, 6, 7, 8, 9, 10, 11}));
    // One initiate for both processes: the new controller continued the upload the child had
    // begun.
    EXPECT_EQ(store->initiateCount(), 1);
    EXPECT_EQ(store->completeCount(), 1);
    EXPECT_EQ(requestsTo(MeetingService::kRegisterFromOssPath.toString()).size(), 1);
    EXPECT_TRUE(MeetingAudioUploadTaskStore::load(userId).isEmpty());
}

} // namespace
} // namespace nolk::test
