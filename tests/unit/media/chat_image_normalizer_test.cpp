/*
 * Feeds generated pictures to the normalizer that prepares chat images for upload to a model, and
 * checks the path, name, type and size it reports. Inputs are built in memory, GIFs by a small
 * encoder and the rest by Qt's image writers, then saved to a temporary folder because the
 * normalizer takes a path. The tests cover conversion to JPEG, the limits on pixels and bytes, and
 * the inputs that pass unchanged or fail. A shared wrapper waits for the coroutine and turns a
 * timeout into an ordinary failed result.
 */
#include "app/services/media/chat_image_normalizer.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A GIF of frames of one colour each. Every pixel is its own 9-bit code and a
// clear code comes before the table would grow, so no compression is needed.
QByteArray normalizerGif(int width, int height, const QList<QColor> &frames)
{
    QByteArray gif = "GIF89a";
    // GIF stores the low byte first: a width of 300 is 0x012C and is written as 2C 01.
    const auto le16 = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    le16(width);
    le16(height);
    gif.append(char(0xF7)); // global table of 256 colours
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Frame f is painted with palette entry f, so there can be at most 256 frames. Unused
        // entries are filled with black because the table must have its full 768 bytes.
        const QColor c = i < frames.size() ? frames.at(i) : QColor(Qt::black);
        gif.append(char(c.red()));
        gif.append(char(c.green()));
        gif.append(char(c.blue()));
    }
    for (int f = 0; f < frames.size(); ++f) {
        // The length is passed explicitly because the literal contains zero bytes, and the first
        // one would otherwise end the string.
        gif.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8); // graphic control: 0.1 s
        gif.append(',');
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        gif.append('\0');
        // Eight bits make every code start at 9 bits wide, with 256 as the clear code and 257 as
        // the end code.
        gif.append(char(8)); // minimum code size
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        // Packs codes with the lowest bit first. At most 7 bits wait from the code before, so 16
        // bits are in use at once and 32 are plenty. Code 256 writes 00 and leaves one set bit; a
        // following code 1 then writes 03 and leaves two bits.
        const auto emit = [&](int code) {
            bits |= quint32(code) << count;
            count += 9;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        emit(256);
        for (int p = 0, run = 0; p < width * height; ++p) {
            // A decoder adds one table entry for each code after the first. After 250 codes the
            // next free entry is 258 + 249 = 507, still below 512, where codes would become 10
            // bits wide.
            if (run == 250) {
                emit(256);
                run = 0;
            }
            emit(f);
            ++run;
        }
        emit(257);
        // Up to 7 bits can remain after the end code; without this step its last bits would be
        // lost.
        if (count > 0)
            data.append(char(bits & 0xff));
        // A block's length is a single byte, so the data is cut into pieces of at most 255 bytes,
        // and a block of length zero ends the frame.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append('\0');
    }
    gif.append(';');
    return gif;
}

QByteArray normalizerEncoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // If Qt has no writer for the format, nothing is written and the result is empty, which the
    // conversion test checks before using it.
    image.save(&buffer, format);
    return bytes;
}

QImage normalizerNoise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels, and so the same encoded size, on each run.
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QString normalizerWrite(const QString &name, const QByteArray &bytes)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/normalizer-in"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Gives the full path. The file is closed as the function returns, so the data is written out
    // before the caller opens it. An earlier file of that name was truncated.
    return file.fileName();
}

Result<ChatImageNormalizeResult, ChatImageNormalizeException> normalize(const QString &name, const QString &path)
{
    auto result = test::waitFor(ChatImageNormalizer::prepareForModelUpload(name, path), 60s);
    // Callers then only have to check for success, and the message tells a timeout from a decoding
    // error.
    if (!result)
        return ChatImageNormalizeException {u"timed out"_s};
    return std::move(*result);
}

TEST(ChatImageNormalizerTest, GifWebpAndBmpBecomeJpegsOfTheirFirstFrame)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    struct Case {
        QString name;
        QByteArray bytes;
        QString newName;
    };
    // The GIF's second frame is green, so a red centre proves that the first one was taken. The
    // names cover an upper-case extension, a name with no stem, which becomes "image", and a path
    // whose folders must be dropped.
    const std::vector<Case> cases = {
        {u"anim.gif"_s, normalizerGif(300, 200, {QColor(200, 30, 30), QColor(20, 200, 20)}), u"anim.jpg"_s},
        {u"photo.webp"_s, normalizerEncoded(picture, "WEBP"), u"photo.jpg"_s},
        {u"scan.BMP"_s, normalizerEncoded(picture, "BMP"), u"scan.jpg"_s},
        {u".webp"_s, normalizerEncoded(picture, "WEBP"), u"image.jpg"_s},
        {u"../../evil.bmp"_s, normalizerEncoded(picture, "BMP"), u"evil.jpg"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.bytes.isEmpty());
        // The index comes from the element's address, so c has to stay a reference. The files are
        // called in-0 to in-4, without an extension, so only the separate name argument carries
        // one.
        const auto result = normalize(c.name, normalizerWrite(u"in-"_s + QString::number(&c - cases.data()), c.bytes));
        ASSERT_TRUE(result.isSuccess()) << result.error().toString().toStdString();
        const ChatImageNormalizeResult &out = result.value();
        EXPECT_EQ(out.fileName, c.newName);
        EXPECT_EQ(out.mimeType, u"image/jpeg"_s);
        // The stored name has a prefix up to its first underscore; section() drops it and leaves
        // the name reported to the caller.
        EXPECT_EQ(QFileInfo(out.path).fileName().section(u'_', 1), c.newName);
        EXPECT_EQ(QFileInfo(out.path).absolutePath(), ChatImageNormalizer::outputFolder());
        EXPECT_TRUE(QFileInfo(out.path).absolutePath().contains(u"/nolk-"_s)); // the private temporary folder
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(out.path).constData(), &st), 0);
        // Only the owner may read and write the file. The mask removes the file type bits that
        // st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(out.sizeBytes, QFileInfo(out.path).size());
        QImageReader reader(out.path);
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage decoded = reader.read();
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), QSize(300, 200));
        const QColor centre = decoded.pixelColor(150, 100);
        // JPEG is lossy, so the colour may differ slightly from the source.
        EXPECT_NEAR(centre.red(), 200, 12);
        EXPECT_NEAR(centre.green(), 30, 12);
    }
}

TEST(ChatImageNormalizerTest, OutputStaysWithinThePixelAndByteLimits)
{
    struct Case {
        QSize source;
        bool noisy;
        QSize maxOut;
    };
    // The longer side is brought down to 4096 and the other follows: 6000 x 3000 becomes 4096 x
    // 2048. A side of exactly 4096 is kept. The noisy case has no fixed output size, so its last
    // field is not compared.
    for (const Case &c : {Case {{6000, 3000}, false, {4096, 2048}}, Case {{3000, 6000}, false, {2048, 4096}},
                          Case {{4096, 4096}, false, {4096, 4096}}, Case {{4096, 4096}, true, {4096, 4096}}}) {
        SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height())
                     + (c.noisy ? " noise" : ""));
        QImage image
            = c.noisy ? normalizerNoise(c.source.width(), c.source.height()) : QImage(c.source, QImage::Format_RGB32);
        if (!c.noisy)
            image.fill(QColor(10, 90, 200));
        const auto result = normalize(u"big.bmp"_s, normalizerWrite(u"big.bmp"_s, normalizerEncoded(image, "BMP")));
        ASSERT_TRUE(result.isSuccess()) << result.error().toString().toStdString();
        EXPECT_LE(result.value().sizeBytes, ChatImageNormalizer::kMaxBytes);
        const QImage decoded(result.value().path);
        ASSERT_FALSE(decoded.isNull());
        if (c.noisy) {
            // Noise does not fit at the first quality: a lower one or a smaller picture does.
            QByteArray first;
            QBuffer buffer(&first);
            buffer.open(QIODevice::WriteOnly);
            // Encodes the source here as well, to prove that it exceeds the byte limit at this
            // quality. Otherwise the case could pass without a second attempt ever being needed.
            image.save(&buffer, "JPEG", 92);
            EXPECT_GT(first.size(), ChatImageNormalizer::kMaxBytes);
            EXPECT_LE(std::max(decoded.width(), decoded.height()), ChatImageNormalizer::kMaxSide);
        } else {
            EXPECT_EQ(decoded.size(), c.maxOut);
        }
    }
}

TEST(ChatImageNormalizerTest, PicturesTheModelTakesPassThroughAndCorruptOnesFail)
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString png = normalizerWrite(u"a.png"_s, normalizerEncoded(picture, "PNG"));
    const auto same = normalize(u"a.png"_s, png);
    ASSERT_TRUE(same.isSuccess());
    // The very same path comes back: a PNG is neither converted nor copied to the output folder.
    EXPECT_EQ(same.value().path, png);
    EXPECT_EQ(same.value().fileName, u"a.png"_s);
    EXPECT_EQ(same.value().mimeType, u"image/png"_s);
    EXPECT_EQ(same.value().sizeBytes, QFileInfo(png).size());

    // Filled with a repeatable pattern that starts 0, 138, 25 and so matches no signature of the
    // formats named below.
    QByteArray noise(4096, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 7919 % 251);
    // Each extension asks for a conversion, and the bytes cannot be decoded as any of them, so all
    // four must end in the same error.
    for (const QString &name : {u"broken.webp"_s, u"broken.gif"_s, u"broken.bmp"_s, u"photo.heic"_s}) {
        const auto failed = normalize(name, normalizerWrite(name, noise));
        ASSERT_FALSE(failed.isSuccess()) << name.toStdString();
        EXPECT_EQ(failed.error().message, u"decode_or_encode_failed"_s);
        EXPECT_EQ(failed.error().toString(), u"ChatImageNormalizeException(decode_or_encode_failed)"_s);
    }
    // Empty input has to give an empty result.
    EXPECT_FALSE(ChatImageNormalizer::encodeFirstFrameAsJpeg({}));
}

} // namespace
} // namespace nolk::test
