/*
 * Tests the upload service from the choice between one PUT and a multipart upload down to the
 * answers of the credential and presign endpoints. A file goes through session, credentials and
 * file checks, is sent to the store, and comes back as a signed address. The credentials live in a
 * service shared by the whole process, so tests that count requests either clear its cache or
 * measure differences. Endpoint answers are replaced route by route to pin which shapes are
 * accepted. The last test covers the naming rules without a gateway.
 */
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/media/oss_sts_credentials.h"
#include "app/services/media/upload_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/media/media_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Gives the tests a short way to upload with the signed-in account and a view of the requests that
// reached the store.
class UploadServiceTest : public MediaUploadTest {
protected:
    // Flattens two layers: a wait that runs out and an upload that fails both give nothing. A test
    // that has to tell them apart calls the service itself.
    std::optional<PresignResult> upload(const QString &contentType, const QString &name, const QString &path,
                                        UploadFileOptions options = {})
    {
        UploadService service(auth);
        std::optional<std::optional<PresignResult>> result
            = test::waitFor(service.uploadFile(contentType, name, path, std::move(options)), 60s);
        return result.value_or(std::nullopt);
    }
    // The gateway records its own calls and those to the store in one list; the /oss/ prefix picks
    // out the latter.
    QList<RecordedRequest> objectStoreRequests() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : gateway.requests()) {
            if (request.path.startsWith(u"/oss/"_s))
                found.append(request);
        }
        return found;
    }
};

// Checks the PUT as the store received it, along with the signed address the caller gets back.
TEST_F(UploadServiceTest, SmallFileGoesInOneSignedPutAndComesBackPresigned)
{
    const QString path = writeFile(u"photo.png"_s, 1500);
    std::vector<double> fractions;
    UploadFileOptions options;
    options.onProgress = [&fractions](double fraction) { fractions.push_back(fraction); };
    const std::optional<PresignResult> result = upload(u"image/png"_s, u"photo.png"_s, path, options);
    ASSERT_TRUE(result);
    EXPECT_TRUE(store->refusals().isEmpty()) << store->refusals().join(u'\n').toStdString();
    EXPECT_EQ(store->singlePutCount(), 1);
    // No multipart upload was started for so small a file.
    EXPECT_EQ(store->initiateCount(), 0);
    EXPECT_TRUE(result->url.startsWith(u"https://"_s)) << result->url.toStdString();
    // An image also gets the address of a thumbnail, which carries the store's processing
    // parameter.
    ASSERT_TRUE(result->thumbUrl);
    EXPECT_TRUE(result->thumbUrl->contains(u"x-oss-process"_s));
    EXPECT_EQ(result->storageUrl(), result->url.trimmed());

    const QList<RecordedRequest> puts = objectStoreRequests();
    ASSERT_EQ(puts.size(), 1);
    const RecordedRequest &put = puts.first();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("x-oss-forbid-overwrite"), "false");
    EXPECT_EQ(put.header("x-oss-object-acl"), "default");
    EXPECT_EQ(put.header("x-oss-storage-class"), "Standard");
    EXPECT_EQ(put.header("Content-Type"), "image/png");
    EXPECT_FALSE(put.hasHeader("x-user-token")); // none of the gateway's headers
    // The path begins with a slash, so field 0 is empty and oss is field 1. The object key starts
    // at field 3 and keeps its own slashes.
    const QString objectKey = put.path.section(u'/', 3);
    EXPECT_TRUE(objectKey.startsWith(u"pellax/vaxo/chat/u-1001/"_s)) << objectKey.toStdString();
    EXPECT_TRUE(objectKey.endsWith(u"_photo.png"_s));
    EXPECT_EQ(store->object(objectKey), fileBytes(path));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(UploadServiceTest, ASignedUrlOpensTheStoredObject)
{
    const QString path = writeFile(u"notes.txt"_s, 4000);
    ASSERT_TRUE(upload(u"text/plain"_s, u"notes.txt"_s, path));
    // The key contains a part chosen during the upload, so it is read from the recorded request
    // instead of being worked out here.
    const QString objectKey = objectStoreRequests().first().path.section(u'/', 3);
    // Builds the unsigned address in the bucket.host/key form, which the presign endpoint then
    // turns into one that opens the object.
    const QString address
        = UploadService::_ossVirtualHostedUrl(store->options().bucket, u"oss-test.example.com"_s, objectKey);
    const auto item = test::waitFor(OssSignedUrlService::fetchForOssUrl(address));
    ASSERT_TRUE(item && item->isSuccess());
    const auto opened = test::waitFor(downloadMediaBytes(item->value().url, qint64(1) << 20));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->error, MediaImageError::none);
    EXPECT_EQ(opened->bytes, fileBytes(path));
    // A forged signature does not open it.
    const auto forged = test::waitFor(downloadMediaBytes(item->value().url + u"x"_s, qint64(1) << 20));
    ASSERT_TRUE(forged);
    // The store's refusal reaches the caller as a network error, the same kind as a failed
    // transfer.
    EXPECT_EQ(forged->error, MediaImageError::network);
}

// The limit belongs to the single PUT: 5242880 bytes go whole and one byte more switches to parts.
TEST_F(UploadServiceTest, FilesUpToFiveMebibytesGoWholeAndLargerOnesInParts)
{
    struct Case {
        qint64 size;
        int singlePuts;
        QList<qint64> partSizes;
    };
    // The second case leaves a last part of one byte. The third is an exact multiple and must give
    // two parts, with no empty third one.
    const std::vector<Case> cases = {
        {5242880, 1, {}},
        {5242881, 0, {5242880, 1}},
        {10485760, 0, {5242880, 5242880}},
    };
    // The store counts over the whole test, so each case is measured against the totals left by
    // the one before.
    int singleBefore = 0;
    int partsBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const QString name = u"file-"_s + QString::number(c.size) + u".bin"_s;
        const QString path = writeFile(name, c.size);
        ASSERT_TRUE(upload(u"application/octet-stream"_s, name, path)) << store->refusals().join(u'\n').toStdString();
        EXPECT_EQ(store->singlePutCount() - singleBefore, c.singlePuts);
        QList<qint64> sizes;
        for (const FakeStoredPart &part : store->acceptedParts().mid(partsBefore))
            sizes.append(part.size);
        EXPECT_EQ(sizes, c.partSizes);
        singleBefore = store->singlePutCount();
        partsBefore = int(store->acceptedParts().size());
    }
    EXPECT_TRUE(store->refusals().isEmpty()) << store->refusals().join(u'\n').toStdString();
}

// A cached set is given up once less than a minute of its life is left, so that it doesn't run out
// in the middle of a request.
TEST_F(UploadServiceTest, CredentialsAreReusedUntilAMinuteBeforeTheyExpire)
{
    struct Case {
        qint64 lifetimeMs;
        int requestsForTwoFetches;
    };
    OssStsCredentialsService &service = OssStsCredentialsService::instance();
    // With 61 seconds to live the first set is still outside the margin, and the second fetch
    // reuses it. With 59 seconds it is inside from the start, so both fetches ask.
    for (const Case c : {Case {61000, 1}, Case {59000, 2}}) {
        SCOPED_TRACE(c.lifetimeMs);
        // Without this the set cached by the previous case would answer the first fetch.
        service.clear();
        store->setCredentialLifetime(c.lifetimeMs);
        const int before = store->credentialRequests();
        // A wait that runs out is replaced by an error, so it fails the check just as a refused
        // fetch does.
        ASSERT_TRUE(test::waitFor(service.fetch()).value_or(OssUploadError()).isSuccess());
        ASSERT_TRUE(test::waitFor(service.fetch()).value_or(OssUploadError()).isSuccess());
        EXPECT_EQ(store->credentialRequests() - before, c.requestsForTwoFetches);
    }
    // Another gateway, or a forced refresh, always asks again.
    store->setCredentialLifetime(3600000);
    // Fills the cache with an hour-long set, so the requests counted below can't be put down to
    // expiry.
    ASSERT_TRUE(test::waitFor(service.fetch()).value_or(OssUploadError()).isSuccess());
    const int before = store->credentialRequests();
    // The added slash still leads to the same server but makes the base address a different text,
    // which is enough to count as another gateway.
    ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString() + u"/"_s});
    ASSERT_TRUE(test::waitFor(service.fetch()).value_or(OssUploadError()).isSuccess());
    ASSERT_TRUE(test::waitFor(service.fetch(true)).value_or(OssUploadError()).isSuccess());
    // One request for the changed address and one for the forced refresh.
    EXPECT_EQ(store->credentialRequests() - before, 2);
}

TEST_F(UploadServiceTest, CredentialsTheStoreRefusesAreRefreshedOnceOnA403)
{
    // One size for the single PUT and one for the multipart upload, as both have to recover from a
    // refusal.
    for (const qint64 size : {qint64(2000), qint64(5242881)}) {
        SCOPED_TRACE(size);
        const QString path = writeFile(u"r.bin"_s, size);
        // Leaves a cached set behind, which the store is then told to refuse.
        ASSERT_TRUE(upload(u"application/octet-stream"_s, u"r.bin"_s, path));
        const int before = store->credentialRequests();
        // Cached by the client and still valid in its eyes, refused by the store.
        store->revokeCurrentCredentials();
        ASSERT_TRUE(upload(u"application/octet-stream"_s, u"r.bin"_s, path));
        // The second upload succeeds with exactly one new request, so the client refreshed after
        // the refusal and did not keep asking.
        EXPECT_EQ(store->credentialRequests() - before, 1);
        ASSERT_FALSE(store->refusals().isEmpty());
        // Shows that the store did refuse the old key; otherwise the refresh could have had
        // another cause.
        EXPECT_TRUE(store->refusals().last().contains(u"expired key"_s));
    }
}

TEST_F(UploadServiceTest, NoSecretTokenOrSignatureReachesTheLog)
{
    // Tracing makes the interceptor log the requests. Without it the search for secrets would pass
    // with nothing to search.
    LogInterceptor::setTraceForTesting(true);
    ScopedLogCapture capture;
    const QString small = writeFile(u"s.png"_s, 3000);
    const QString large = writeFile(u"l.bin"_s, 5242881);
    ASSERT_TRUE(upload(u"image/png"_s, u"s.png"_s, small));
    // Makes the second upload run into a refusal and a refresh, so the log lines of that path are
    // searched as well.
    store->revokeCurrentCredentials();
    ASSERT_TRUE(upload(u"application/octet-stream"_s, u"l.bin"_s, large));
    const QString everything = capture.lines().join(u'\n');
    // These two checks prove that the capture holds both the upload's own lines and the traced
    // requests, before anything is concluded from what it lacks.
    EXPECT_TRUE(everything.contains(u"[Upload] success objectKey="_s));
    EXPECT_TRUE(everything.contains(u"/sts/credentials"_s)); // the requests were traced
    for (const QString &secret : {u"s3cr3t"_s, u"t0ken"_s, u"Signature="_s, u"OSS STS."_s})
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString() << " in\n" << everything.toStdString();
}

// A failed upload gives the caller no reason, so the log line with its stage is the one place to
// learn what went wrong. The stages are checked in the order the service goes through them:
// session, credentials, file.
TEST_F(UploadServiceTest, FailuresAreLoggedAndAnsweredWithNothing)
{
    ScopedLogCapture capture;
    // Without a session.
    {
        // Without an account the upload stops before any request, which the credential count of 1
        // further down confirms.
        UploadService service(nullptr);
        const auto result = test::waitFor(service.uploadFile(u"text/plain"_s, u"a.txt"_s, writeFile(u"a.txt"_s, 3)));
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_TRUE(capture.lines().contains(u"[Upload] failed stage=session reason=no_session"_s));
    }
    // A missing file still costs the credentials first.
    const QString missing = writeFile(u"gone.txt"_s, 1) + u".missing"_s;
    EXPECT_FALSE(upload(u"text/plain"_s, u"gone.txt"_s, missing));
    EXPECT_EQ(store->credentialRequests(), 1);
    const QStringList lines = capture.lines().filter(u"reason=missing_file"_s);
    ASSERT_EQ(lines.size(), 1);
    // The line names the object key, so the key is already worked out when the file turns out to
    // be missing.
    EXPECT_TRUE(lines.first().startsWith(u"[Upload] failed stage=file objectKey=pellax/vaxo/chat/u-1001/"_s));
    // Credentials the gateway does not issue.
    OssStsCredentialsService::instance().clear();
    // The cache was cleared just before, as a cached set would hide this answer, which has a
    // bucket but no keys.
    gateway.routeEnvelope("GET", u"/pellax-management/api/v0/sts/credentials"_s, QJsonObject {{u"bucket"_s, u"b"_s}});
    EXPECT_FALSE(upload(u"text/plain"_s, u"a.txt"_s, writeFile(u"a.txt"_s, 3)));
    const QStringList credentialLines = capture.lines().filter(u"stage=credentials"_s);
    ASSERT_EQ(credentialLines.size(), 1);
    // Credentials come before the file is looked at, so its size is still unknown. The error is
    // logged by its type, without its message.
    EXPECT_TRUE(credentialLines.first().endsWith(u" size=unknown error=OssUploadError"_s))
        << credentialLines.first().toStdString();
}

// The credential endpoint has to answer with the exact code OK, whereas the presign endpoint in
// the next test is read more loosely.
TEST_F(UploadServiceTest, CredentialAnswersAreReadStrictly)
{
    struct Case {
        QJsonValue resCode;
        QJsonValue content;
        QString failure; // empty: success
    };
    const QJsonObject full {{u"accessKeyId"_s, u"id"_s},     {u"accessKeySecret"_s, u"secret"_s},
                            {u"stsToken"_s, u"token"_s},     {u"bucket"_s, u"b"_s},
                            {u"endpoint"_s, u"e.example"_s}, {u"expiration"_s, 4102444800000.0}};
    // The content may be the object itself or a list holding it. Other spellings of success, such
    // as ok and 200, are failures, reported as the code and the envelope's message. A list with no
    // entries and plain text are invalid, and an object lacking fields is incomplete.
    const std::vector<Case> cases = {
        {u"OK"_s, full, {}},
        {u"OK"_s, QJsonArray {full}, {}},
        {u"ok"_s, full, u"ok: success"_s},
        {u"200"_s, full, u"200: success"_s},
        {u"OK"_s, QJsonArray {}, u"sts_invalid_resContent"_s},
        {u"OK"_s, u"text"_s, u"sts_invalid_resContent"_s},
        {u"OK"_s, QJsonObject {{u"accessKeyId"_s, u"id"_s}}, u"sts_incomplete_fields"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resCode.toString().toStdString() + " " + c.failure.toStdString());
        // Each case needs an empty cache, or the set accepted by an earlier one would answer
        // instead of the route.
        OssStsCredentialsService::instance().clear();
        gateway.routeEnvelope("GET", u"/pellax-management/api/v0/sts/credentials"_s, c.content, c.resCode);
        const auto result = test::waitFor(OssStsCredentialsService::instance().fetch());
        ASSERT_TRUE(result);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(result->isSuccess());
            EXPECT_EQ(result->value().expiration, qint64(4102444800000));
            // The expiry arrives in milliseconds; toAuth() also gives it as UTC text, here the
            // first instant of the year 2100.
            EXPECT_EQ(result->value().toAuth().expire, u"2100-01-01T00:00:00.000Z"_s);
        } else {
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().message, c.failure);
        }
    }
}

// The address is searched for in a fixed order, and the first one that is not blank wins.
TEST_F(UploadServiceTest, PresignAnswersTakeTheFirstUsableShape)
{
    struct Case {
        QJsonObject envelope;
        QString url;
        std::optional<QString> thumb;
        QString failure;
    };
    // The code is trimmed and its case ignored, and the number 200 counts too. In the second case
    // resObject goes before resContent, and its blank signedUrl gives way to accessUrl, so the
    // answer is u2. An address at the top level is accepted as well. Success without an address is
    // an error, and an answer without a code is reported as UNKNOWN.
    const std::vector<Case> cases = {
        {{{u"resCode"_s, u" ok "_s}, {u"resObject"_s, QJsonObject {{u"url"_s, u"http://a/x"_s}}}},
         u"http://a/x"_s,
         std::nullopt,
         {}},
        {{{u"resCode"_s, 200},
          {u"resObject"_s, QJsonArray {QJsonObject {{u"signedUrl"_s, u" "_s}, {u"accessUrl"_s, u"u2"_s}}}},
          {u"resContent"_s, QJsonObject {{u"url"_s, u"ignored"_s}}}},
         u"u2"_s,
         std::nullopt,
         {}},
        {{{u"resCode"_s, u"OK"_s}, {u"resContent"_s, QJsonObject {{u"url"_s, u"c"_s}, {u"thumbnail"_s, u"t"_s}}}},
         u"c"_s,
         u"t"_s,
         {}},
        {{{u"resCode"_s, u"OK"_s}, {u"signedUrl"_s, u"top"_s}}, u"top"_s, std::nullopt, {}},
        {{{u"resCode"_s, u"OK"_s}}, {}, std::nullopt, u"presigned_access_empty_result"_s},
        {{{u"resCode"_s, u"DENIED"_s}, {u"resMessage"_s, u"no"_s}}, {}, std::nullopt, u"DENIED: no"_s},
        {{{u"resMessage"_s, u""_s}}, {}, std::nullopt, u"UNKNOWN"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString() + c.failure.toStdString());
        gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s, FakeResponse::json(c.envelope));
        const auto result = test::waitFor(OssSignedUrlService::fetchForOssUrl(u" https://b.h/k "_s));
        ASSERT_TRUE(result);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(result->isSuccess());
            EXPECT_EQ(result->value().url, c.url);
            EXPECT_EQ(result->value().thumbUrl, c.thumb);
        } else {
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().message, c.failure);
        }
    }
    // The address was passed with blanks around it, and the request body shows it trimmed.
    EXPECT_EQ(gateway.requestsTo(u"/pellax-management/api/v0/sts/presigned-access-url"_s).last().json().object(),
              (QJsonObject {{u"ossUrl"_s, u"https://b.h/k"_s}}));
    // An address that is blank after trimming gives an error of its own.
    const auto empty = test::waitFor(OssSignedUrlService::fetchForOssUrl(u"  "_s));
    ASSERT_TRUE(empty && !empty->isSuccess());
    EXPECT_EQ(empty->error().message, u"presigned_access_empty_oss_url"_s);
}

// These rules decide where an object is stored and which saved state an upload finds, so a change
// in them would cut off uploads that are waiting to be resumed.
TEST(UploadKeysTest, NamesAndKeysFollowTheirRules)
{
    // The first 16 hexadecimal digits of the text's SHA-256.
    EXPECT_EQ(UploadService::_hashSlug(u"abc"_s), u"ba7816bf8f01cfea"_s);
    // Two Chinese characters, a blank, two more and the extension.
    EXPECT_EQ(UploadService::safeObjectFileName(u"会议 记录.m4a"_s), u"_____.m4a"_s);
    // The replacement works on UTF-16 units, so the emoji, which takes two of them, becomes two
    // underscores. Letters, digits, dots, hyphens and underscores stay.
    EXPECT_EQ(UploadService::safeObjectFileName(u"a-b_c.1😀"_s), u"a-b_c.1__"_s);
    // A stable key is used trimmed. If it is blank, the key is the hash of user, path and name, so
    // the same file at the same path still finds its state.
    EXPECT_EQ(UploadService::resumeKeyFor(u"u"_s, u"/p"_s, u"n"_s, u"  key  "_s), u"key"_s);
    EXPECT_EQ(UploadService::resumeKeyFor(u"u"_s, u"/p"_s, u"n"_s, u"   "_s), UploadService::_hashSlug(u"u|/p|n"_s));
    // With a stable key the object name starts with its hash, so repeated uploads aim at the same
    // object.
    EXPECT_EQ(UploadService::objectKeyFor(u"pellax/vaxo/meeting"_s, u"u"_s, u"key"_s, u"a b.m4a"_s, u"key"_s),
              u"pellax/vaxo/meeting/u/"_s + UploadService::_hashSlug(u"key"_s) + u"_a_b.m4a"_s);
    // With a blank stable key the current time in milliseconds, 13 digits, takes the place of the
    // hash, so the key differs from one upload to a later one.
    const QString timed = UploadService::objectKeyFor(u"p"_s, u"u"_s, u"r"_s, u"f"_s, u" "_s);
    EXPECT_TRUE(QRegularExpression(u"^p/u/\\d{13}_f$"_s).match(timed).hasMatch()) << timed.toStdString();

    struct HostCase {
        QString endpoint;
        QString host;
    };
    // An endpoint may come with a scheme, a path or blanks around it, and just the host is kept.
    // The bucket is put in front of that host, so anything left over would spoil the address.
    for (const HostCase &c : {HostCase {u" https://oss-cn.example.com/ "_s, u"oss-cn.example.com"_s},
                              HostCase {u"http://h.example/x/y"_s, u"h.example"_s},
                              HostCase {u"h.example/x"_s, u"h.example"_s}, HostCase {u"bare"_s, u"bare"_s}})
        EXPECT_EQ(ossEndpointHost(c.endpoint), c.host) << c.endpoint.toStdString();
    EXPECT_EQ(UploadService::_ossVirtualHostedUrl(u"b"_s, u"h"_s, u"k/x"_s), u"https://b.h/k/x"_s);
}

} // namespace
} // namespace nolk::test
