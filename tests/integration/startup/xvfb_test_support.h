#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <chrono>

namespace nolk::test {

// Bounds only stop a hung child: a sanitized build on a loaded machine maps
// its window late (over 30 s was seen while every core ran other tests).
inline constexpr std::chrono::seconds kXvfbStartBound {120};

// Standard output of a short program, empty when it did not finish in 5 s.
QString runProgram(const QString &program, const QStringList &arguments);
// The first capture of `pattern` in `text` as a number, or -1.
int numberIn(const QString &text, const QString &pattern);
// Asks the process to end and waits for it; only one that does not gets killed.
void stopProcess(QProcess &process);
// The first page of the gateway's recordings list, newest first, as the
// recordings page asks for it; empty when the gateway did not answer.
QJsonArray demoRecordingsListed(const QString &baseUrl);

// An X server of the test's own. It picks a display number nobody holds and
// names it once it accepts clients (-displayfd), so parallel runs never share
// one; it is stopped with SIGTERM, so it removes its lock and socket itself.
class PrivateXServer final {
public:
    ~PrivateXServer();
    bool start(const QString &xvfb);
    QString display() const { return QStringLiteral(":") + QString::number(m_display); }

private:
    QProcess m_process;
    int m_display = -1;
};

// Pointer and keyboard input as a user gives it, through the XTEST
// extension (libXtst, loaded at run time), and what the screen shows. US
// keymap: letters, digits and the few signs an e-mail address needs.
class XTestInput final {
public:
    ~XTestInput();
    // False when the libraries or the display are missing.
    bool open(const QString &display);
    void click(int x, int y);
    void type(const QString &text);
    void pressKey(const char *keysym);
    // The screen's pixels in `area` (root window coordinates); null when they cannot be read.
    QImage grab(const QRect &area) const;

private:
    struct Api;
    void key(const char *keysym, bool shifted);
    Api *m_api = nullptr;
    void *m_display = nullptr;
};

// The demo gateway and the real program on an X server, as the local demo
// runs them. The program ends first, then its gateway.
class DemoNolkRun final {
public:
    ~DemoNolkRun();
    // Starts the demo gateway and writes a deployment file that points every
    // environment at it; false with the reason in `error`.
    bool startGateway(QString &error);
    // Points the program at a gateway of the caller's own instead.
    void useDeploymentFile(const QString &file) { m_deployment = file; }
    // Starts Nolk on `display` with `extra` on top of the test's environment.
    bool startNolk(const QString &display, const QProcessEnvironment &extra = {});
    // Waits until the program printed `text` (false when it ended first).
    bool sawLine(const QString &text);
    // Waits until the gateway printed what matches `pattern`; its first capture.
    QString gatewayCapture(const QString &pattern);
    // Opens the sign-in link the demo printed for `email` as a browser would;
    // false with the reason in `error`.
    bool openSignInLink(const QString &email, QString &error);
    // Where the demo gateway listens, once started.
    const QString &gatewayBaseUrl() const { return m_baseUrl; }
    // The `[L10n] locale -> xx_YY` the program chose.
    QString locale() const;
    QProcess &nolk() { return m_nolk; }
    const QString &output() const { return m_output; }
    const QString &gatewayOutput() const { return m_gatewayOutput; }

private:
    QProcess m_gateway;
    QProcess m_nolk;
    QString m_gatewayOutput;
    QString m_output;
    QString m_deployment;
    QString m_baseUrl;
};

} // namespace nolk::test
