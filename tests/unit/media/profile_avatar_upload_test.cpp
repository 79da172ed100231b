/*
 * Follows a profile picture from a file on disk to the object in the fake store and back through
 * its signed address. Pictures are drawn by the test, sent through the avatar upload with the
 * signed-in account, and then looked up in the store by the avatar prefix. A picture that is not a
 * JPEG is re-encoded and fitted into a square first, while a JPEG passes through untouched. The
 * tests also tell apart the two ways of failing: an error for a file that is no picture, and a
 * success without an address when the upload fails.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/settings/profile_avatar_upload.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/media/upload_service.h"
#include "runtime/clock/clock.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"
#include "tests/unit/media/media_test_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ProfileAvatarUploadTest : public MediaUploadTest {
protected:
    // Writes a half-transparent picture of one colour. The sources lie in a folder of their own,
    // because the tests expect the upload's output folder to be empty afterwards.
    QString writePicture(const QString &name, QSize size, const char *format)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(20, 120, 220, 128));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/avatar-source"_s;
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        // The fatal ASSERT macros can't be used in a function that returns a value, so a failed
        // save is recorded and the test goes on.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // There are three outcomes: an error text, a success with an address, and a success without
    // one. A wait that runs out is turned into an error, so it can't pass for an upload that
    // merely failed.
    Result<std::optional<QString>, QString> upload(const QString &path)
    {
        return test::waitFor(ProfileAvatarUpload::upload(std::make_shared<UploadService>(auth), path), 60s)
            .value_or(Result<std::optional<QString>, QString>(u"timed out"_s));
    }
    // The one object the store holds under the avatar prefix.
    QString storedKey() const
    {
        QStringList keys;
        for (auto it = store->objectContentTypes().cbegin(); it != store->objectContentTypes().cend(); ++it) {
            if (it.key().startsWith(u"pellax/tevrim/avatar/"_s))
                keys.append(it.key());
        }
        // Another avatar stored in the same test would break this count, so a test looks up its
        // key while one avatar is stored. With no key at all value(0) gives an empty string
        // instead of reading past the list.
        EXPECT_EQ(keys.size(), 1) << keys.join(u',').toStdString();
        return keys.value(0);
    }
};

TEST_F(ProfileAvatarUploadTest, APngGoesUpAsTheJpegItsNameAndTypeSay)
{
    const QString path = writePicture(u"face.png"_s, QSize(1200, 800), "PNG");
    // Taken before the upload as a lower bound for the time in the file name.
    const qint64 before = Clock::current().nowMs();
    const Result<std::optional<QString>, QString> result = upload(path);
    ASSERT_TRUE(result) << result.error().toStdString();
    // The first check rules out an error, this one an upload that ended without an address.
    ASSERT_TRUE(result.value());
    EXPECT_TRUE(result.value()->startsWith(u"https://"_s)) << result.value()->toStdString();
    EXPECT_TRUE(store->refusals().isEmpty()) << store->refusals().join(u'\n').toStdString();

    const QString key = storedKey();
    EXPECT_TRUE(key.startsWith(u"pellax/tevrim/avatar/u-1001/"_s)) << key.toStdString();
    const QString name = key.section(u'/', -1);
    // The upload service puts its own prefix before the file name, so avatar_ is looked for inside
    // the name and not at its start.
    ASSERT_TRUE(name.contains(u"avatar_"_s) && name.endsWith(u".jpg"_s)) << name.toStdString();
    // Takes what follows avatar_ and drops the four characters of .jpg, so
    // avatar_1766900000123.jpg yields 1766900000123.
    const qint64 stamp = name.section(u"avatar_"_s, 1).chopped(4).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_EQ(store->objectContentTypes().value(key), u"image/jpeg"_s);

    const QByteArray bytes = store->object(key).value_or(QByteArray());
    EXPECT_TRUE(ProfileAvatarUpload::isJpeg(bytes));
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader gets bytes without a file name, so the format it reports comes from the content.
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage stored = reader.read();
    // The longer side goes from 1200 to 512, and the other follows: 800 * 512 / 1200 = 341.3,
    // stored as 341.
    EXPECT_EQ(stored.size(), QSize(512, 341)) << "fitted in the square, its shape kept";
    EXPECT_TRUE(QDir(ProfileAvatarUpload::outputFolder()).isEmpty()) << "the re-encoded copy is removed";
}

// The signed address is https, but the store in this setting listens on plain http. Naming the
// store's origin in the deployment is what lets the download reach it.
TEST_F(ProfileAvatarUploadTest, TheUploadedPictureOpensFromTheLocalDemosPlainHttpStore)
{
    const Result<std::optional<QString>, QString> result = upload(writePicture(u"face.png"_s, QSize(80, 80), "PNG"));
    ASSERT_TRUE(result && result.value());
    const QString url = *result.value();
    ASSERT_TRUE(url.startsWith(u"https://"_s)) << url.toStdString();
    // The demo's deployment names the store's plain http origin.
    QJsonObject deployment = TestEnvironment::deploymentOn(gateway.baseUrl().toString());
    deployment.insert(u"objectStore"_s, QJsonObject {{u"origin"_s, store->origin().toString()}});
    ASSERT_TRUE(TestEnvironment::writeDeployment(TestEnvironment::root() + u"/deployment.json"_s, deployment));
    // The variable has to be set before the reload, which is what makes the settings take up the
    // new file.
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(TestEnvironment::root() + u"/deployment.json"_s));
    DeploymentSettings::reload();
    const auto opened = test::waitFor(downloadMediaBytes(url, qint64(1) << 20));
    // Restored before the assertions: a failing ASSERT leaves the test at once and would otherwise
    // hand this deployment to the tests after it.
    TestEnvironment::useClosedDeployment();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->error, MediaImageError::none);
    EXPECT_TRUE(ProfileAvatarUpload::isJpeg(opened->bytes));
}

TEST_F(ProfileAvatarUploadTest, AJpegGoesUpUnchangedAndASmallPictureIsNotEnlarged)
{
    // Wider than the 512 pixels a re-encoded picture is limited to, so equal bytes show that a
    // JPEG is not even scaled down.
    const QString jpeg = writePicture(u"camera.jpg"_s, QSize(640, 480), "JPEG");
    ASSERT_TRUE(upload(jpeg));
    EXPECT_EQ(store->object(storedKey()), fileBytes(jpeg)) << "a JPEG (the camera's photo) is sent as it is";

    const QString bmp = writePicture(u"small.bmp"_s, QSize(64, 48), "BMP");
    // Encodes directly, without an upload, since just the size of the result matters here.
    const std::optional<QByteArray> encoded = ProfileAvatarUpload::encodeAsJpeg(fileBytes(bmp));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(QImage::fromData(*encoded).size(), QSize(64, 48));
}

TEST_F(ProfileAvatarUploadTest, ANonPictureIsAnErrorAndNothingGoesUp)
{
    // The name says PNG but the content is a byte pattern, so the file has to be judged by its
    // content.
    const QString path = writeFile(u"notes.png"_s, 2000);
    const Result<std::optional<QString>, QString> result = upload(path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), S::current().imageLoadFailed());
    // The picture is checked before anything is sent, so a file that can't be decoded costs no
    // upload.
    EXPECT_EQ(store->singlePutCount(), 0);
    EXPECT_FALSE(upload(u"/no/such/avatar.png"_s)) << "an unreadable file";
}

TEST_F(ProfileAvatarUploadTest, AFailedUploadAnswersNoUrl)
{
    const QString path = writePicture(u"face.png"_s, QSize(100, 100), "PNG");
    // Replaces the presign endpoint's answer with a refusal, so the upload can't end with an
    // address.
    gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s,
                  FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not signed"_s));
    const Result<std::optional<QString>, QString> result = upload(path);
    // A failed upload is not an error here: the result is a success with nothing in it. A caller
    // has to check both layers before it uses the address.
    ASSERT_TRUE(result);
    EXPECT_FALSE(result.value());
    // The re-encoded copy is removed after a failure too, so failed attempts don't pile up on
    // disk.
    EXPECT_TRUE(QDir(ProfileAvatarUpload::outputFolder()).isEmpty());
}

// The milliseconds go into the name unchanged. Data that starts like a PNG and data with no bytes
// at all are both turned down as JPEG.
TEST(ProfileAvatarNameTest, TheNameIsTheMomentInMillisecondsAsJpg)
{
    EXPECT_EQ(ProfileAvatarUpload::fileNameAt(1766900000123), u"avatar_1766900000123.jpg"_s);
    EXPECT_FALSE(ProfileAvatarUpload::isJpeg(QByteArray("\x89PNG\r\n", 6)));
    EXPECT_FALSE(ProfileAvatarUpload::isJpeg(QByteArray()));
}

} // namespace
} // namespace nolk::test
