// Downloads one URL to a file through the engine's HTTP client, from a process
// of its own so that its peak resident size is the download's:
//     nolk_network_downloader <url> <file> [<authority.pem>]
// The authority, when given, is trusted beside the system's.
// Prints "elapsed_ms=" (the download alone) and "peak_rss_kb=" once it has
// ended; exits 0 when the download succeeded.
#include "app/network/http/api_http_manager.h"
#include "runtime/log/log.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> downloadAndQuit(QString url, QString file)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::Task<nolk::ApiHttpResult> downloading = nolk::ApiHttpManager::instance().download(url, file);
    const nolk::ApiHttpResult result = co_await std::move(downloading);
    std::printf("elapsed_ms=%lld\npeak_rss_kb=%s\n", elapsed.elapsed(), nolk::test::peakResidentKb().constData());
    if (!result.isSuccess())
        std::fprintf(stderr, "%s\n", qPrintable(result.error().describe()));
    std::fflush(stdout);
    QCoreApplication::exit(result.isSuccess() ? 0 : 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr, "usage: nolk_network_downloader <url> <file> [<authority.pem>]\n");
        return 64;
    }
    if (arguments.size() == 4) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> authority = QSslCertificate::fromPath(arguments[3]);
        if (authority.isEmpty()) {
            std::fprintf(stderr, "no certificate in %s\n", qPrintable(arguments[3]));
            return 64;
        }
        configuration.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    QTimer::singleShot(0, &application, [&arguments] { downloadAndQuit(arguments[1], arguments[2]); });
    return QCoreApplication::exec();
}
