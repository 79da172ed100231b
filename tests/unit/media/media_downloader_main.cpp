// Downloads one picture into the chat image cache from a process of its own,
// for the test that kills a download midway:
//     nolk_media_downloader <gateway base URL> <picture URL> <file name>
// Exits 0 when the picture was kept.

#include "app/network/api_http_manager.h"
#include "app/services/media/chat_image_cache_service.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> downloadAndQuit(QString gateway, QString url, QString fileName)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway});
    QCoro::Task<std::optional<QString>> ensuring
        = nolk::ChatImageCacheService::instance().ensureCached(std::move(fileName), std::move(url));
    const std::optional<QString> path = co_await std::move(ensuring);
    QCoreApplication::exit(path ? 0 : 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: nolk_media_downloader <gateway> <picture URL> <file name>\n");
        return 64;
    }
    QTimer::singleShot(0, &application, [&arguments] { downloadAndQuit(arguments[1], arguments[2], arguments[3]); });
    return QCoreApplication::exec();
}
