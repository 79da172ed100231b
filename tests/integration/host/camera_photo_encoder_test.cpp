// The capture's arguments and the photo's scaling and JPEG encoding, on real files.
#include "host/camera/camera_capture_options.h"
#include "host/camera/camera_photo_encoder.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

TEST(CameraCaptureOptions, ArgumentsAreReadByTheirRules)
{
    struct Case {
        const char *name;
        QVariant arguments;
        CaptureOptions expected;
    };
    // Puts the entries into a QVariantMap wrapped in a QVariant, the form fromArguments reads.
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap values;
        for (const auto &[key, value] : entries)
            values.insert(key, value);
        return QVariant(values);
    };
    // The default quality is 90, taken when the value is missing, NaN, text or a bool; other
    // numbers are cut to whole ones and held within 1 to 100, so 85.9 gives 85 and -5 gives 1.
    // Limits are cut the same way and dropped when below 1: 0.5 becomes 0 and means no limit.
    // Values beyond int, such as 1e300 or 2^40, end at INT_MAX.
    const Case cases[] = {
        {"null", QVariant(), {std::nullopt, std::nullopt, 90}},
        {"a list", QVariantList {512, 512, 85}, {std::nullopt, std::nullopt, 90}},
        {"the app's call", map({{u"maxWidth"_s, 512}, {u"maxHeight"_s, 512}, {u"imageQuality"_s, 85}}), {512, 512, 85}},
        {"quality 0", map({{u"imageQuality"_s, 0}}), {std::nullopt, std::nullopt, 1}},
        {"quality -5", map({{u"imageQuality"_s, -5}}), {std::nullopt, std::nullopt, 1}},
        {"quality 150", map({{u"imageQuality"_s, 150}}), {std::nullopt, std::nullopt, 100}},
        {"quality 85.9", map({{u"imageQuality"_s, 85.9}}), {std::nullopt, std::nullopt, 85}},
        {"quality as text", map({{u"imageQuality"_s, u"50"_s}}), {std::nullopt, std::nullopt, 90}},
        {"quality as bool", map({{u"imageQuality"_s, true}}), {std::nullopt, std::nullopt, 90}},
        {"quality not a number", map({{u"imageQuality"_s, qQNaN()}}), {std::nullopt, std::nullopt, 90}},
        {"width 0, height -1", map({{u"maxWidth"_s, 0}, {u"maxHeight"_s, -1}}), {std::nullopt, std::nullopt, 90}},
        {"fractional limits", map({{u"maxWidth"_s, 800.7}, {u"maxHeight"_s, 0.5}}), {800, std::nullopt, 90}},
        {"huge width", map({{u"maxWidth"_s, 1e300}}), {INT_MAX, std::nullopt, 90}},
        {"64-bit integer", map({{u"maxHeight"_s, qint64(1) << 40}}), {std::nullopt, INT_MAX, 90}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureOptions options = CaptureOptions::fromArguments(c.arguments);
        EXPECT_EQ(options.maxWidth, c.expected.maxWidth);
        EXPECT_EQ(options.maxHeight, c.expected.maxHeight);
        EXPECT_EQ(options.quality, c.expected.quality);
    }
}

TEST(CameraPhotoEncoder, ScalesToFitTheLimitsAndNeverEnlarges)
{
    struct Case {
        const char *name;
        QSize photo;
        std::optional<int> maxWidth;
        std::optional<int> maxHeight;
        QSize expected;
    };
    // The photo is scaled by the smaller of the limit ratios, and not at all when that is above 1.
    // In the row where the height decides, 300 / 1000 is below 800 / 1000, so both sides become
    // 300. In the rounding row 500 * 500 / 1001 = 249.75, which must give 250 where truncation
    // would give 249.
    const Case cases[] = {
        {"512 x 512 box", {1920, 1080}, 512, 512, {512, 288}},
        {"width alone", {1920, 1080}, 800, std::nullopt, {800, 450}},
        {"height alone", {1920, 1080}, std::nullopt, 540, {960, 540}},
        {"larger than the photo", {1920, 1080}, 4000, std::nullopt, {1920, 1080}},
        {"no limits", {1920, 1080}, std::nullopt, std::nullopt, {1920, 1080}},
        {"portrait", {1080, 1920}, 512, 512, {288, 512}},
        {"height decides", {1000, 1000}, 800, 300, {300, 300}},
        {"rounding to the nearest", {1001, 500}, 500, std::nullopt, {500, 250}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage photo(c.photo, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        const QImage scaled = CameraPhotoEncoder::scaledImage(photo, {c.maxWidth, c.maxHeight, 90});
        EXPECT_EQ(scaled.size(), c.expected);
    }
}

// The luminance table's first entry, which libjpeg derives from the quality alone.
int firstLuminanceQuantizer(const QByteArray &jpeg)
{
    // Starts behind the two-byte SOI marker and walks the header segments, each 0xFF, a marker
    // byte, then a two-byte length. The bound keeps the read of the sixth byte inside the data.
    // uchar matters because a plain char may be signed, and then 0xFF would compare as -1.
    for (qsizetype i = 2; i + 5 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return -1;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        // 0xDB is a quantization table segment; the low four bits of its first byte are the table
        // number, 0 being luminance here, and the first 8-bit entry follows.
        if (marker == 0xDB && (uchar(jpeg[i + 4]) & 0x0F) == 0)
            return uchar(jpeg[i + 5]);
        // The length counts its own two bytes but not the marker's, hence the extra 2: a segment
        // at 2 with length 16 is followed by one at 20.
        i += 2 + length;
    }
    return -1;
}

TEST(CameraPhotoEncoder, EncodesAtTheCallersQuality)
{
    // libjpeg scales the standard table's 16 by the quality factor.
    const std::pair<int, int> cases[] = {{1, 255}, {50, 16}, {85, 5}, {100, 1}};
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(QColor(10, 200, 90));
    const QString folder = StandardPaths::privateTemp();
    // The factor is 5000 / q percent below 50 and 200 - 2q from there on. Quality 85 gives 30
    // percent, (16 * 30 + 50) / 100 = 5; quality 1 gives 800, capped at 255; quality 100 gives 0,
    // raised to 1.
    for (const auto &[quality, quantizer] : cases) {
        SCOPED_TRACE(quality);
        const std::optional<QString> path
            = CameraPhotoEncoder::writeJPEG(photo, {std::nullopt, std::nullopt, quality}, folder);
        ASSERT_TRUE(path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(firstLuminanceQuantizer(file.readAll()), quantizer);
    }
}

TEST(CameraPhotoEncoder, WritesEachPhotoAsANewPrivateFileInThePrivateFolder)
{
    const QString folder = StandardPaths::privateTemp();
    ASSERT_FALSE(folder.isEmpty());
    struct stat folderInfo { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &folderInfo), 0);
    // 0777 masks off the file type bits; what is left must let in the owner alone.
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    EXPECT_NE(QFileInfo(folder).absoluteFilePath(), QDir::cleanPath(QDir::tempPath()));

    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::yellow);
    const std::optional<QString> first = CameraPhotoEncoder::writeJPEG(photo, {320, std::nullopt, 90}, folder);
    const std::optional<QString> second = CameraPhotoEncoder::writeJPEG(photo, {}, folder);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QImageReader(*first).size(), QSize(320, 240));
    EXPECT_EQ(QImageReader(*second).size(), QSize(640, 480));
    struct stat fileInfo { };
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &fileInfo), 0);
    EXPECT_EQ(fileInfo.st_mode & 0077, 0u);
    // Only the photos are left behind: no partial file.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a leftover temporary file would raise the count. The folder
    // must be empty when the test starts for 2 to hold.
    EXPECT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
}

TEST(CameraPhotoEncoder, GivesNothingWhenThePhotoCannotBeWritten)
{
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(Qt::white);
    EXPECT_FALSE(CameraPhotoEncoder::writeJPEG(QImage(), {}, StandardPaths::privateTemp()));
    // The folder must exist: writeJPEG does not create a missing one but gives nothing.
    EXPECT_FALSE(CameraPhotoEncoder::writeJPEG(photo, {}, StandardPaths::privateTemp() + u"/missing"_s));
    EXPECT_FALSE(CameraPhotoEncoder::writeJPEG(photo, {}, QString()));
}

} // namespace
} // namespace nolk
