/*
 * Drives the HTTP stack end to end: a test registers routes on the fixture's gateway, sends
 * requests through ApiHttpManager, ApiHttpJson or ApiService, then compares the recorded requests
 * and the returned results with what it expects. The manager is a singleton and its header cache,
 * the trace switch and the reachability counter are static, so tests set the state they depend on
 * first and compare counters as differences. Coroutine results are waited for with run or waitFor,
 * and stream tests move a fake clock instead of sleeping. Header rules come first, then envelope
 * reading, error kinds, streams, cancelling, downloads, client replacement and log redaction.
 */
#include "app/generated/nolk_build_info.h"
#include "app/network/chain/accept_language.h"
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/reachability/network_reachability.h"
#include "app/services/core/api_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Entries must be lower case: commonHeadersOf lowers the arriving name before the lookup, so an
// entry with a capital would never match. The order here has no effect on the result.
const QStringList kCommonNames {u"x-platform-type"_s, u"x-client-type"_s,       u"x-client-ver"_s,
                                u"accept-language"_s, u"x-user-id"_s,           u"x-user-token"_s,
                                u"x-user-timezone"_s, u"x-environment-region"_s};

// The common headers a request arrived with, by lower-case name, in arrival order.
QList<std::pair<QString, QString>> commonHeadersOf(const RecordedRequest &request)
{
    // A list and not a map, so that a header sent twice shows up as an extra entry. Were a
    // caller's ACCEPT-LANGUAGE sent beside the common one, the list would hold nine entries and
    // differ from the expected eight.
    QList<std::pair<QString, QString>> found;
    for (const auto &[name, value] : request.headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        // Headers outside the set, such as X-Device-Id or Content-Type, are dropped here, so tests
        // check those on the request itself.
        if (kCommonNames.contains(lower))
            found.append({lower, QString::fromUtf8(value)});
    }
    return found;
}

// The outer optional is about the wait and the inner result about the request. Callers therefore
// check both, as in `result && result->isSuccess()`, before they read a value or an error.
std::optional<ApiHttpResult> run(QCoro::Task<ApiHttpResult> task)
{
    return test::waitFor(std::move(task));
}

class ApiHttpManagerTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines after it add routes to the
        // fixture's gateway.
        NetworkTestFixture::SetUp();
        // Pins the language to ja-JP whatever the machine's own locale is. The header tests below
        // compare accept-language with exactly this value.
        AcceptLanguage::setSystemLocaleForTesting(QLocale(QLocale::Japanese, QLocale::Japan));
        gateway.routeEnvelope("GET", u"/pellax-chat/list"_s, QJsonObject {{u"items"_s, QJsonArray {}}});
        gateway.routeEnvelope("POST", u"/pellax-chat/send"_s, QJsonObject {{u"id"_s, 7}});
        // A raw body with no envelope around it, so the download test can compare the saved file
        // byte for byte.
        gateway.route("GET", u"/outside/object.bin"_s, FakeResponse::raw("blob", "application/octet-stream"));
    }
};

TEST_F(ApiHttpManagerTest, EveryRequestCarriesExactlyTheCommonHeaderSet)
{
    // The ids differ from the forged token further down, so the comparison shows which side
    // supplied the header that was sent.
    signInHeaders(u"u-42"_s, u"tok-42"_s);
    ApiHttpManager &http = ApiHttpManager::instance();

    ASSERT_TRUE(succeeds(http.get(u"/pellax-chat/list"_s)));
    ApiHttpOptions withOwnHeaders;
    // Three of these four collide with a common header. One has the same spelling and two differ
    // in case, so an override check that compared names case-sensitively would let ACCEPT-LANGUAGE
    // or X-User-Token through. X-Device-Id collides with nothing and has to survive.
    withOwnHeaders.headers = {{u"X-Device-Id"_s, u"dev-9"_s},
                              {u"ACCEPT-LANGUAGE"_s, u"fr-FR"_s},
                              {u"x-environment-region"_s, u"mars"_s},
                              {u"X-User-Token"_s, u"forged"_s}};
    ASSERT_TRUE(succeeds(
        http.post(u"/pellax-chat/send"_s, {.data = QJsonObject {{u"text"_s, u"hi"_s}}, .options = withOwnHeaders})));

    // List equality compares position by position, so this fixes the order of arrival as well as
    // the names and values. Adding or moving a common header means changing this list and
    // kCommonNames together.
    const QList<std::pair<QString, QString>> expected {
        {u"x-platform-type"_s, u"5"_s},
        {u"x-client-type"_s, u"macos"_s},
        {u"x-client-ver"_s, u"1.2.3"_s},
        {u"accept-language"_s, u"ja-JP"_s},
        {u"x-user-id"_s, u"u-42"_s},
        {u"x-user-token"_s, u"tok-42"_s},
        {u"x-user-timezone"_s, u"Asia/Shanghai"_s},
        {u"x-environment-region"_s, u"oversea"_s},
    };
    const QList<RecordedRequest> requests = gateway.requests();
    // Fatal on purpose: the lines below index requests 0 and 1, which would be out of range if one
    // had not arrived.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(commonHeadersOf(requests[0]), expected) << "GET";
    EXPECT_EQ(commonHeadersOf(requests[1]), expected) << "POST: caller headers never override a common one";
    EXPECT_EQ(requests[1].header("X-Device-Id"), "dev-9") << "other caller headers stay";
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json") << "a map body goes as JSON";
    EXPECT_EQ(requests[1].json().object().value(u"text"_s).toString(), u"hi"_s);
}

TEST_F(ApiHttpManagerTest, RequestsCarryTheBuildsVersionOnceTheHeaderCacheIsRefreshed)
{
    // The project's version, as CMake wrote it.
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_s).match(kAppVersion).hasMatch())
        << kAppVersion.toString().toStdString();
    // Has to be read before the refresh below. With nothing cached the version falls back to
    // 0.0.0, which also proves that the later value came from the refresh.
    EXPECT_EQ(CommonRequestHeaders::clientVer(), u"0.0.0"_s) << "nothing cached yet";
    ASSERT_TRUE(test::waitFor(ApiHttpManager::refreshHeaderCache()));
    EXPECT_EQ(CommonRequestHeaders::clientVer(), kAppVersion.toString());
    gateway.routeEnvelope("GET", u"/public/ping"_s, QJsonObject {});
    // Reading the cache is not enough: this sends a real request to show that the refreshed
    // version also reaches the wire.
    ASSERT_TRUE(succeeds(ApiHttpManager::instance().get(u"/public/ping"_s)));
    EXPECT_EQ(QString::fromUtf8(gateway.requests().last().header("x-client-ver")), kAppVersion.toString());
}

TEST_F(ApiHttpManagerTest, FlagsSetTheRegionAndSkippingLeavesOnlyTheRequestsOwnHeaders)
{
    gateway.routeEnvelope("GET", u"/public/ping"_s, QJsonObject {});
    // The `false` gives the region "domestic", as the first case shows, so a switch to "oversea"
    // is visible. The language is zh-CN while the system locale is ja-JP, so finding ja-JP on the
    // request proves that the cached language is not what gets sent.
    const ApiHttpHeaders domestic
        = CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.2.3"_s, false, u"UTC"_s, u"u-1"_s, u"tok-1"_s);
    // Takes a QVariant rather than a bool, so that one case can pass the string "true" and show
    // that it does not count as the boolean.
    const auto withExtra = [](QString flag, QVariant value) {
        ApiHttpOptions options;
        options.extra.insert(flag, value);
        return options;
    };
    // Both flags want to set the region, one to "OVERSEA" and one to "oversea". Setting them
    // together shows which one prevails.
    ApiHttpOptions both = withExtra(u"uppercaseDesktopMarketHeaders"_s, true);
    both.extra.insert(u"requireEnvironmentRegion"_s, true);
    ApiHttpOptions ownCredentials;
    // An accept value and a credential of the request's own, used by the skipping check after the
    // loop, where they have to arrive unchanged.
    ownCredentials.headers = {{u"Authorization"_s, u"Bearer signed"_s}, {u"accept"_s, u"*/*"_s}};

    const struct {
        const char *name;
        // Put into the manager before the request. An empty cache stands for the state before any
        // headers were built, and a public path still succeeds then.
        ApiHttpHeaders cache;
        ApiHttpGetArgs args;
        QString region; // empty: no region header
        // Empty means that no such header is expected. An absent header reads as empty text, and
        // Qt treats a null and an empty QString as equal, so one comparison covers both
        // situations.
        QString clientType;
    } cases[] = {
        {"cached set as it is", domestic, {}, u"domestic"_s, u"macos"_s},
        {"requireEnvironmentRegion", domestic, {.requireEnvironmentRegion = true}, u"oversea"_s, u"macos"_s},
        {"uppercase flag",
         domestic,
         {.options = withExtra(u"uppercaseDesktopMarketHeaders"_s, true)},
         u"OVERSEA"_s,
         u"MACOS"_s},
        {"both flags: uppercase wins", domestic, {.options = both}, u"OVERSEA"_s, u"MACOS"_s},
        {"a flag that is not the boolean true is off",
         domestic,
         {.options = withExtra(u"uppercaseDesktopMarketHeaders"_s, u"true"_s)},
         u"domestic"_s,
         u"macos"_s},
        {"empty cache: only the language", {}, {}, {}, {}},
        {"empty cache with the region flag", {}, {.requireEnvironmentRegion = true}, u"oversea"_s, {}},
    };
    for (const auto &c : cases) {
        // Replaces the whole cache for each case, so nothing is left from the case before. The
        // flags act on the single request, which is why the cache alone decides the outcome again
        // in the next case.
        ApiHttpManager::replaceSyncHeaders(c.cache);
        const int before = gateway.requestCount();
        ASSERT_TRUE(succeeds(ApiHttpManager::instance().get(u"/public/ping"_s, c.args))) << c.name;
        // One call has to produce one request. Without this check, `last()` below could return the
        // request of an earlier case.
        ASSERT_EQ(gateway.requestCount(), before + 1) << c.name;
        const RecordedRequest request = gateway.requests().last();
        EXPECT_EQ(QString::fromUtf8(request.header("X-Environment-Region")), c.region) << c.name;
        EXPECT_EQ(QString::fromUtf8(request.header("x-client-type")), c.clientType) << c.name;
        EXPECT_EQ(request.header("accept-language"), "ja-JP") << c.name << ": the language is always current";
        // The user id comes only from the cache: it is present in the five cases with the domestic
        // set and absent in the two with an empty one.
        EXPECT_EQ(request.hasHeader("x-user-id"), !c.cache.isEmpty()) << c.name;
    }

    // Skipping: no common header and no session check, even on a session path.
    ApiHttpManager::replaceSyncHeaders({});
    gateway.routeEnvelope("GET", u"/pellax-chat/presigned"_s, QJsonObject {});
    // A /pellax-chat path with an empty cache, so neither a user id nor a token is available. The
    // request gets through because skipCommonHeaders also leaves out the session check.
    const auto skipped = run(ApiHttpManager::instance().get(u"/pellax-chat/presigned"_s,
                                                            {.options = ownCredentials, .skipCommonHeaders = true}));
    ASSERT_TRUE(skipped && skipped->isSuccess()) << "never rejected for a missing session";
    const RecordedRequest request = gateway.requests().last();
    for (const char *name : {"x-platform-type", "x-client-type", "x-client-ver", "x-user-id", "x-user-token",
                             "x-user-timezone", "X-Environment-Region"})
        EXPECT_FALSE(request.hasHeader(name)) << name;
    EXPECT_EQ(request.header("Authorization"), "Bearer signed");
    EXPECT_EQ(request.header("accept"), "*/*");
}

TEST_F(ApiHttpManagerTest, JsonShortFormsSendTheirContentType)
{
    gateway.routeEnvelope("GET", u"/public/a"_s, QJsonObject {});
    gateway.routeEnvelope("POST", u"/public/b"_s, QJsonObject {});
    // The three calls run one after the other, so their order fixes the indexes used below: 0 is a
    // plain GET, 1 a GET that asks for the JSON type and 2 a POST without data.
    ASSERT_TRUE(succeeds(ApiHttpJson::get(u"/public/a"_s)));
    ASSERT_TRUE(succeeds(ApiHttpJson::get(u"/public/a"_s, {.jsonContentType = true})));
    ASSERT_TRUE(succeeds(ApiHttpJson::post(u"/public/b"_s)));
    const QList<RecordedRequest> requests = gateway.requests();
    ASSERT_EQ(requests.size(), 3);
    // A GET has no body to describe, so the type is sent only when the caller asks for it, as the
    // second call does.
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json") << "even without a body";
    EXPECT_TRUE(requests[2].body.isEmpty());
}

TEST_F(ApiHttpManagerTest, EnvelopeReadersOnOddBodies)
{
    // In all these cases the HTTP exchange itself succeeds with a status of 200 or the like, so
    // only the envelope readers decide whether the answer counts as good. A body that is no JSON
    // object has to give an empty code, not ok and null content.
    const struct {
        const char *name;
        FakeResponse response;
        // The code as normalised text: blanks are trimmed and letters raised, so " ok " becomes
        // "OK" and the boolean true becomes "TRUE". The number 200 reads as "200", while 200.5
        // keeps its fraction, since cutting it to 200 would turn a failure into a success.
        QString resCode;
        // True in just two forms here, OK and 200. SUCCESS, 0 and true may look like success in
        // other conventions but are refused.
        bool ok;
        QJsonValue content;
    } cases[] = {
        {"plain text", FakeResponse::raw("hello", "text/plain"), {}, false, QJsonValue::Null},
        {"JSON text that was not decoded",
         FakeResponse::raw(R"({"resCode":"OK"})", "text/plain"),
         {},
         false,
         QJsonValue::Null},
        {"a list", FakeResponse::json(QJsonArray {1, 2}), {}, false, QJsonValue::Null},
        {"nothing", FakeResponse::raw({}, "application/json"), {}, false, QJsonValue::Null},
        {"the number 200", FakeResponse::envelope(5, 200), u"200"_s, true, 5},
        {"the real 200.5", FakeResponse::raw(R"({"resCode":200.5,"resContent":5})", "application/json"), u"200.5"_s,
         false, QJsonValue::Null},
        {"a bare number", FakeResponse::raw("200", "application/json"), {}, false, QJsonValue::Null},
        {"ok with blanks", FakeResponse::envelope(5, u" ok "_s), u"OK"_s, true, 5},
        {"FAIL", FakeResponse::envelope(5, u"FAIL"_s), u"FAIL"_s, false, QJsonValue::Null},
        {"SUCCESS", FakeResponse::envelope(5, u"SUCCESS"_s), u"SUCCESS"_s, false, QJsonValue::Null},
        {"0", FakeResponse::envelope(5, 0), u"0"_s, false, QJsonValue::Null},
        {"true", FakeResponse::envelope(5, true), u"TRUE"_s, false, QJsonValue::Null},
        {"null code", FakeResponse::envelope(5, QJsonValue::Null), {}, false, QJsonValue::Null},
        {"malformed JSON", FakeResponse::malformedJson(), {}, false, QJsonValue::Null},
    };
    for (const auto &c : cases) {
        // The path stays the same and each case registers its own response for it before asking,
        // so the loop needs no separate route per case.
        gateway.route("GET", u"/public/odd"_s, c.response);
        const auto result = run(ApiHttpJson::get(u"/public/odd"_s));
        // Even the malformed JSON has to arrive as a success, because a body that can't be decoded
        // is left to the readers below and is no transport error.
        ASSERT_TRUE(result && result->isSuccess()) << c.name;
        const QJsonObject envelope = ApiHttpJson::asMap(result->value());
        EXPECT_EQ(ApiHttpJson::resCode(envelope), c.resCode) << c.name;
        EXPECT_EQ(ApiHttpJson::isOk(envelope), c.ok) << c.name;
        // The content is handed out only with a good code. The FAIL envelope also carries a 5, yet
        // reading it gives null, so a caller can't use the data of a failed answer by mistake.
        EXPECT_EQ(ApiHttpJson::content(envelope), c.content) << c.name;
    }
}

TEST_F(ApiHttpManagerTest, StatusesAndTransportFailuresAreClassified)
{
    gateway.route("GET", u"/public/missing"_s, FakeResponse::error(404));
    gateway.route("GET", u"/public/busy"_s, FakeResponse::error(503));
    // The 4000 characters make the body long enough to be cut in the middle: the headers and some
    // of the body arrive, then the connection drops.
    gateway.route(
        "GET", u"/public/cut"_s,
        FakeResponse::envelope(QJsonObject {{u"long"_s, QString(4000, u'x')}}).withDrop(FakeDrop::AfterPartialBody));
    gateway.route("GET", u"/public/closed"_s, FakeResponse::envelope({}).withDrop(FakeDrop::BeforeResponse));
    // The counter is static and earlier tests may have raised it, so only its growth from this
    // point is compared.
    const quint64 evidence = NetworkReachability::httpSuccessEvidenceCount();

    const auto missing = run(ApiHttpJson::get(u"/public/missing"_s));
    ASSERT_TRUE(missing && !missing->isSuccess());
    EXPECT_EQ(missing->error().kind, ApiHttpErrorKind::badResponse);
    ASSERT_TRUE(missing->error().response);
    EXPECT_EQ(missing->error().response->statusCode, 404);
    // An error with a response keeps its decoded body, so the envelope readers work on a failure
    // as they do on a success. The 404 comes back here as the code "404".
    EXPECT_EQ(ApiHttpJson::resCode(ApiHttpJson::asMap(*missing->error().response)), u"404"_s);
    // Only the 503 below counts as service unavailable, not just any error status.
    EXPECT_FALSE(ApiHttpJson::isHttpServiceUnavailable(*missing));
    EXPECT_EQ(NetworkReachability::httpSuccessEvidenceCount(), evidence + 1) << "a 404 is still an answer";

    const auto busy = run(ApiHttpJson::get(u"/public/busy"_s));
    ASSERT_TRUE(busy && !busy->isSuccess());
    EXPECT_TRUE(ApiHttpJson::isHttpServiceUnavailable(*busy));

    // A body shorter than its Content-Length never counts as a success.
    const auto cut = run(ApiHttpJson::get(u"/public/cut"_s));
    ASSERT_TRUE(cut && !cut->isSuccess());
    EXPECT_EQ(cut->error().kind, ApiHttpErrorKind::connectionError) << cut->error().describe().toStdString();
    // Although headers and part of the body had arrived, the error carries no response, so a
    // caller can't mistake the fragment for an answer.
    EXPECT_FALSE(cut->error().response);

    const auto closed = run(ApiHttpJson::get(u"/public/closed"_s));
    ASSERT_TRUE(closed && !closed->isSuccess());
    EXPECT_EQ(closed->error().kind, ApiHttpErrorKind::connectionError);

    // Bound but never listening: a connection there is refused, and nobody
    // else can take the port while the socket holds it.
    QTcpSocket deaf;
    // Port 0 lets the system choose a free port, which localPort() then reports. The socket has to
    // stay alive until the request below is over.
    ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    // Points the singleton at the dead port, so requests from here on no longer reach the gateway.
    ApiHttpManager::instance().init(
        ApiHttpConfig {.baseUrl = u"http://127.0.0.1:"_s + QString::number(deaf.localPort())});
    // Read afresh, because the 404 above has already raised the counter.
    const quint64 beforeRefused = NetworkReachability::httpSuccessEvidenceCount();
    // The same path that gave a 404 before. It now fails with a different kind, because the
    // refused connection decides and not the route.
    const auto refused = run(ApiHttpJson::get(u"/public/missing"_s));
    ASSERT_TRUE(refused && !refused->isSuccess());
    EXPECT_EQ(refused->error().kind, ApiHttpErrorKind::connectionError);
    EXPECT_FALSE(ApiHttpJson::isHttpServiceUnavailable(*refused));
    EXPECT_EQ(NetworkReachability::httpSuccessEvidenceCount(), beforeRefused) << "no answer, no evidence";
}

TEST_F(ApiHttpManagerTest, AStalledStreamFailsAfterItsReceiveTimeout)
{
    signInHeaders();
    // Each hold stops the response until the test releases it by name, so the test decides when a
    // chunk leaves the gateway and how much clock time lies between two chunks.
    gateway.route("POST", u"/pellax-chat/stream"_s,
                  FakeResponse::eventStream({StreamStep::write("data: one\n\n"), StreamStep::hold(u"two"_s),
                                             StreamStep::write("data: two\n\n"), StreamStep::hold(u"three"_s),
                                             StreamStep::write("data: three\n\n"), StreamStep::hold(u"four"_s),
                                             StreamStep::write("data: four\n\n"), StreamStep::hold(u"stall"_s)}));
    // In place before the stream is opened, so that the receive time-out is measured on the fake
    // clock and the test needs no real seconds.
    ScopedFakeClock clock;
    auto token = ApiHttpCancelToken::create();
    const ApiHttpHeaders headers {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};
    // The request's own time-out, not the client's 30 s.
    ASSERT_EQ(ApiHttpManager::instance().config().receiveTimeout, 30000);
    const auto opened = run(ApiHttpManager::instance().postStream(u"/pellax-chat/stream"_s, token,
                                                                  QJsonObject {{u"q"_s, 1}}, headers, 12s));
    ASSERT_TRUE(opened && opened->isSuccess());
    const std::shared_ptr<ApiHttpByteStream> stream = opened->value().stream;
    ASSERT_TRUE(stream);
    QByteArray received;
    // takeAvailable hands over what has come in since the last call, so the pieces are collected
    // in `received`. A chunk may arrive split, and searching only the newest piece could miss it.
    const auto receives = [&](QByteArrayView chunk) {
        return waitUntil([&] {
            received += stream->takeAvailable();
            return received.contains(chunk);
        });
    };
    ASSERT_TRUE(receives("one"));

    // Every chunk restarts the wait: 16 s in all, but never 12 s of silence.
    clock->advance(8s);
    gateway.release(u"two"_s);
    ASSERT_TRUE(receives("two"));
    clock->advance(8s);
    gateway.release(u"three"_s);
    ASSERT_TRUE(receives("three")) << "a chunk 8 s after the last one is in time";
    // A gap just short of the time-out.
    clock->advance(11s);
    gateway.release(u"four"_s);
    ASSERT_TRUE(receives("four")) << "11 s of silence is within the time-out";
    // By now 8 + 8 + 11 = 27 s have passed since the opening, more than twice the limit, and the
    // stream is still open.
    EXPECT_FALSE(stream->isFinished());

    // Waits until the gateway has written "four" and stands at the last hold, so no chunk is on
    // its way that could restart the count after the clock is moved.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"stall"_s) == 1; }));
    // Exactly the limit: a silence of 12 s already fails, whereas 11 s passed above.
    clock->advance(12s);
    ASSERT_TRUE(waitUntil([&] { return stream->isFinished(); })) << "12 s of silence is not";
    ASSERT_TRUE(stream->httpError());
    EXPECT_EQ(stream->httpError()->kind, ApiHttpErrorKind::receiveTimeout);
    // The message names the limit that applied, in milliseconds: 12 s gives 12000, while the
    // client's default would give 30000.
    EXPECT_THAT(stream->httpError()->message.toStdString(), ::testing::HasSubstr("12000 ms"));
    // Lets the held response go, so the gateway does not keep it waiting after the test has ended.
    gateway.release(u"stall"_s);
}

TEST_F(ApiHttpManagerTest, StreamsKeepTheirDefaultTimeoutsAndPaths)
{
    signInHeaders();
    gateway.route("GET", u"/grpc-central-provider/api/sse/subscribe"_s,
                  FakeResponse::eventStream({StreamStep::write(": hi\n\n"), StreamStep::hold(u"push"_s)}));
    ScopedFakeClock clock;
    // No path, headers or time-out are given, so what the checks below find are the defaults of
    // getStream.
    const auto opened = run(ApiHttpManager::instance().getStream(ApiHttpCancelToken::create()));
    ASSERT_TRUE(opened && opened->isSuccess());
    const RecordedRequest request = gateway.requests().last();
    EXPECT_EQ(request.path, u"/grpc-central-provider/api/sse/subscribe"_s);
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("x-user-id"), "u-1");
    const std::shared_ptr<ApiHttpByteStream> stream = opened->value().stream;
    // Both conditions are needed: the gateway has to have reached its hold and the client has to
    // have read the first bytes. If they arrived after the clock had moved, the count would
    // restart and the 120 s below would not add up.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"push"_s) == 1 && stream->bytesReceived() > 0; }));
    // 119 s pass without an end and one more second brings it, which puts the limit at 120 s. That
    // is four times the 30 s of ordinary requests, since a subscription may stay silent for long.
    clock->advance(119s);
    EXPECT_FALSE(stream->isFinished());
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return stream->isFinished(); }));
    ASSERT_TRUE(stream->httpError());
    EXPECT_EQ(stream->httpError()->kind, ApiHttpErrorKind::receiveTimeout);
    gateway.release(u"push"_s);
}

TEST_F(ApiHttpManagerTest, CancellingEndsARequestAsACancellation)
{
    // The script holds before it writes any body, so the request can't finish by itself and only
    // the cancelling can end it.
    gateway.route("GET", u"/public/slow"_s, FakeResponse::eventStream({StreamStep::hold(u"never"_s)}).withStatus(200));
    auto token = ApiHttpCancelToken::create();
    // The task is kept and not yet waited for. QCoro tasks start at once, so the request proceeds
    // while waitUntil runs below.
    auto task = ApiHttpManager::instance().get(u"/public/slow"_s, {.cancelToken = token});
    // Cancels only after the gateway has the request in hand. Cancelling earlier would test a
    // request that was never sent.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"never"_s) == 1; }));
    token->cancel();
    const auto result = test::waitFor(std::move(task));
    ASSERT_TRUE(result && !result->isSuccess());
    EXPECT_EQ(result->error().kind, ApiHttpErrorKind::cancel);
    gateway.release(u"never"_s);
}

TEST_F(ApiHttpManagerTest, DownloadsSkipTheCommonHeadersAndTheSessionCheck)
{
    // With an empty cache there is neither a session nor a common header to send, and the download
    // has to work all the same.
    ApiHttpManager::replaceSyncHeaders({});
    // Declared before the file, so the file is closed first at the end and the folder is then
    // removed with its content.
    QTemporaryDir folder;
    const QString target = folder.filePath(u"object.bin"_s);
    const auto result
        = run(ApiHttpManager::instance().download(gateway.url(u"/outside/object.bin"_s).toString(), target));
    ASSERT_TRUE(result && result->isSuccess());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "blob");
    EXPECT_FALSE(gateway.requests().last().hasHeader("x-platform-type"));
}

TEST_F(ApiHttpManagerTest, InitBuildsTheChainInItsFixedOrderAndReplacesTheClient)
{
    ApiHttpManager &http = ApiHttpManager::instance();
    // Holding the old client keeps it alive past init. It also keeps its address taken, so the
    // comparison of pointers below can't be fooled by a new client built in the same place.
    const std::shared_ptr<const ApiHttpClient> first = http.client();
    // The names are compared as text, with the leading underscore where there is one. Renaming or
    // moving an interceptor breaks this test on purpose, as the order decides which one sees a
    // request first.
    const QStringList order {u"_SystemProxyInterceptor"_s, u"AuthSessionInterceptor"_s, u"_HeaderInterceptor"_s,
                             u"_LogInterceptor"_s, u"_ErrorInterceptor"_s};
    EXPECT_EQ(first->interceptorNames(), order);
    http.init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString()});
    EXPECT_NE(http.client(), first);
    EXPECT_EQ(http.client()->interceptorNames(), order);
    // The config given to init names only the base URL, so these are the built-in time-outs.
    EXPECT_EQ(http.config().connectTimeout, 30000);
    EXPECT_EQ(http.config().receiveTimeout, 30000);

    // A request made on the old client still finishes there.
    gateway.routeEnvelope("GET", u"/public/ping"_s, QJsonObject {});
    ApiHttpRequest request;
    request.path = u"/public/ping"_s;
    request.options.method = u"GET"_s;
    // Goes to the old client directly and not through the manager, which already holds the new
    // one. This is the position of a caller that took its client just before init ran.
    EXPECT_TRUE(succeeds(ApiHttpClient::fetch(first, request)));
}

TEST_F(ApiHttpManagerTest, DebugSummariesRedactCredentials)
{
    LogInterceptor::setTraceForTesting(true);
    signInHeaders(u"u-7"_s, u"secret-token-7"_s);
    // The answer carries a secret too. With the cached token, the authorization header and the
    // query parameter, that makes four different ways for a credential to get into a summary.
    gateway.routeEnvelope("GET", u"/pellax-account/tokens"_s, QJsonObject {{u"userToken"_s, u"secret-token-8"_s}});
    ScopedLogCapture logs;
    ApiHttpOptions options;
    options.headers = {{u"authorization"_s, u"Bearer secret-bearer"_s}};
    ASSERT_TRUE(succeeds(ApiHttpManager::instance().get(
        u"/pellax-account/tokens"_s,
        {.queryParameters = {{u"userId"_s, u"u-7"_s}, {u"userToken"_s, u"secret-query"_s}}, .options = options})));
    const QString all = logs.lines().join(u'\n');
    // Proves first that the request was logged at all. Without it, the search for secrets below
    // would also pass on an empty log.
    EXPECT_TRUE(all.contains(u"[ApiHttp] --> GET"_s)) << all.toStdString();
    for (const QString &secret : {u"secret-token-7"_s, u"secret-token-8"_s, u"secret-bearer"_s, u"secret-query"_s})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    // The user id stays readable, so redaction goes by field and does not blank out whole headers.
    EXPECT_TRUE(all.contains(u"x-user-id: u-7"_s));
}

TEST_F(ApiHttpManagerTest, TheTraceKeepsNoSignInSecret)
{
    signInHeaders(u"u-7"_s, u"secret-token-7"_s);
    // Shared by three sign-in routes, so one search for its token covers the answers of all three.
    const QJsonObject session {{u"userId"_s, u"u-7"_s}, {u"userToken"_s, u"secret-session-token"_s}};
    gateway.routeEnvelope("POST", u"/pellax-account/tokens"_s, session);
    gateway.routeEnvelope("POST", u"/pellax-account/mobile-captchas"_s, QJsonValue::Null);
    gateway.routeEnvelope("POST", u"/pellax-account/auth/login/google"_s, session);
    gateway.routeEnvelope("POST", u"/pellax-account/auth/login/apple"_s, session);
    // The token in this answer differs from the one polled with later, so a leak shows whether it
    // came from a response or from a request.
    gateway.routeEnvelope("POST", u"/pellax-account/auth/email/send-magic-link"_s,
                          QJsonObject {{u"loginToken"_s, u"secret-login-token-sent"_s}});
    gateway.routeEnvelope("GET", u"/pellax-account/auth/magic/status"_s,
                          QJsonObject {{u"status"_s, u"success"_s}, {u"userToken"_s, u"secret-session-token"_s}});
    gateway.routeEnvelope("POST", u"/pellax-chat/profile"_s, QJsonObject {});

    LogInterceptor::setTraceForTesting(true);
    // Starts after the routes are set up, so the captured lines belong to the calls below and can
    // be counted.
    ScopedLogCapture logs;
    ApiService account(AppEnvironment::pro);
    // Covers a captcha code and a phone number in a request body. Both are plain digits with
    // nothing secret in their look, so they can be hidden only by knowing the field.
    EXPECT_TRUE(succeeds(account.loginWithCaptcha(u"246810"_s, u"+8613800138000"_s)));
    EXPECT_TRUE(succeeds(account.sendMobileCaptcha(u"+8613911112222"_s)));
    EXPECT_TRUE(succeeds(account.loginWithGoogle(u"secret-google-id-token"_s)));
    EXPECT_TRUE(succeeds(account.loginWithApple(u"a@example.com"_s, std::nullopt, u"secret-apple-identity"_s)));
    EXPECT_TRUE(succeeds(account.sendEmailMagicLink(u"a@example.com"_s)));
    EXPECT_TRUE(succeeds(account.getMagicLinkStatus(u"secret-login-token-polled"_s)));
    ApiHttpOptions options;
    options.headers = {{u"Cookie"_s, u"sid=secret-cookie"_s}, {u"Proxy-Authorization"_s, u"Basic secret-proxy"_s}};
    // The key has a capital P, so a match on lower-case names alone would miss it. The theme
    // beside it is harmless and has to remain in the log.
    const QJsonObject profile {{u"Password"_s, u"secret-password"_s}, {u"theme"_s, 2}};
    const auto saved
        = run(ApiHttpManager::instance().post(u"/pellax-chat/profile"_s, {.data = profile, .options = options}));
    EXPECT_TRUE(saved && saved->isSuccess());

    const QString all = logs.lines().join(u'\n');
    // Six account calls and the profile request make seven, each with one line out and one line
    // back. A missing line would make the search for secrets below meaningless.
    EXPECT_EQ(logs.lines().filter(u"[ApiHttp] --> "_s).size(), 7) << all.toStdString();
    EXPECT_EQ(logs.lines().filter(u"[ApiHttp] <-- 200 "_s).size(), 7) << all.toStdString();
    // The phone numbers are searched without their country code, so a log that dropped the prefix
    // but kept the rest would still be caught.
    for (const QString &secret :
         {u"secret-token-7"_s, u"secret-session-token"_s, u"246810"_s, u"13800138000"_s, u"13911112222"_s,
          u"secret-google-id-token"_s, u"secret-apple-identity"_s, u"secret-login-token-sent"_s,
          u"secret-login-token-polled"_s, u"secret-cookie"_s, u"secret-proxy"_s, u"secret-password"_s})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << "\n" << all.toStdString();
    // What is no secret stays readable.
    EXPECT_TRUE(all.contains(u"mobileCaptchaType"_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"\"theme\":2"_s)) << all.toStdString();

    // With the trace off, as in a build for users, nothing is summarised.
    LogInterceptor::setTraceForTesting(false);
    ScopedLogCapture quiet;
    // Repeats a call that was logged above, so the silence comes from the switch and not from a
    // different kind of request.
    EXPECT_TRUE(succeeds(account.loginWithCaptcha(u"246810"_s, u"+8613800138000"_s)));
    EXPECT_EQ(quiet.count(LogLevel::Debug, u"ApiHttp"), 0) << quiet.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace nolk::test
