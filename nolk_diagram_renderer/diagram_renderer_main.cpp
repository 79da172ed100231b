// nolk_diagram_renderer: lays Mermaid diagrams out in an offscreen Qt WebEngine
// page and answers each with a PNG. It speaks JSON lines: a request on
// standard input, {"id", "source", "scale", "dark", "font", "colors",
// "maxLength", "maxEdges", "maxPixels", "maxArea", "minScale"}, gets {"id",
// "ok": true, "png", "width", "height", "scale"} (a drawing wider or higher
// than maxPixels, or of more than maxArea, at the scale asked comes at a
// smaller one) or {"id", "ok": false,
// "error"} ("tooLarge": true when even minScale is too large) on standard output, after one
// {"ready": true} once the page has loaded. It exits when its input closes and
// after --idle-ms without a request (60 s by default), so that the engine's
// memory goes with it. It is a process of its own because linking the web
// engine into the program costs its start about 26 MiB.

#include "nolk_diagram_renderer/offscreen_web_engine.h"

#include <QtCore/QByteArray>
#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QQueue>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPageUrl = "qrc:/nolk_diagram/diagram_page.html";
constexpr auto kDoneMark = QLatin1StringView("nolk-diagram-done ");

void writeLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Every request but the page's own files and the pictures it makes is
// refused, whatever a diagram asks for.
class LocalOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const bool own = url.scheme() == u"qrc" && url.path().startsWith(u"/nolk_diagram/");
        if (!own && url.scheme() != u"data")
            info.block(true);
    }
};

class DiagramPage final : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

Q_SIGNALS:
    void rendered(qint64 id);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &sourceId) override
    {
        if (sourceId == u"qrc:/nolk_diagram/diagram_render.js" && message.startsWith(kDoneMark))
            Q_EMIT rendered(message.mid(kDoneMark.size()).toLongLong());
    }
    // Nothing a diagram holds may run; should it, the program's log says so.
    void javaScriptAlert(const QUrl &, const QString &) override { reportScript(); }
    bool javaScriptConfirm(const QUrl &, const QString &) override
    {
        reportScript();
        return false;
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        reportScript();
        return false;
    }
    // The page itself only: no link, form or script leaves it.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return isMainFrame && url == QUrl(QString::fromLatin1(kPageUrl)) && !m_loaded++;
    }

private:
    static void reportScript() { std::fprintf(stderr, "nolk_diagram_renderer: a diagram ran a script\n"); }
    int m_loaded = 0;
};

class DiagramRenderer final : public QObject {
public:
    DiagramRenderer(QWebEngineProfile *profile, int idleMs)
        : m_page(profile, this)
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleMs);
        connect(&m_idle, &QTimer::timeout, this, [] { QCoreApplication::exit(0); });
        connect(&m_page, &QWebEnginePage::loadFinished, this, &DiagramRenderer::pageLoaded);
        connect(&m_page, &DiagramPage::rendered, this, &DiagramRenderer::take);
        connect(&m_page, &QWebEnginePage::renderProcessTerminated, this, [] {
            std::fprintf(stderr, "nolk_diagram_renderer: the page's process ended\n");
            QCoreApplication::exit(3);
        });
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &DiagramRenderer::readInput);
        m_page.setVisible(true);
        m_page.load(QUrl(QString::fromLatin1(kPageUrl)));
    }

private:
    void pageLoaded(bool ok)
    {
        if (m_ready)
            return;
        if (!ok) {
            std::fprintf(stderr, "nolk_diagram_renderer: the page did not load\n");
            QCoreApplication::exit(3);
            return;
        }
        m_ready = true;
        writeLine({{u"ready"_s, true}});
        // Idle from here: a slow start is not counted.
        if (m_queue.isEmpty())
            m_idle.start();
        next();
    }

    void readInput()
    {
        char chunk[65536];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The program closed our input (or went): nothing more will come.
            QCoreApplication::exit(0);
            return;
        }
        m_buffer.append(chunk, got);
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.contains(u"id"_s))
                m_queue.enqueue(request);
        }
        next();
    }

    void next()
    {
        if (!m_ready || m_busy || m_queue.isEmpty())
            return;
        m_idle.stop();
        m_busy = true;
        const QJsonObject request = m_queue.dequeue();
        m_current = request.value(u"id"_s).toInteger();
        QJsonObject options = request;
        options.remove(u"source"_s);
        options.remove(u"id"_s);
        const QByteArray call = "nolkRender(" + QByteArray::number(m_current) + ", "
            + QJsonDocument(QJsonObject {{u"s"_s, request.value(u"source"_s)}}).toJson(QJsonDocument::Compact) + ".s, "
            + QJsonDocument(options).toJson(QJsonDocument::Compact) + ")";
        m_page.runJavaScript(QString::fromUtf8(call));
    }

    void take(qint64 id)
    {
        if (!m_busy || id != m_current)
            return;
        m_page.runJavaScript(u"nolkTake(%1)"_s.arg(id), [this, id](const QVariant &result) {
            QJsonObject answer = QJsonDocument::fromJson(result.toString().toUtf8()).object();
            answer.insert(u"id"_s, id);
            writeLine(answer);
            m_busy = false;
            if (m_queue.isEmpty())
                m_idle.start();
            next();
        });
    }

    DiagramPage m_page;
    QTimer m_idle;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_buffer;
    QQueue<QJsonObject> m_queue;
    qint64 m_current = -1;
    bool m_ready = false;
    bool m_busy = false;
};

} // namespace

int main(int argc, char **argv)
{
    nolk::prepareOffscreenWebEngine();
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"nolk_diagram_renderer"_s);

    QCommandLineParser parser;
    const QCommandLineOption idle(u"idle-ms"_s, u"exit after this long without a request"_s, u"ms"_s, u"60000"_s);
    parser.addOption(idle);
    parser.process(application);

    // Off the record: nothing of a diagram is written to disk.
    QWebEngineProfile profile;
    profile.setHttpCacheType(QWebEngineProfile::NoCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile.setSpellCheckEnabled(false);
    LocalOnlyInterceptor interceptor;
    profile.setUrlRequestInterceptor(&interceptor);
    QWebEngineSettings *settings = profile.settings();
    for (const auto attribute :
         {QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
          QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::LocalContentCanAccessRemoteUrls,
          QWebEngineSettings::LocalContentCanAccessFileUrls, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::WebGLEnabled, QWebEngineSettings::Accelerated2dCanvasEnabled,
          QWebEngineSettings::ErrorPageEnabled, QWebEngineSettings::PdfViewerEnabled,
          QWebEngineSettings::DnsPrefetchEnabled, QWebEngineSettings::ScreenCaptureEnabled,
          QWebEngineSettings::NavigateOnDropEnabled, QWebEngineSettings::HyperlinkAuditingEnabled,
          QWebEngineSettings::AutoLoadIconsForPage})
        settings->setAttribute(attribute, false);

    const int idleMs = std::max(1, parser.value(idle).toInt());
    int code = 0;
    {
        DiagramRenderer renderer(&profile, idleMs);
        code = QCoreApplication::exec();
    }
    return code;
}

#include "diagram_renderer_main.moc"
