/*
 * Checks how the proxy of a connection is chosen from the environment variables and the system's
 * settings, and how those settings are fetched, probed and refreshed. A ScriptedProxySource stands
 * in for the system: a test sets its answer, runs a refresh, then asks resolveNolkProxy for the
 * rule that a URL gets. The fixture's local sockets supply proxies that can be reached and one
 * that refuses, as an unreachable proxy is not used. Environment and overrides are state of the
 * whole process, so scoped objects restore the variables and the fixture resets the overrides
 * before and after each test.
 */
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/proxy/system_proxy_settings.h"
#include "app/network/proxy/system_proxy_source.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"

#include <QtCore/QHash>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Both spellings are listed because either one can decide the proxy; leaving one out would let the
// machine's own setting into the tests.
const QStringList kProxyVariables {u"http_proxy"_s, u"https_proxy"_s, u"no_proxy"_s,
                                   u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"NO_PROXY"_s};

// Sets the proxy variables for the scope and puts the others back after.
class ScopedProxyEnvironment final {
public:
    // Names missing from values are removed, not left alone, so an empty hash gives a test an
    // environment without proxy variables whatever the machine has set.
    explicit ScopedProxyEnvironment(const QHash<QString, QString> &values)
    {
        for (const QString &name : kProxyVariables) {
            const QByteArray key = name.toLatin1();
            // Saving only the names that are set lets the destructor tell "was empty" from "was
            // not set".
            if (qEnvironmentVariableIsSet(key.constData()))
                m_saved.insert(name, qEnvironmentVariable(key.constData()));
            if (values.contains(name))
                qputenv(key.constData(), values.value(name).toUtf8());
            else
                qunsetenv(key.constData());
        }
    }
    // A name with no saved value is removed again, since a variable that is set but empty is not
    // the same as one that is missing.
    ~ScopedProxyEnvironment()
    {
        for (const QString &name : kProxyVariables) {
            const QByteArray key = name.toLatin1();
            if (m_saved.contains(name))
                qputenv(key.constData(), m_saved.value(name).toUtf8());
            else
                qunsetenv(key.constData());
        }
    }

private:
    QHash<QString, QString> m_saved;
};

// Sets one variable for the scope and restores its earlier state, for switches that are not among
// the proxy variables.
class ScopedEnv final {
public:
    // The old state is read in the initialiser list, which runs before the body overwrites the
    // variable.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// The system's answer as the test scripts it; reads are counted, and a
// held source answers only when released.
class ScriptedProxySource final : public SystemProxySettingsSource {
public:
    // A test that forgets to script an answer gets an unavailable source, not an empty but valid
    // set of settings.
    SystemProxySourceAnswer answer = SystemProxySourceAnswer::unavailable(u"not scripted"_s);
    int reads = 0;
    bool hold = false;
    SignalLatch release;

    QCoro::Task<SystemProxySourceAnswer> read() override
    {
        // Counted before the wait, so a test can see that a held read has begun while its answer
        // is still outstanding.
        ++reads;
        // The latch is asked first because awaiting a signal waits for its next emission; a read
        // that starts after the release would otherwise hang. The answer is copied after the wait,
        // so a held read returns what is scripted at the release.
        if (hold && !release.isFired())
            co_await qCoro(&release, &SignalLatch::fired);
        // A copy: GCC 12 moves from a member named in co_return.
        const SystemProxySourceAnswer copy = answer;
        co_return copy;
    }
};

// Builds an endpoint map that the parser accepts: enabled is a real bool, because the number 1
// does not count as enabled. The port parameter is 16 bits wide, so ports out of range need a map
// written by hand.
QVariantMap endpoint(quint16 port, const QString &kind = u"http"_s)
{
    return {{u"enabled"_s, true}, {u"host"_s, u"127.0.0.1"_s}, {u"port"_s, int(port)}, {u"kind"_s, kind}};
}

// Gives each test a fresh scripted source and four local ports. The source is shared with the
// bridge, so a test can change the answer or read the count after handing it over.
class SystemProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSystemProxyForTesting();
        source = std::make_shared<ScriptedProxySource>();
        SystemProxyBridge::setSourceForTesting(source);
        // Port 0 lets the system pick free ports, so parallel test runs do not collide. Nothing
        // here accepts connections or speaks a proxy protocol: a completed TCP connection is
        // enough to count as reachable.
        for (QTcpServer *server : {&httpProxy, &httpsProxy, &socksProxy})
            ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        // Binding keeps the port taken, so no other program can start listening there and make the
        // refusing proxy answer.
        ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    }
    void TearDown() override { resetSystemProxyForTesting(); }

    // Forced by default, because an unforced refresh within a second of the last one would reuse
    // the old answer and a newly scripted one would go unseen.
    bool refresh(bool force = true) { return test::waitFor(refreshSystemProxyHttpOverrides(force)); }

    // "{http}", "{https}", "{socks}" and "{deaf}" stand for the test's ports.
    QString expand(QString text) const
    {
        return text.replace(u"{http}"_s, QString::number(httpProxy.serverPort()))
            .replace(u"{https}"_s, QString::number(httpsProxy.serverPort()))
            .replace(u"{socks}"_s, QString::number(socksProxy.serverPort()))
            .replace(u"{deaf}"_s, QString::number(deaf.localPort()));
    }

    std::shared_ptr<ScriptedProxySource> source;
    QTcpServer httpProxy;
    QTcpServer httpsProxy;
    QTcpServer socksProxy;
    QTcpSocket deaf; // bound, never listening: connections there are refused
};

// One row of the choice table. Besides the endpoints named below, "deaf" puts the port that
// refuses connections under https. The expected rule is DIRECT, or PROXY or SOCKS followed by host
// and port.
struct ChooserCase {
    const char *name;
    QHash<QString, QString> environment;
    // "http", "https", "socks": an endpoint on that test proxy; "bypass": the list.
    QStringList endpoints;
    QStringList bypass;
    const char *url;
    const char *expected;
};

TEST_F(SystemProxyTest, ChoosesTheProxyOfEachConnection)
{
    const std::vector<ChooserCase> cases {
        {"no settings, no variables", {}, {}, {}, "https://api.example.com/x", "DIRECT"},
        {"http endpoint for http", {}, {u"http"_s}, {}, "http://api.example.com/x", "PROXY 127.0.0.1:{http}"},
        {"https falls back to http", {}, {u"http"_s}, {}, "https://api.example.com/x", "PROXY 127.0.0.1:{http}"},
        {"https-only settings serve https",
         {},
         {u"https"_s},
         {},
         "https://api.example.com/x",
         "PROXY 127.0.0.1:{https}"},
        {"https-only settings serve wss", {}, {u"https"_s}, {}, "wss://api.example.com/ws", "PROXY 127.0.0.1:{https}"},
        {"https-only settings leave http direct", {}, {u"https"_s}, {}, "http://api.example.com/x", "DIRECT"},
        {"https-only settings leave ws direct", {}, {u"https"_s}, {}, "ws://api.example.com/ws", "DIRECT"},
        {"socks serves what https-only settings do not",
         {},
         {u"https"_s, u"socks"_s},
         {},
         "http://api.example.com/x",
         "SOCKS 127.0.0.1:{socks}"},
        {"socks alone serves https", {}, {u"socks"_s}, {}, "https://api.example.com/x", "SOCKS 127.0.0.1:{socks}"},
        {"https_proxy wins over the system",
         {{u"https_proxy"_s, u"http://10.9.9.9:3128"_s}},
         {u"https"_s},
         {},
         "https://api.example.com/x",
         "PROXY 10.9.9.9:3128"},
        {"HTTPS_PROXY in capitals wins too",
         {{u"HTTPS_PROXY"_s, u"10.9.9.9:3129"_s}},
         {u"https"_s},
         {},
         "wss://api.example.com/ws",
         "PROXY 10.9.9.9:3129"},
        {"http_proxy does not serve https",
         {{u"http_proxy"_s, u"http://10.9.9.9:3128"_s}},
         {u"https"_s},
         {},
         "https://api.example.com/x",
         "PROXY 127.0.0.1:{https}"},
        {"a socks variable",
         {{u"http_proxy"_s, u"socks5://10.9.9.9:1080"_s}},
         {},
         {},
         "ws://api.example.com/ws",
         "SOCKS 10.9.9.9:1080"},
        {"no_proxy sends the variable's host direct, the system takes over",
         {{u"https_proxy"_s, u"http://10.9.9.9:3128"_s}, {u"no_proxy"_s, u"localhost,.example.com"_s}},
         {u"https"_s},
         {},
         "https://api.example.com/x",
         "PROXY 127.0.0.1:{https}"},
        {"a variable with a port outside the range is ignored",
         {{u"https_proxy"_s, u"http://10.9.9.9:70000"_s}},
         {},
         {},
         "https://api.example.com/x",
         "DIRECT"},
        {"<local> bypasses 192.168/16", {}, {u"http"_s}, {u"<local>"_s}, "http://192.168.4.20/x", "DIRECT"},
        {"<local> bypasses 172.16/12", {}, {u"http"_s}, {u"<local>"_s}, "http://172.31.0.9/x", "DIRECT"},
        {"<local> keeps 172.32 on the proxy",
         {},
         {u"http"_s},
         {u"<local>"_s},
         "http://172.32.0.9/x",
         "PROXY 127.0.0.1:{http}"},
        {"<local> bypasses .local names", {}, {u"http"_s}, {u"<local>"_s}, "http://printer.local/x", "DIRECT"},
        {"<local>; bypasses localhost", {}, {u"http"_s}, {u" <LOCAL>; "_s}, "http://localhost:8080/x", "DIRECT"},
        {"private ranges need <local>",
         {},
         {u"http"_s},
         {u"example.org"_s},
         "http://10.1.2.3/x",
         "PROXY 127.0.0.1:{http}"},
        {"*. bypasses the bare domain", {}, {u"https"_s}, {u"*.corp.example"_s}, "https://corp.example/x", "DIRECT"},
        {"*. bypasses sub-domains", {}, {u"https"_s}, {u"*.corp.example"_s}, "wss://a.b.corp.example/ws", "DIRECT"},
        {"*. needs the full stop",
         {},
         {u"https"_s},
         {u"*.corp.example"_s},
         "https://evilcorp.example/x",
         "PROXY 127.0.0.1:{https}"},
        {"an exact entry, letter case ignored",
         {},
         {u"https"_s},
         {u"API.Example.com"_s},
         "https://api.example.com/x",
         "DIRECT"},
        {"a plain suffix matches only by equality",
         {},
         {u"https"_s},
         {u"example.com"_s},
         "https://api.example.com/x",
         "PROXY 127.0.0.1:{https}"},
        {"a proxy that refuses TCP is not used", {}, {u"deaf"_s}, {}, "https://api.example.com/x", "DIRECT"},
        {"the variables still apply with a dead system proxy",
         {{u"https_proxy"_s, u"10.9.9.9:3128"_s}},
         {u"deaf"_s},
         {},
         "https://api.example.com/x",
         "PROXY 10.9.9.9:3128"},
    };

    for (const ChooserCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so the variables of one row are gone before the next row
        // sets its own.
        const ScopedProxyEnvironment environment(row.environment);
        QVariantMap map;
        for (const QString &kind : row.endpoints) {
            if (kind == u"http"_s)
                map.insert(u"http"_s, endpoint(httpProxy.serverPort()));
            else if (kind == u"https"_s)
                map.insert(u"https"_s, endpoint(httpsProxy.serverPort()));
            else if (kind == u"socks"_s)
                map.insert(u"socks"_s, endpoint(socksProxy.serverPort(), u"socks"_s));
            else if (kind == u"deaf"_s)
                map.insert(u"https"_s, endpoint(deaf.localPort()));
        }
        if (!row.bypass.isEmpty())
            map.insert(u"bypassHosts"_s, row.bypass);
        source->answer = SystemProxySourceAnswer::of(map);
        // The refresh has to come after the answer is scripted and before the URL is resolved,
        // since resolving works from the settings that the last refresh took over.
        ASSERT_TRUE(refresh());
        const QUrl url(QString::fromLatin1(row.url));
        EXPECT_EQ(resolveNolkProxy(url), expand(QString::fromLatin1(row.expected)));

        // Every connection Qt makes without a proxy of its own asks the same hook.
        const QList<QNetworkProxy> fromQt = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
        // Asking Qt's own factory shows that the hook is really installed, and that its answer
        // agrees with the rule text once networkProxyFromRule has converted it.
        ASSERT_EQ(fromQt.size(), 1);
        EXPECT_EQ(fromQt.constFirst(), networkProxyFromRule(resolveNolkProxy(url)));
    }
}

TEST_F(SystemProxyTest, EndpointMapsThatCannotBeUsedAreLeftOut)
{
    // The port is compared only where used is true; rows that are refused carry 0 as a filler.
    struct Case {
        const char *name;
        QVariantMap map;
        bool used;
        int port;
    };
    // Port text is converted and a fraction is cut off, so "8080" and 8080.9 both give 8080, while
    // "80a" makes the endpoint unusable. The first row also has blanks around the host, which must
    // be gone from the parsed one.
    const std::vector<Case> cases {
        {"a port as text", {{u"enabled"_s, true}, {u"host"_s, u" p.example "_s}, {u"port"_s, u"8080"_s}}, true, 8080},
        {"a fractional port is truncated",
         {{u"enabled"_s, true}, {u"host"_s, u"p.example"_s}, {u"port"_s, 8080.9}},
         true,
         8080},
        {"enabled as the number 1", {{u"enabled"_s, 1}, {u"host"_s, u"p.example"_s}, {u"port"_s, 8080}}, false, 0},
        {"disabled", {{u"enabled"_s, false}, {u"host"_s, u"p.example"_s}, {u"port"_s, 8080}}, false, 0},
        {"a blank host", {{u"enabled"_s, true}, {u"host"_s, u"  "_s}, {u"port"_s, 8080}}, false, 0},
        {"port 0", {{u"enabled"_s, true}, {u"host"_s, u"p.example"_s}, {u"port"_s, 0}}, false, 0},
        {"a port that is not a number",
         {{u"enabled"_s, true}, {u"host"_s, u"p.example"_s}, {u"port"_s, u"80a"_s}},
         false,
         0},
        {"port 65535 is the last one",
         {{u"enabled"_s, true}, {u"host"_s, u"p.example"_s}, {u"port"_s, 65535}},
         true,
         65535},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<SystemProxyEndpoint> parsed = SystemProxyEndpoint::fromMap(row.map);
        ASSERT_EQ(parsed.has_value(), row.used);
        // A refused row passes the check above with an empty optional, which must not be
        // dereferenced.
        if (parsed) {
            EXPECT_EQ(parsed->port, row.port);
            EXPECT_EQ(parsed->host, u"p.example"_s);
        }
    }

    // Of the four entries " a " is trimmed, the null value and the empty text are dropped, and "b"
    // stays, which gives the 2 in the summary. The empty socks map yields no endpoint and so adds
    // nothing to it.
    const SystemProxySettings settings = SystemProxySettings::fromMap(
        {{u"bypassHosts"_s, QVariantList {u" a "_s, QVariant(), u""_s, u"b"_s}}, {u"socks"_s, QVariantMap {}}});
    EXPECT_EQ(settings.bypassHosts, (QStringList {u"a"_s, u"b"_s}));
    EXPECT_EQ(settings.debugSummary(), u"bypass=2"_s);
    EXPECT_EQ(SystemProxySettings {}.debugSummary(), u"none"_s);
}

TEST_F(SystemProxyTest, APortOutsideTheRangeIsIgnoredWithALogLineAndTheRestStillWorks)
{
    const ScopedProxyEnvironment environment({});
    // Must exist before the refresh, because the warning is logged while the answer is being
    // worked through.
    ScopedLogCapture logs;
    // The https map is written out because endpoint() takes a quint16, in which 70000 would wrap
    // to 4464 and pass as a valid port.
    source->answer = SystemProxySourceAnswer::of(
        {{u"https"_s, QVariantMap {{u"enabled"_s, true}, {u"host"_s, u"127.0.0.1"_s}, {u"port"_s, 70000}}},
         {u"http"_s, endpoint(httpProxy.serverPort())}});
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(logs.contains(LogLevel::Warning, u"SystemProxy", u"port 70000 outside 1..65535"));
    // The bad https endpoint is gone; https falls back to the good http one.
    EXPECT_EQ(resolveNolkProxy(QUrl(u"https://api.example.com/"_s)),
              u"PROXY 127.0.0.1:"_s + QString::number(httpProxy.serverPort()));
}

TEST_F(SystemProxyTest, AnyProbeFailureCountsAsUnreachable)
{
    // Two ways to fail: the local port refuses the connection, and names under .invalid are
    // reserved never to resolve. Both must come back as a plain false, not as an error or an
    // endless wait.
    for (const QString &host : {QString(u"127.0.0.1"_s), QString(u"proxy.invalid"_s)}) {
        SCOPED_TRACE(host.toStdString());
        SystemProxySettings settings;
        settings.https = SystemProxyEndpoint {host, deaf.localPort(), SystemProxyKind::http};
        // The outer optional tells whether the task finished in time, the bool inside it whether
        // the proxy answered, so the two are checked one after the other.
        const std::optional<bool> reachable = test::waitFor(isSystemProxyReachable(settings));
        ASSERT_TRUE(reachable);
        EXPECT_FALSE(*reachable);
    }
    const std::optional<bool> none = test::waitFor(isSystemProxyReachable(SystemProxySettings {}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "nothing to probe";

    // The probe covers the socks endpoint too, and an open port satisfies it although the server
    // behind it never speaks SOCKS.
    SystemProxySettings live;
    live.socks = SystemProxyEndpoint {u"127.0.0.1"_s, socksProxy.serverPort(), SystemProxyKind::socks};
    const std::optional<bool> answers = test::waitFor(isSystemProxyReachable(live));
    ASSERT_TRUE(answers);
    EXPECT_TRUE(*answers);
}

TEST_F(SystemProxyTest, RefreshesAreThrottledAndShared)
{
    // The throttle is measured on this clock, so the test can step to either side of the
    // one-second limit without sleeping.
    ScopedFakeClock clock;
    // An empty map is still an available answer, so the counts below measure throttling and not
    // retries after a failure.
    source->answer = SystemProxySourceAnswer::of({});
    ASSERT_TRUE(refresh(false));
    ASSERT_TRUE(refresh(false));
    EXPECT_EQ(source->reads, 1) << "two requests within a second share one refresh";
    clock->advance(999ms);
    ASSERT_TRUE(refresh(false));
    EXPECT_EQ(source->reads, 1);
    // 999 ms and 1 ms make exactly 1000 ms, the first moment at which an unforced request reads
    // again.
    clock->advance(1ms);
    ASSERT_TRUE(refresh(false));
    EXPECT_EQ(source->reads, 2) << "a request a second after the refresh completed triggers another";
    // The clock has not moved since the last refresh, so only the force flag can explain the third
    // read.
    ASSERT_TRUE(refresh(true));
    EXPECT_EQ(source->reads, 3) << "forced";

    // Concurrent callers, forced or not, wait for the one in progress.
    source->hold = true;
    // Moves past the throttle, so the unforced request below starts a refresh of its own instead
    // of reusing the last one.
    clock->advance(2s);
    // The flags are shared with the coroutines, which may still be waiting if the test leaves
    // early; plain locals would then be written after their end.
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    // The lambda captures nothing on purpose: a coroutine copies its parameters into its frame,
    // but captures stay in the lambda object.
    const auto track = [](QCoro::Task<> task, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
    };
    // QCoro tasks start running when called and go on after the returned Task is dropped, so both
    // requests are under way at once without being awaited here.
    track(refreshSystemProxyHttpOverrides(false), first);
    track(refreshSystemProxyHttpOverrides(true), second);
    // One read for two callers, and neither is done while the source is held.
    EXPECT_EQ(source->reads, 4);
    EXPECT_FALSE(*first || *second);
    source->release.fire();
    EXPECT_TRUE(test::waitUntil([&] { return *first && *second; }));
    // Still 4 after the release: the forced caller took the result of the refresh in progress and
    // did not queue another.
    EXPECT_EQ(source->reads, 4);
}

TEST_F(SystemProxyTest, AMissingSettingsServiceIsAnAnswer)
{
    const ScopedProxyEnvironment environment({});
    // No host in this test: its channel has no handler and answers at once.
    SystemProxyBridge::setSourceForTesting(nullptr);
    // The time limit is part of the check: with nobody on the channel, the read must come back as
    // unavailable with a reason and not wait for a reply.
    const std::optional<SystemProxySourceAnswer> answer = test::waitFor(createHostSystemProxySource()->read(), 3s);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->available);
    EXPECT_FALSE(answer->reason.isEmpty());

    ASSERT_TRUE(test::waitFor(refreshSystemProxyHttpOverrides(true), 3s));
    // Asserted first because the next line dereferences it. The hook is installed even when no
    // settings could be read, and value_or covers the case that it holds none.
    ASSERT_TRUE(NolkHttpOverrides::installed());
    EXPECT_FALSE(NolkHttpOverrides::installed()->settings().value_or(SystemProxySettings {}).hasEndpoint());
    EXPECT_EQ(resolveNolkProxy(QUrl(u"https://api.example.com/"_s)), u"DIRECT"_s);

    // A source that cannot be read leaves only the variables in force.
    source->answer = SystemProxySourceAnswer::unavailable(u"portal gone"_s);
    SystemProxyBridge::setSourceForTesting(source);
    // Nested inside the scope above: it saves the cleared variables and is destroyed first, so the
    // outer object restores the machine's own values last.
    const ScopedProxyEnvironment variables({{u"https_proxy"_s, u"10.9.9.9:3128"_s}});
    ASSERT_TRUE(refresh());
    EXPECT_EQ(resolveNolkProxy(QUrl(u"https://api.example.com/"_s)), u"PROXY 10.9.9.9:3128"_s);
}

TEST_F(SystemProxyTest, TheSettingsAreTheHostsAnswer)
{
    const ScopedProxyEnvironment environment({});
    SystemProxyBridge::setSourceForTesting(nullptr);
    // Declared before the fake host because the handler keeps a reference to it and must not
    // outlive it.
    QVariantMap answer {{u"https"_s, endpoint(httpsProxy.serverPort())},
                        {u"bypassHosts"_s, QVariantList {u"127.0.0.0/8"_s}}};
    const FakeHostChannel host(SystemProxyHostSource::kChannelName.toString(),
                               [&answer](const MethodCall &) { return MethodResult::success(answer); });
    ASSERT_TRUE(refresh());
    // A single refresh makes exactly one call on the channel.
    ASSERT_EQ(host.methods(), QStringList {u"getSettings"_s});
    ASSERT_TRUE(NolkHttpOverrides::installed());
    const std::optional<SystemProxySettings> settings = NolkHttpOverrides::installed()->settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->bypassHosts, QStringList {u"127.0.0.0/8"_s});
    EXPECT_EQ(resolveNolkProxy(QUrl(u"https://api.example.com/"_s)),
              u"PROXY 127.0.0.1:"_s + QString::number(httpsProxy.serverPort()));

    // A failing host is no proxy.
    const FakeHostChannel failing(SystemProxyHostSource::kChannelName.toString(),
                                  [](const MethodCall &) { return MethodResult::error(u"boom"_s, u"no"_s); });
    // The error reply turns into an answer marked unavailable, so the task itself completes. The
    // source is read directly, without a refresh.
    const std::optional<SystemProxySourceAnswer> failed = test::waitFor(createHostSystemProxySource()->read());
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->available);
}

TEST_F(SystemProxyTest, TurnedOffByTheEnvironmentNoSourceIsAskedAndNoHookInstalled)
{
    // Set before anything is installed or refreshed, so that the calls below already find the
    // feature turned off.
    const ScopedEnv disabled("NOLK_DISABLE_SYSTEM_PROXY", "1");
    // The scripted proxy would be usable, so a read count of 0 and a missing hook can only come
    // from the switch.
    source->answer = SystemProxySourceAnswer::of({{u"https"_s, endpoint(httpsProxy.serverPort())}});
    ASSERT_TRUE(test::waitFor(installSystemProxyHttpOverrides()));
    ASSERT_TRUE(refresh(false));
    EXPECT_EQ(source->reads, 0);
    EXPECT_FALSE(NolkHttpOverrides::installed());
    // Two layers again: the outer optional is the wait, the inner one the settings, which must be
    // absent although the task completed.
    const std::optional<std::optional<SystemProxySettings>> live = test::waitFor(resolveLiveSystemProxySettings());
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->has_value());

    // The WebSocket handshake still follows the variables.
    const ScopedProxyEnvironment variables({{u"https_proxy"_s, u"10.9.9.9:3128"_s}});
    EXPECT_EQ(nolkWebSocketProxy(QUrl(u"wss://api.example.com/ws"_s)),
              QNetworkProxy(QNetworkProxy::HttpProxy, u"10.9.9.9"_s, 3128));
    // Only the scheme changes, wss to https and ws to http; host, path and query stay as they are.
    // Any other scheme, such as ftp, comes back untouched.
    EXPECT_EQ(webSocketHandshakeUri(QUrl(u"wss://api.example.com/ws?a=1"_s)),
              QUrl(u"https://api.example.com/ws?a=1"_s));
    EXPECT_EQ(webSocketHandshakeUri(QUrl(u"ws://h/x"_s)), QUrl(u"http://h/x"_s));
    EXPECT_EQ(webSocketHandshakeUri(QUrl(u"ftp://h/x"_s)), QUrl(u"ftp://h/x"_s));
}

} // namespace
} // namespace nolk::test
