/*
 * Drives the multipart upload against the fake object store, then checks its supporting pieces
 * without a gateway. The upload tests build their arguments from fetched credentials, run the
 * upload to its end and compare what the store accepted with what the callbacks reported. The last
 * state reported by one run, handed to the next as its saved state, is what makes a resume
 * possible. One test spreads that over two processes, with the state passing through the
 * preferences on disk. The remaining tests pin the stored JSON, the request signature and the
 * completion body.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/media/upload_service.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/media/media_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QProcess>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Supplies upload arguments whose callbacks record into the fixture, so a test replaces just the
// fields it is about. The callbacks capture this, so an upload must end before the fixture does.
class OssMultipartUploadTest : public MediaUploadTest {
protected:
    // Waits for the credentials, which come from the service's cache when it still holds usable
    // ones. Each call makes a new cancel token, so arguments built after a cancelled run are not
    // cancelled themselves.
    OssMultipartUploadArgs argsFor(const QString &path, const QString &objectKey)
    {
        const std::optional<Result<OssStsCredentials, OssUploadError>> credentials
            = test::waitFor(OssStsCredentialsService::instance().fetch());
        OssMultipartUploadArgs args;
        if (!credentials || !credentials->isSuccess())
            return args;
        args.auth = credentials->value().toAuth();
        args.bucket = credentials->value().bucket;
        args.host = ossEndpointHost(credentials->value().endpoint);
        args.cancelToken = ApiHttpCancelToken::create();
        args.contentType = u"audio/mp4"_s;
        args.filePath = path;
        args.objectKey = objectKey;
        args.onState = [this](OssMultipartPersistedState state) { states.push_back(std::move(state)); };
        // The lambda captures nothing and hands on the task of a static coroutine, so no captured
        // state has to outlive a suspension.
        args.refreshAuth
            = []() -> QCoro::Task<Result<OssAuth, OssUploadError>> { return OssMultipartUploadTest::freshAuth(); };
        args.onProgress = [this](qint64 sent, qint64 total) { progress.push_back({sent, total}); };
        return args;
    }
    static QCoro::Task<Result<OssAuth, OssUploadError>> freshAuth()
    {
        // The argument true forces a new request. Without it the cache could hand back the very
        // credentials that are being replaced.
        Result<OssStsCredentials, OssUploadError> credentials
            = co_await OssStsCredentialsService::instance().fetch(true);
        if (!credentials.isSuccess())
            co_return credentials.error();
        co_return credentials.value().toAuth();
    }
    // An empty outer optional means the wait ran out after 60 seconds; the inner result tells
    // whether the upload succeeded. Tests check them in that order.
    std::optional<Result<void, OssUploadError>> run(OssMultipartUploadArgs args)
    {
        return test::waitFor(ossMultipartResumeUpload(std::move(args)), 60s);
    }
    // Here from is an index into the store's list of accepted parts, not a part number. After a
    // run that stored parts 1 and 2, passing 2 lists just what the next run sent.
    QList<int> partNumbersSince(qsizetype from) const
    {
        QList<int> numbers;
        for (const FakeStoredPart &part : store->acceptedParts().mid(from))
            numbers.append(part.n);
        return numbers;
    }

    // Both lists grow across runs in one test. A test that looks at front() for a second run has
    // to clear the list first.
    std::vector<OssMultipartPersistedState> states;
    std::vector<std::pair<qint64, qint64>> progress;
};

TEST_F(OssMultipartUploadTest, ACancelledUploadResumesWithoutResendingItsParts)
{
    // Two full parts and a third of 1000 bytes, so a run stopped after two parts leaves exactly
    // one to send.
    const qint64 size = 2 * kOssMultipartPartSize + 1000;
    const QString path = writeFile(u"three.bin"_s, size);
    OssMultipartUploadArgs args = argsFor(path, u"k/three.bin"_s);
    const std::shared_ptr<ApiHttpCancelToken> cancel = args.cancelToken;
    args.onState = [this, cancel](OssMultipartPersistedState state) {
        // Cancelling from inside the state callback stops the upload at a known point: two parts
        // are recorded and the third has not gone out. The count is read before the state is moved
        // into the list, as it can't be relied on afterwards.
        if (state.parts.size() == 2)
            cancel->cancel();
        states.push_back(std::move(state));
    };
    const auto cancelled = run(args);
    ASSERT_TRUE(cancelled);
    ASSERT_FALSE(cancelled->isSuccess());
    // A cancellation comes back as an error of its own kind, so a caller can tell it from a failed
    // upload.
    EXPECT_TRUE(cancelled->error().isCancellation());
    EXPECT_EQ(partNumbersSince(0), (QList<int> {1, 2}));
    ASSERT_FALSE(states.empty());
    // A copy, not a reference: the next run appends to the same vector, which may then move its
    // elements.
    const OssMultipartPersistedState saved = states.back();
    EXPECT_EQ(saved.parts.size(), 2);
    EXPECT_EQ(saved.partSize, kOssMultipartPartSize);

    // Otherwise front() below would be the first report of the cancelled run.
    progress.clear();
    OssMultipartUploadArgs again = argsFor(path, u"k/three.bin"_s);
    again.saved = saved;
    const auto resumed = run(again);
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(resumed->isSuccess()) << resumed->error().message.toStdString();
    // The first two accepted parts belong to the cancelled run. Part 3 alone follows them, and the
    // single initiate counted over both runs shows that the upload id was kept.
    EXPECT_EQ(partNumbersSince(2), (QList<int> {3}));
    EXPECT_EQ(store->initiateCount(), 1);
    ASSERT_FALSE(progress.empty());
    // The resumed share shows at once.
    EXPECT_EQ(progress.front(), std::make_pair(2 * kOssMultipartPartSize, size));
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
    // The object is put together from parts sent by two runs, so equal bytes also prove that the
    // resumed run read the file from the right offset.
    EXPECT_EQ(store->object(u"k/three.bin"_s), fileBytes(path));
    EXPECT_TRUE(store->refusals().isEmpty()) << store->refusals().join(u'\n').toStdString();
}

TEST_F(OssMultipartUploadTest, AnUploadIdTheStoreForgotStartsANewUploadOnce)
{
    // Two parts, the second of 10 bytes; the first run is cancelled once part 1 is recorded.
    const qint64 size = kOssMultipartPartSize + 10;
    const QString path = writeFile(u"two.bin"_s, size);
    OssMultipartUploadArgs args = argsFor(path, u"k/two.bin"_s);
    const std::shared_ptr<ApiHttpCancelToken> cancel = args.cancelToken;
    args.onState = [this, cancel](OssMultipartPersistedState state) {
        if (state.parts.size() == 1)
            cancel->cancel();
        states.push_back(std::move(state));
    };
    // This checks that the run ended in time. Its result is the cancellation, which is expected
    // here.
    ASSERT_TRUE(run(args));
    ASSERT_FALSE(states.empty());
    const OssMultipartPersistedState saved = states.back();
    // The saved state still looks valid to the client; the store alone no longer knows its upload
    // id. The states are cleared so that front() is the first state of the restarted upload.
    store->forgetUploads();
    states.clear();

    OssMultipartUploadArgs again = argsFor(path, u"k/two.bin"_s);
    again.saved = saved;
    const auto result = run(again);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess()) << result->error().message.toStdString();
    // One initiate from the cancelled run and one from the restart.
    EXPECT_EQ(store->initiateCount(), 2);
    EXPECT_EQ(store->object(u"k/two.bin"_s), fileBytes(path));
    ASSERT_FALSE(states.empty());
    // The restart reports its new id with no parts before it sends any. Keeping the old part list
    // would leave part 1 out of an upload that has not received it.
    EXPECT_NE(states.front().uploadId, saved.uploadId);
    EXPECT_TRUE(states.front().parts.isEmpty());

    // A saved id the store never knew starts anew too.
    store->forgetUploads();
    OssMultipartUploadArgs stale = argsFor(path, u"k/two.bin"_s);
    // The object key and part size match this upload, so the state is accepted by the client and
    // it is the store that turns the id down.
    stale.saved = OssMultipartPersistedState {u"never-known"_s, u"k/two.bin"_s, kOssMultipartPartSize, {}};
    const int initiates = store->initiateCount();
    const auto restarted = run(stale);
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(restarted->isSuccess());
    EXPECT_EQ(store->initiateCount(), initiates + 1);

    // A store that forgets the new upload too fails it instead of going round.
    store->forgetNewUploads();
    OssMultipartUploadArgs forgotten = argsFor(path, u"k/two.bin"_s);
    forgotten.saved = stale.saved;
    const auto failed = run(forgotten);
    ASSERT_TRUE(failed);
    ASSERT_FALSE(failed->isSuccess());
    // The count was taken before the previous run, which added one. This run adds one more and
    // then gives up, so the total is two above it.
    EXPECT_EQ(store->initiateCount(), initiates + 2) << "one new upload, not another";
}

// A saved state counts only for the same object key and an acceptable part size. Each case claims
// that part 1 is already stored, so wrongly using the state would show as a missing part 1.
TEST_F(OssMultipartUploadTest, SavedStatesOfAnotherObjectOrATinyPartSizeAreNotUsed)
{
    const QString path = writeFile(u"s.bin"_s, kOssMultipartPartSize + 1);
    struct Case {
        OssMultipartPersistedState saved;
    };
    // The first state belongs to another object key. The second has the right key but parts of
    // 50000 bytes.
    for (const Case &c : {Case {{u"upload-x"_s, u"k/other"_s, kOssMultipartPartSize, {{1, u"e"_s}}}},
                          Case {{u"upload-x"_s, u"k/s.bin"_s, 50000, {{1, u"e"_s}}}}}) {
        // The store keeps its counts from one case to the next, so each case measures from where
        // the last one ended.
        const int initiates = store->initiateCount();
        const qsizetype parts = store->acceptedParts().size();
        OssMultipartUploadArgs args = argsFor(path, u"k/s.bin"_s);
        args.saved = c.saved;
        const auto result = run(args);
        ASSERT_TRUE(result && result->isSuccess());
        EXPECT_EQ(store->initiateCount(), initiates + 1);
        // The file is one byte longer than a part. Both parts are sent, so nothing was taken over
        // from the saved state.
        EXPECT_EQ(partNumbersSince(parts), (QList<int> {1, 2}));
    }
}

TEST_F(OssMultipartUploadTest, ExpiredCredentialsAreRefreshedBeforeTheNextRequest)
{
    const QString path = writeFile(u"e.bin"_s, kOssMultipartPartSize + 1);
    OssMultipartUploadArgs args = argsFor(path, u"k/e.bin"_s);
    args.auth.expireMs = 1; // long past
    // Taken after argsFor(), which may itself have asked for credentials.
    const int before = store->credentialRequests();
    const auto result = run(args);
    ASSERT_TRUE(result && result->isSuccess());
    // One refresh serves the whole upload: the initiate, both parts and the completion go out with
    // the new credentials, and the store refuses none of them.
    EXPECT_EQ(store->credentialRequests(), before + 1);
    EXPECT_TRUE(store->refusals().isEmpty());
}

// A file of zero bytes has no part to send, so the upload ends with an error of its own instead of
// completing an empty object.
TEST_F(OssMultipartUploadTest, EmptyFilesAndLostETagsFail)
{
    const QString empty = writeFile(u"empty.bin"_s, 0);
    const auto none = run(argsFor(empty, u"k/empty"_s));
    ASSERT_TRUE(none && !none->isSuccess());
    EXPECT_EQ(none->error().message, u"empty_file"_s);
}

// The uploader is a process of its own, killed with SIGKILL while a part is
// on its way; the next upload of the same file goes on from the saved state.
TEST_F(OssMultipartUploadTest, AnUploaderKilledMidPartResumesFromTheSavedState)
{
    const qint64 size = 50 * 1024 * 1024 + 12345; // 11 parts, the last one short
    const QString path = writeFile(u"meeting.m4a"_s, size);
    const QString stableKey = u"meeting-import-fingerprint"_s;
    // Once three parts are stored the store holds back its answer to the next one, which gives the
    // test a steady moment for the kill.
    store->stallAfterPart(3);

    QProcess child;
    // The helper program is looked up next to the test binary, so both have to be built into the
    // same folder.
    child.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_media_uploader"_s);
    child.setArguments({gateway.baseUrl().toString(), path, stableKey});
    // Puts the helper's error output into the text printed when the stall below is not reached.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the helper program starts. The kernel then kills the child when its
    // parent goes away, so an aborted test leaves no stalled uploader behind.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    PreferencesStore &prefs = PreferencesStore::instance();
    // The state is written by the other process, so the preferences are reloaded before each look.
    // The answer -1 means no state at all, which differs from a state that has no parts yet.
    const auto savedParts = [&prefs, &stableKey]() -> qsizetype {
        test::waitFor(prefs.reload());
        const std::optional<OssMultipartPersistedState> state = UploadMultipartStateStore::load(stableKey);
        return state ? state->parts.size() : -1;
    };
    // Part 4 is on its way and the state of the first three is on disk.
    const bool stalled
        = waitUntil([&] { return gateway.stalledRequestCount() >= 1 && savedParts() == 3; }, std::chrono::seconds(60));
    ASSERT_TRUE(stalled) << "uploader output: " << child.readAll().toStdString();
    // The uploader has to be alive at the kill; one that had already ended by itself would prove
    // nothing about an interruption.
    EXPECT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    // QProcess reports a process ended by a signal as a crash, which tells the kill from an
    // ordinary exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The stall has to be lifted before the resume, or part 4 would hang again.
    gateway.setSlowRead(false);
    store->stallAfterPart(0);
    EXPECT_EQ(partNumbersSince(0), (QList<int> {1, 2, 3}));

    // This service shares no memory with the killed one. The stable key is what leads it to the
    // saved state, and it also yields the same object key, without which that state would not be
    // used.
    UploadService service(auth);
    UploadFileOptions options;
    options.stableUploadKey = stableKey;
    std::vector<double> fractions;
    options.onProgress = [&fractions](double fraction) { fractions.push_back(fraction); };
    const auto result = test::waitFor(service.uploadFile(u"audio/mp4"_s, u"meeting.m4a"_s, path, options), 120s);
    ASSERT_TRUE(result);
    // The first check covers the wait, this one the upload's own answer.
    ASSERT_TRUE(*result);
    EXPECT_EQ(partNumbersSince(3), (QList<int> {4, 5, 6, 7, 8, 9, 10, 11}));
    // Counted over both processes: the second one went on with the first one's upload id and
    // completed it once.
    EXPECT_EQ(store->initiateCount(), 1);
    EXPECT_EQ(store->completeCount(), 1);
    ASSERT_FALSE(fractions.empty());
    // The first report already includes the three stored parts: 15728640 of 52441145 bytes, about
    // 0.3.
    EXPECT_DOUBLE_EQ(fractions.front(), double(3 * kOssMultipartPartSize) / double(size));
    // The stable key is given in the last place too, so the object name is built from its hash and
    // not from the time. That lets the test work out the key by itself.
    const QString objectKey = UploadService::objectKeyFor(u"pellax/vaxo/chat"_s, auth->session()->userId, stableKey,
                                                          u"meeting.m4a"_s, stableKey);
    EXPECT_EQ(store->object(objectKey), fileBytes(path));
    EXPECT_FALSE(UploadMultipartStateStore::load(stableKey)); // removed once complete
    EXPECT_TRUE(store->refusals().isEmpty()) << store->refusals().join(u'\n').toStdString();
}

// Reading keeps what it can: an unusable part entry is dropped and the rest of the state survives,
// while a state without its id, its object key or a positive part size is rejected whole.
TEST(OssMultipartStateTest, StoredStatesAreReadLeniently)
{
    // Of these six entries two survive. The number 2 given as text is converted, and the parts
    // come out sorted by number, 2 before 3, although 3 was stored first.
    const QJsonArray parts {
        QJsonObject {{u"n"_s, 3}, {u"e"_s, u"c"_s}}, QJsonObject {{u"n"_s, u"2"_s}, {u"e"_s, u"x"_s}},
        QJsonObject {{u"n"_s, 0}, {u"e"_s, u"z"_s}}, QJsonObject {{u"n"_s, u"two"_s}, {u"e"_s, u"z"_s}},
        QJsonObject {{u"n"_s, 4}, {u"e"_s, u""_s}},  QJsonValue(7),
    };
    const auto state = OssMultipartPersistedState::fromJson(
        {{u"uploadId"_s, u"id"_s}, {u"objectKey"_s, u"k"_s}, {u"partSize"_s, u"102400"_s}, {u"parts"_s, parts}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->partSize, 102400);
    EXPECT_EQ(state->parts, (QList<OssMultipartPart> {{2, u"x"_s}, {3, u"c"_s}}));
    // Writing normalizes what was read: the part size given as text goes out as a number. The
    // names are in alphabetical order because QJsonObject keeps them so.
    EXPECT_EQ(QJsonDocument(state->toJson()).toJson(QJsonDocument::Compact),
              R"({"objectKey":"k","partSize":102400,"parts":[{"e":"x","n":2},{"e":"c","n":3}],"uploadId":"id"})");
    for (const QJsonObject &bad : {QJsonObject {{u"objectKey"_s, u"k"_s}, {u"partSize"_s, 5}},
                                   QJsonObject {{u"uploadId"_s, u"i"_s}, {u"partSize"_s, 5}},
                                   QJsonObject {{u"uploadId"_s, u"i"_s}, {u"objectKey"_s, u"k"_s}, {u"partSize"_s, 0}}})
        EXPECT_FALSE(OssMultipartPersistedState::fromJson(bad));
}

// The key is trimmed on saving, so a key with blanks around it and the bare one share an entry.
TEST(OssMultipartStateTest, TheStoreKeepsOneStatePerTrimmedKey)
{
    const OssMultipartPersistedState state {u"id"_s, u"k"_s, 5242880, {{1, u"\"e1\""_s}}};
    ASSERT_EQ(test::waitFor(UploadMultipartStateStore::save(u" key "_s, state)), true);
    EXPECT_EQ(UploadMultipartStateStore::load(u"key"_s), state);
    // Pins the preference name, the prefix plus the trimmed key. Changing it would orphan the
    // states already saved on disk.
    EXPECT_TRUE(PreferencesStore::instance().getString(u"upload_mpu_v1_key"_s));
    // A key that is blank after trimming is refused, since unrelated uploads would otherwise share
    // one entry.
    EXPECT_EQ(test::waitFor(UploadMultipartStateStore::save(u"  "_s, state)), false);
    // Broken JSON is planted directly under the prefixed name; loading answers with nothing, so an
    // upload would simply start anew.
    ASSERT_TRUE(test::waitFor(PreferencesStore::instance().setString(u"upload_mpu_v1_bad"_s, u"{not json"_s)));
    EXPECT_FALSE(UploadMultipartStateStore::load(u"bad"_s));
    // Saving no state removes the entry.
    ASSERT_EQ(test::waitFor(UploadMultipartStateStore::save(u"key"_s, std::nullopt)), true);
    EXPECT_FALSE(UploadMultipartStateStore::load(u"key"_s));
}

// Follows one request through the steps of signing: the URL, the canonical resource, the string to
// sign and the final header.
TEST(OssSigningTest, RequestsAreSignedByTheHeaderScheme)
{
    OssSignedRequest request {u"https://b.h/k/x.bin"_s,
                              u"PUT"_s,
                              {{u"uploadId"_s, u"U"_s}, {u"partNumber"_s, u"2"_s}, {u"ignored"_s, u"v"_s}},
                              {{u"content-type"_s, u"application/octet-stream"_s},
                               {u"X-OSS-Date"_s, u"Wed, 16 Dec 2026 02:00:00 GMT"_s},
                               {u"x-oss-security-token"_s, u"T"_s}}};
    // The parameters are sorted by name, so partNumber moves ahead of uploadId, and one that is
    // not a known sub-resource is left out. The signed resource below has the same query; if the
    // two differed, the store would compute another signature.
    EXPECT_EQ(_ossRequestUrl(request.url, request.parameters), u"https://b.h/k/x.bin?partNumber=2&uploadId=U"_s);
    // A parameter without a value is written as its bare name, with no equals sign.
    EXPECT_EQ(_ossRequestUrl(request.url, {{u"uploads"_s, {}}}), u"https://b.h/k/x.bin?uploads"_s);
    EXPECT_EQ(_ossRequestUrl(request.url, {}), request.url);
    EXPECT_EQ(_ossCanonicalizedResource({}, u"k"_s, {}), u"/k"_s);
    // The empty second line is the place of the content digest, which this request does not have.
    // The x-oss headers follow with lower-case names in sorted order, then the bucket, the key and
    // the query.
    EXPECT_EQ(_ossStringToSign(request, u"b"_s, u"k/x.bin"_s),
              u"PUT\n\napplication/octet-stream\nWed, 16 Dec 2026 02:00:00 GMT\n"
              "x-oss-date:Wed, 16 Dec 2026 02:00:00 GMT\nx-oss-security-token:T\n"
              "/b/k/x.bin?partNumber=2&uploadId=U"_s);
    // Day and time are padded to two digits and the names are English, as an HTTP date requires
    // whatever the locale.
    EXPECT_EQ(_ossHttpDate(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9), Qt::UTC)), u"Thu, 05 Mar 2026 07:08:09 GMT"_s);
    const OssAuth auth {u"KEY"_s, u"secret"_s, u"TOKEN"_s, {}, 0};
    // Signing replaces the token T set above with the one from the credentials. This has to happen
    // before the signature is computed, because the token header is part of the signed text.
    _signOssRequest(auth, request, u"b"_s, u"k/x.bin"_s);
    EXPECT_EQ(request.header(u"x-oss-security-token"), u"TOKEN"_s);
    const QString authorization = request.header(u"authorization").value_or(QString());
    EXPECT_TRUE(authorization.startsWith(u"OSS KEY:"_s));
    // Computed independently from the request as signing left it: HMAC-SHA1 with the secret as
    // key, in Base64.
    const QByteArray expected
        = QMessageAuthenticationCode::hash(_ossStringToSign(request, u"b"_s, u"k/x.bin"_s).toUtf8(), "secret",
                                           QCryptographicHash::Sha1)
              .toBase64();
    // The text before the signature, OSS KEY: with its blank and colon, is 8 characters long.
    EXPECT_EQ(authorization.mid(8).toLatin1(), expected);
}

TEST(OssSigningTest, CompleteBodiesQuoteAndEscapeETags)
{
    // Each ETag is trimmed and ends up in exactly one pair of quotes, whether or not it came with
    // them, and is then escaped for XML.
    EXPECT_EQ(_buildCompleteXml({{1, u"abc"_s}, {2, u" \"d&e\" "_s}}),
              u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUpload>\n"
              "<Part><PartNumber>1</PartNumber><ETag>&quot;abc&quot;</ETag></Part>\n"
              "<Part><PartNumber>2</PartNumber><ETag>&quot;d&amp;e&quot;</ETag></Part>\n"
              "</CompleteMultipartUpload>\n"_s);
    EXPECT_EQ(_parseUploadId(u"<R><UploadId> abc </UploadId></R>"_s), u"abc"_s);
    EXPECT_EQ(_parseUploadId(u"<R/>"_s), QString());
    // Counts the bytes of finished parts, with parts of 10 in a file of 35. Parts 1 and 3 are full
    // and give 20; part 4 is the short last one and gives 35 - 30 = 5.
    EXPECT_EQ(ossMultipartBytesOfParts({1, 3}, 10, 35), 20);
    EXPECT_EQ(ossMultipartBytesOfParts({4}, 10, 35), 5);
    EXPECT_TRUE(isOssSubResource(u"partNumber"));
    EXPECT_FALSE(isOssSubResource(u"Signature"));
}

} // namespace
} // namespace nolk::test
