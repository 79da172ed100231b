/*
 * Compares a GET through a bare QNetworkAccessManager with the same GET through ApiHttpManager,
 * and times the decoding of a large JSON envelope without any network. Both GETs go to one fake
 * gateway created in this process on first use, so the gap between their figures is what the
 * manager's layers add. Each request sets a flag when it ends, and spinUntil turns the event loop
 * until then.
 */
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/http/api_http_transport.h"
#include "runtime/log/log.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One gateway for the whole run; a small envelope on a path that needs no session.
nolk::test::FakeGateway &gateway()
{
    // Created on the first call and kept until the process ends. The raised log level also stays
    // in force for whatever runs afterwards.
    static nolk::test::FakeGateway *server = [] {
        // Console lines would measure the terminal, not the chain.
        nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
        auto *created = new nolk::test::FakeGateway();
        created->listen();
        created->routeEnvelope("GET", u"/public/bench"_s, QJsonObject {{u"id"_s, 1}, {u"name"_s, u"bench"_s}});
        return created;
    }();
    return *server;
}

void spinUntil(const bool &done)
{
    // Bounds the wait, so a request that is never answered cannot hang the run; the function then
    // returns with the flag still false.
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The bare transport: one QNetworkAccessManager request to the same server.
void BM_BareNetworkAccessManagerGet(benchmark::State &state)
{
    QNetworkAccessManager network;
    const QNetworkRequest request(gateway().url(u"/public/bench"_s));
    for (auto _ : state) {
        bool done = false;
        QNetworkReply *reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
        spinUntil(done);
        // Reading the body is inside the timed loop, as the other GET's figure includes its
        // envelope handling.
        benchmark::DoNotOptimize(reply->readAll());
        reply->deleteLater();
    }
}
BENCHMARK(BM_BareNetworkAccessManagerGet)->Unit(benchmark::kMicrosecond);

// The same request through the manager: five steps, common headers, envelope decoding.
void BM_InterceptorChainGet(benchmark::State &state)
{
    // The manager is one shared instance, so its base URL and headers are set once, before timing
    // starts. The relative path in the loop relies on that base URL.
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway().baseUrl().toString()});
    nolk::ApiHttpManager::replaceSyncHeaders(
        nolk::CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.0.0"_s, true, u"UTC"_s, u"u-1"_s, u"tok-1"_s));
    for (auto _ : state) {
        // The lambda below captures nothing and takes the flag as a parameter. Its closure is a
        // temporary that is gone by the time the coroutine resumes, and captures would go with it,
        // whereas parameters are kept in the coroutine frame.
        bool done = false;
        [](bool *flag) -> QCoro::Task<> {
            QCoro::Task<nolk::ApiHttpResult> task = nolk::ApiHttpManager::instance().get(u"/public/bench"_s);
            const nolk::ApiHttpResult result = co_await std::move(task);
            benchmark::DoNotOptimize(nolk::ApiHttpJson::isOk(nolk::ApiHttpJson::asMap(result.value())));
            *flag = true;
        }(&done);
        spinUntil(done);
    }
}
BENCHMARK(BM_InterceptorChainGet)->Unit(benchmark::kMicrosecond);

QByteArray megabyteEnvelope()
{
    QJsonArray items;
    qsizetype size = 0;
    // Size is an estimate of 80 bytes per item, which saves serialising to measure. The loop ends
    // after 13108 items, since 13107 * 80 = 1048560 is still below 1048576.
    for (int i = 0; size < 1024 * 1024; ++i) {
        const QString title = u"meeting note "_s + QString::number(i);
        const QJsonObject item {
            {u"id"_s, i}, {u"title"_s, title}, {u"score"_s, i * 0.5}, {u"tags"_s, QJsonArray {u"a"_s, u"b"_s}}};
        items.append(item);
        size += 80;
    }
    const QJsonObject envelope {
        {u"resCode"_s, u"OK"_s}, {u"resMessage"_s, u"success"_s}, {u"resContent"_s, QJsonObject {{u"items"_s, items}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

void BM_EnvelopeDecode1MB(benchmark::State &state)
{
    const QByteArray body = megabyteEnvelope();
    for (auto _ : state) {
        // Each pass covers the whole path from raw bytes to content: parse by content type, view
        // as a map, take the content out.
        const QJsonValue decoded = nolk::ApiHttpTransport::decodeBody(body, "application/json; charset=utf-8");
        const QJsonObject envelope = nolk::ApiHttpJson::asMap(decoded);
        benchmark::DoNotOptimize(nolk::ApiHttpJson::content(envelope));
    }
    // Uses the real length of the serialised body, not the estimate that sized it.
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_EnvelopeDecode1MB)->Unit(benchmark::kMillisecond);

} // namespace
