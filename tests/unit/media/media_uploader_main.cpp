// Uploads one file through the upload service from a process of its own, for
// the multipart tests that kill an uploader mid-part:
//     nolk_media_uploader <gateway base URL> <file> <stable key>
// Signs in with the fake account service's SMS code first. Prints "signed in"
// once signed in, and "peak_rss_kb=" + its peak resident size once the upload
// has ended (the upload benchmark reads it); exits 0 when the upload succeeded.

#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/media/upload_service.h"
#include "tests/support/helper_program_main.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QFile>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<int> uploadOnce(QString gateway, QString file, QString stableKey)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway});
    nolk::setOssObjectStoreOriginForTesting(QUrl(gateway + u"/oss"_s));
    auto auth = std::make_shared<nolk::AuthService>(std::make_shared<nolk::ApiService>(nolk::AppEnvironment::pro));
    QCoro::Task<nolk::ApiResponse> login = auth->login(u"123456"_s, u"13800000000"_s);
    const nolk::ApiResponse answer = co_await std::move(login);
    if (!answer.isSuccess())
        co_return 2;
    std::printf("signed in\n");
    std::fflush(stdout);
    nolk::UploadService service(auth);
    nolk::UploadFileOptions options;
    options.stableUploadKey = stableKey;
    QCoro::Task<std::optional<nolk::PresignResult>> uploading
        = service.uploadFile(u"audio/mp4"_s, u"meeting.m4a"_s, file, options);
    const std::optional<nolk::PresignResult> result = co_await std::move(uploading);
    std::printf("peak_rss_kb=%s\n", nolk::test::peakResidentKb().constData());
    std::fflush(stdout);
    co_return result ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return nolk::test::helperProgramMain(
        argc, argv, 3, "nolk_media_uploader <gateway> <file> <stable key>",
        [](QStringList arguments) { return uploadOnce(arguments[1], arguments[2], arguments[3]); });
}
