/*
 * Gives tests a private X display, a demo gateway and the real program running against both.
 * PrivateXServer supplies the display name, DemoNolkRun starts the gateway and then the program,
 * and XTestInput connects to the same display to send input and read pixels. startNolk() hands
 * over the deployment path as it stands, so startGateway() or useDeploymentFile() has to come
 * first. Output of both processes piles up in strings, and the waiting methods search that text
 * from its beginning. Helpers report failure through their return value, and the destructors stop
 * what was started.
 */
#include "tests/integration/startup/xvfb_test_support.h"

#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>

// Last: Xlib's macros (None, Bool, KeyPress) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

// Can be spent twice by stopProcess(): 30 s after the polite request and 30 s after the kill, so
// 60 s at worst.
constexpr int kXvfbStopGraceMs = 30000;

} // namespace

// A program that could not be started also gives an empty string, because waitForFinished() then
// returns false. One still running after 5 s is killed by the QProcess destructor. The exit code
// is not looked at.
QString runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// `pattern` needs a capture group. With "w=(\d+)" the text "w=42" gives 42 and "h=42" gives -1; a
// capture that is no number gives 0, as toInt() does.
int numberIn(const QString &text, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QJsonArray demoRecordingsListed(const QString &baseUrl)
{
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(baseUrl + FakeMeetingService::kListPath.toString()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // Declared after the manager so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(
        client.post(request, QJsonDocument(QJsonObject {{u"pageId"_s, 1}, {u"pageSize"_s, 20}}).toJson()));
    if (!waitUntil([&reply] { return reply->isFinished(); }, kXvfbStartBound)
        || reply->error() != QNetworkReply::NoError)
        return {};
    // A missing or mistyped level turns into an empty object or array, so an answer of another
    // shape ends as an empty list.
    return QJsonDocument::fromJson(reply->readAll())
        .object()
        .value(u"resContent"_s)
        .toObject()
        .value(u"pageContent"_s)
        .toArray();
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kXvfbStopGraceMs)) {
        // The kill cannot be ignored by the process, and the second wait collects it before the
        // caller goes on.
        process.kill();
        process.waitForFinished(kXvfbStopGraceMs);
    }
}

PrivateXServer::~PrivateXServer()
{
    // Read before the stop, because processId() is 0 once the process has ended and the lock check
    // below needs the number.
    const qint64 pid = m_process.processId();
    stopProcess(m_process);
    if (m_display < 0)
        return;
    // Only when it had to be killed: what it left, if the lock still names it.
    const QString lock = u"/tmp/.X%1-lock"_s.arg(m_display);
    QFile file(lock);
    // The lock holds the owner's process id as padded text, hence the trim. If another server has
    // taken the same display number since, the ids differ and its files stay.
    if (pid > 0 && file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == pid) {
        file.close();
        QFile::remove(u"/tmp/.X11-unix/X%1"_s.arg(m_display));
        QFile::remove(lock);
    }
}

bool PrivateXServer::start(const QString &xvfb)
{
    // Errors go straight to the test's own error output, while standard output stays readable here
    // for the display number.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its server behind holding the
    // test's error output open (the runner would wait on it until its time-out).
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -noreset: without it the server resets whenever its last client
    // leaves, between one probe and the next.
    m_process.start(
        xvfb,
        {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
    if (!m_process.waitForStarted(5000))
        return false;
    // The number comes as one line once the server is ready.
    QByteArray written;
    // A read may deliver part of the line, so the pieces are joined until a line end shows up. A
    // server that exits early ends the wait at once.
    test::waitUntil(
        [&] {
            written += m_process.readAllStandardOutput();
            return written.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        kXvfbStartBound);
    bool ok = false;
    const int display = written.left(written.indexOf('\n')).trimmed().toInt(&ok);
    // The line end is required even if the text parses: "12" without it could be the beginning of
    // "123".
    if (!written.contains('\n') || !ok || display < 0)
        return false;
    m_display = display;
    return true;
}

// The few Xlib and XTEST entry points, by their C signatures.
struct XTestInput::Api {
    // Handles of the two loaded libraries. The function pointers below point into them and are
    // valid while they stay loaded.
    void *x11 = nullptr;
    void *xtst = nullptr;
    void *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(void *) = nullptr;
    int (*sync)(void *, int) = nullptr;
    unsigned long (*stringToKeysym)(const char *) = nullptr;
    unsigned char (*keysymToKeycode)(void *, unsigned long) = nullptr;
    int (*fakeKey)(void *, unsigned int, int, unsigned long) = nullptr;
    int (*fakeButton)(void *, unsigned int, int, unsigned long) = nullptr;
    int (*fakeMotion)(void *, int, int, int, unsigned long) = nullptr;
    Window (*defaultRootWindow)(Display *) = nullptr;
    XImage *(*getImage)(Display *, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
};

XTestInput::~XTestInput()
{
    // The connection is closed while libX11 is still loaded, since closeDisplay points into it.
    // libXtst goes before libX11 because it builds on it.
    if (m_api && m_display)
        m_api->closeDisplay(m_display);
    if (m_api) {
        if (m_api->xtst)
            dlclose(m_api->xtst);
        if (m_api->x11)
            dlclose(m_api->x11);
        delete m_api;
    }
}

// Call it once per object, as each call replaces m_api. After a failure the destructor still
// releases whatever had been loaded.
bool XTestInput::open(const QString &display)
{
    m_api = new Api;
    m_api->x11 = dlopen("libX11.so.6", RTLD_NOW);
    m_api->xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!m_api->x11 || !m_api->xtst)
        return false;
    m_api->openDisplay = reinterpret_cast<void *(*)(const char *)>(dlsym(m_api->x11, "XOpenDisplay"));
    m_api->closeDisplay = reinterpret_cast<int (*)(void *)>(dlsym(m_api->x11, "XCloseDisplay"));
    m_api->sync = reinterpret_cast<int (*)(void *, int)>(dlsym(m_api->x11, "XSync"));
    m_api->stringToKeysym = reinterpret_cast<unsigned long (*)(const char *)>(dlsym(m_api->x11, "XStringToKeysym"));
    m_api->keysymToKeycode
        = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(dlsym(m_api->x11, "XKeysymToKeycode"));
    m_api->fakeKey
        = reinterpret_cast<int (*)(void *, unsigned int, int, unsigned long)>(dlsym(m_api->xtst, "XTestFakeKeyEvent"));
    m_api->fakeButton = reinterpret_cast<int (*)(void *, unsigned int, int, unsigned long)>(
        dlsym(m_api->xtst, "XTestFakeButtonEvent"));
    m_api->fakeMotion
        = reinterpret_cast<int (*)(void *, int, int, int, unsigned long)>(dlsym(m_api->xtst, "XTestFakeMotionEvent"));
    m_api->defaultRootWindow = reinterpret_cast<Window (*)(Display *)>(dlsym(m_api->x11, "XDefaultRootWindow"));
    m_api->getImage
        = reinterpret_cast<XImage *(*)(Display *, Drawable, int, int, unsigned int, unsigned int, unsigned long, int)>(
            dlsym(m_api->x11, "XGetImage"));
    // Checked before a display is opened, so a non-null m_display implies that each entry point
    // was found and the other methods can call them directly.
    if (!m_api->defaultRootWindow || !m_api->getImage || !m_api->openDisplay || !m_api->closeDisplay || !m_api->sync
        || !m_api->stringToKeysym || !m_api->keysymToKeycode || !m_api->fakeKey || !m_api->fakeButton
        || !m_api->fakeMotion)
        return false;
    m_display = m_api->openDisplay(display.toLocal8Bit().constData());
    return m_display != nullptr;
}

// Needs a successful open(). The pointer moves first because the button events carry no position;
// -1 means the screen the pointer is on.
void XTestInput::click(int x, int y)
{
    m_api->fakeMotion(m_display, -1, x, y, 0);
    m_api->fakeButton(m_display, 1, 1, 0);
    m_api->fakeButton(m_display, 1, 0, 0);
    // XSync sends the buffered events and waits until the server has handled them; 0 keeps events
    // that are queued for this client.
    m_api->sync(m_display, 0);
}

void XTestInput::key(const char *keysym, bool shifted)
{
    const unsigned char code = m_api->keysymToKeycode(m_display, m_api->stringToKeysym(keysym));
    const unsigned char shift = m_api->keysymToKeycode(m_display, m_api->stringToKeysym("Shift_L"));
    // Shift goes down before the key and comes up after it, as XTEST sends bare key codes without
    // any modifier of their own.
    if (shifted)
        m_api->fakeKey(m_display, shift, 1, 0);
    m_api->fakeKey(m_display, code, 1, 0);
    m_api->fakeKey(m_display, code, 0, 0);
    if (shifted)
        m_api->fakeKey(m_display, shift, 0, 0);
    m_api->sync(m_display, 0);
}

void XTestInput::pressKey(const char *keysym)
{
    key(keysym, false);
}

QImage XTestInput::grab(const QRect &area) const
{
    if (!m_api || !m_display || area.isEmpty())
        return {};
    auto *display = static_cast<Display *>(m_display);
    // The area must lie inside the root window: X answers an area beyond it with a BadMatch error,
    // not with an empty image.
    XImage *image = m_api->getImage(display, m_api->defaultRootWindow(display), area.x(), area.y(),
                                    unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // The private server's screen is 24-bit true colour: a pixel is 0xRRGGBB.
    QImage picture(area.size(), QImage::Format_RGB32);
    // Image coordinates start at the area's top left corner, not the screen's. The opaque alpha
    // byte is added, so 0x336699 is stored as 0xff336699.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            picture.setPixel(x, y, 0xff000000u | QRgb(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return picture;
}

void XTestInput::type(const QString &text)
{
    // Letters and digits are their own keysym names, while signs have words, so a further sign
    // needs its own branch. "A@b." becomes Shift+A, Shift+2, b, period.
    for (const QChar c : text) {
        if (c == u'@')
            key("2", true);
        else if (c == u'.')
            key("period", false);
        else if (c.isUpper())
            key(QString(c).toLatin1().constData(), true);
        else
            key(QString(c).toLatin1().constData(), false);
    }
}

DemoNolkRun::~DemoNolkRun()
{
    // Stopping here matters for the members' lifetime: m_output is destroyed before m_nolk, and
    // the readyRead handler writes to m_output as long as the program runs.
    stopProcess(m_nolk);
    stopProcess(m_gateway);
}

bool DemoNolkRun::startGateway(QString &error)
{
    m_gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port; the real one is read from the line the gateway
    // prints.
    m_gateway.start(QCoreApplication::applicationDirPath() + u"/nolk_fake_gateway"_s,
                    {u"--demo"_s, u"--port"_s, u"0"_s});
    if (!m_gateway.waitForStarted(10000)) {
        error = u"the demo gateway did not start"_s;
        return false;
    }
    waitUntil(
        [&] {
            m_gatewayOutput += QString::fromUtf8(m_gateway.readAllStandardOutput());
            return m_gatewayOutput.contains(u'\n') || m_gateway.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    m_baseUrl = QRegularExpression(u"listening on (http://\\S+)"_s).match(m_gatewayOutput).captured(1);
    // The URL is empty when the gateway exited, stayed silent or printed something else, so
    // whatever it did print becomes the reason.
    if (m_baseUrl.isEmpty()) {
        error = m_gatewayOutput;
        return false;
    }
    m_deployment = TestEnvironment::root() + u"/demo-deployment.json"_s;
    if (!TestEnvironment::writeDeploymentOn(m_deployment, m_baseUrl)) {
        error = u"the deployment file could not be written"_s;
        return false;
    }
    return true;
}

bool DemoNolkRun::startNolk(const QString &display, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"NOLK_DEPLOYMENT_FILE"_s, m_deployment);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    // Inserted last, so the caller's values win over those set above.
    environment.insert(extra);
    m_nolk.setProcessEnvironment(environment);
    m_nolk.setProcessChannelMode(QProcess::MergedChannels);
    // Connected before the start so that the first lines are kept. Both channels are merged, so
    // error output lands in m_output too.
    QObject::connect(&m_nolk, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_nolk.readAll()); });
    m_nolk.start(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
    return m_nolk.waitForStarted(10000);
}

bool DemoNolkRun::sawLine(const QString &text)
{
    // The second check tells a hit from a program that ended or a wait that ran out. Text printed
    // before the call counts as well.
    return waitUntil([&] { return m_output.contains(text) || m_nolk.state() == QProcess::NotRunning; }, kXvfbStartBound)
        && m_output.contains(text);
}

// `pattern` needs a capture group, and the earliest match in the whole output wins. The gateway's
// output is pulled here, as no signal handler collects it.
QString DemoNolkRun::gatewayCapture(const QString &pattern)
{
    const QRegularExpression expression(pattern);
    QString captured;
    waitUntil(
        [&] {
            m_gatewayOutput += QString::fromUtf8(m_gateway.readAllStandardOutput());
            captured = expression.match(m_gatewayOutput).captured(1);
            return !captured.isEmpty() || m_gateway.state() == QProcess::NotRunning;
        },
        kXvfbStartBound);
    return captured;
}

bool DemoNolkRun::openSignInLink(const QString &email, QString &error)
{
    // Escaped so that characters such as '.' and '+' in the address match literally.
    const QString link
        = gatewayCapture(u"e-mail sign-in link for "_s + QRegularExpression::escape(email) + u": (\\S+)"_s);
    if (link.isEmpty()) {
        error = u"no sign-in link for "_s + email + u'\n' + m_gatewayOutput + m_output;
        return false;
    }
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> opened(browser.get(QNetworkRequest(QUrl(link))));
    if (!waitUntil([&opened] { return opened->isFinished(); }, kXvfbStartBound)
        || opened->error() != QNetworkReply::NoError) {
        error = u"the sign-in link did not open: "_s + opened->errorString();
        return false;
    }
    return true;
}

QString DemoNolkRun::locale() const
{
    // Takes the first such line, so a locale logged later in the same run is not reported; empty
    // when none has been printed.
    return QRegularExpression(u"\\[L10n\\] locale -> (\\S+)"_s).match(m_output).captured(1);
}

} // namespace nolk::test
