// Downloads one picture into the chat image cache from a process of its own,
// for the test that kills a download midway:
//     nolk_media_downloader <gateway base URL> <picture URL> <file name>
// Exits 0 when the picture was kept.

#include "app/network/http/api_http_manager.h"
#include "app/services/media/chat_image_cache_service.h"
#include "tests/support/helper_program_main.h"

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<int> download(QStringList arguments)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = arguments[1]});
    QCoro::Task<std::optional<QString>> ensuring
        = nolk::ChatImageCacheService::instance().ensureCached(arguments[3], arguments[2]);
    const std::optional<QString> path = co_await std::move(ensuring);
    co_return path ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return nolk::test::helperProgramMain(argc, argv, 3, "nolk_media_downloader <gateway> <picture URL> <file name>",
                                         download);
}
