/*
 * Pins down how an attachment gets its MIME type, size label and starting state, and how the
 * composer sorts and limits files by name. The two sides read a name separately: MIME detection
 * takes a name without a dot as an extension, while the composer finds no extension in it. They
 * also cover different sets, so a file can be allowed without having a known MIME type. The tests
 * are tables of inputs and results and share no state.
 */
#include "app/models/chat/chat_attachment.h"
#include "app/models/chat/chat_composer_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(ChatAttachmentTest, DetectMimeLooksUpTheLowerCasedTextAfterTheLastDot)
{
    struct Case {
        QString name;
        QString mime;
    };
    // Only the part after the last dot counts, so backup.tar.gz is looked up as "gz". Without a
    // dot the whole name is looked up, which is why "PNG" finds image/png and "README" finds
    // nothing. Unknown and empty extensions end in application/octet-stream.
    const std::vector<Case> cases {
        {u"Report.PDF"_s, u"application/pdf"_s},
        {u"photo.jpeg"_s, u"image/jpeg"_s},
        {u"icon.svg"_s, u"image/svg+xml"_s},
        {u"letter.docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s},
        {u"voice.m4a"_s, u"audio/x-m4a"_s},
        {u"clip.MOV"_s, u"video/quicktime"_s},
        {u"backup.tar.gz"_s, u"application/octet-stream"_s},
        {u"sheet.xlsx"_s, u"application/octet-stream"_s},
        {u"PNG"_s, u"image/png"_s},
        {u"README"_s, u"application/octet-stream"_s},
        {u"trailing."_s, u"application/octet-stream"_s},
        {u""_s, u"application/octet-stream"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Attachment::detectMime(c.name), c.mime) << c.name.toStdString();
}

TEST(ChatAttachmentTest, SizeLabelSwitchesUnitsAtOneKibAndOneMib)
{
    struct Case {
        std::optional<qint64> size;
        QString label;
    };
    // An unknown size gives an empty label, while a size of 0 is shown as "0 B". The unit is
    // chosen before rounding: 1048575 is one byte short of a MiB, so it is divided by 1024 and
    // rounds up to "1024.0 KB" instead of moving on to MB.
    const std::vector<Case> cases {
        {std::nullopt, u""_s},  {0, u"0 B"_s},
        {1023, u"1023 B"_s},    {1024, u"1.0 KB"_s},
        {1536, u"1.5 KB"_s},    {1048575, u"1024.0 KB"_s},
        {1048576, u"1.0 MB"_s}, {10485760, u"10.0 MB"_s},
    };
    for (const Case &c : cases) {
        const Attachment attachment {.name = u"a.bin"_s, .size = c.size};
        // A failure prints -1 for the case without a size.
        EXPECT_EQ(attachment.sizeLabel(), c.label) << c.size.value_or(-1);
    }
}

// The fields left out of the initializer have to come from the defaults of the struct.
TEST(ChatAttachmentTest, ANewAttachmentIsPendingWithoutProgress)
{
    const Attachment attachment {.localPath = u"/tmp/a.png"_s, .name = u"a.png"_s, .type = AttachmentType::image};
    EXPECT_EQ(attachment.status, UploadStatus::pending);
    EXPECT_EQ(attachment.progress, 0.0);
    EXPECT_FALSE(attachment.url);
    EXPECT_FALSE(attachment.thumbUrl);
}

TEST(ChatComposerLimitsTest, FileNamesAreSortedIntoTheComposerSets)
{
    struct Case {
        QString name;
        std::optional<QString> extension;
        bool image, native, normalize;
    };
    // In these cases an image is either native or in need of normalization, not both, and a file
    // that is no image is neither. The extension comes back in lower case. A name without a dot,
    // or with nothing after it, has no extension at all, not an empty one.
    const std::vector<Case> cases {
        {u"a.JPG"_s, u"jpg"_s, true, true, false},
        {u"a.svg"_s, u"svg"_s, true, true, false},
        {u"a.gif"_s, u"gif"_s, true, false, true},
        {u"a.HEIC"_s, u"heic"_s, true, false, true},
        {u"a.webp"_s, u"webp"_s, true, false, true},
        {u"a.bmp"_s, u"bmp"_s, true, false, true},
        {u"a.pdf"_s, u"pdf"_s, false, false, false},
        {u"a.zip"_s, u"zip"_s, false, false, false},
        {u"noextension"_s, std::nullopt, false, false, false},
        {u"dot."_s, std::nullopt, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ChatComposerLimits::extensionOf(c.name), c.extension);
        EXPECT_EQ(ChatComposerLimits::isAllowedImageFileName(c.name), c.image);
        EXPECT_EQ(ChatComposerLimits::isModelNativeImageFileName(c.name), c.native);
        EXPECT_EQ(ChatComposerLimits::needsModelImageNormalization(c.name), c.normalize);
    }
    EXPECT_TRUE(ChatComposerLimits::documentExtensions().contains(u"xlsx"_s)) << "allowed, though its MIME is unknown";
    EXPECT_FALSE(ChatComposerLimits::pickerAllowedExtensions().contains(u"zip"_s)) << "a MIME type, but no set";
}

TEST(ChatComposerLimitsTest, PickerListsImagesThenDocumentsThenAudio)
{
    // The order is part of the check, so a new extension has to go into its own group here as
    // well.
    EXPECT_EQ(
        ChatComposerLimits::pickerAllowedExtensions(),
        (QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"bmp"_s, u"heic"_s, u"heif"_s, u"svg"_s,
                      u"md"_s, u"pdf"_s, u"txt"_s, u"docx"_s, u"xlsx"_s, u"wav"_s, u"mp3"_s, u"aac"_s}));
}

TEST(ChatComposerLimitsTest, SizeLimitsGoByExtensionThenByMimeType)
{
    // These are 10 and 99 times 1048576 bytes, so the MB figures in the table count in units of
    // 1024 * 1024.
    constexpr qint64 kTen = 10485760;
    constexpr qint64 kNinetyNine = 103809024;
    struct Case {
        QString name;
        QString mime;
        qint64 maxBytes;
        int maxMb;
    };
    // A known extension wins over the MIME type: a.png stays at 10 MB though it claims to be
    // audio, and a.MP3 gets 99 MB though it claims to be an image. Without an extension the MIME
    // type decides, in any letter case. What is not recognized as audio gets the smaller limit.
    const std::vector<Case> cases {
        {u"a.png"_s, u"audio/mpeg"_s, kTen, 10},         {u"a.pdf"_s, u""_s, kTen, 10},
        {u"a.MP3"_s, u"image/png"_s, kNinetyNine, 99},   {u"noext"_s, u"Audio/MPEG"_s, kNinetyNine, 99},
        {u"noext"_s, u"image/png"_s, kTen, 10},          {u"a.zip"_s, u"application/zip"_s, kTen, 10},
        {u"a.m4a"_s, u"audio/x-m4a"_s, kNinetyNine, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.mime.toStdString());
        EXPECT_EQ(ChatComposerLimits::maxBytesForFile(c.name, c.mime), c.maxBytes);
        EXPECT_EQ(ChatComposerLimits::maxSizeMbForFile(c.name, c.mime), c.maxMb);
    }
    // Sizes of zero or less do not exceed the limit. The limit itself is still allowed, and one
    // byte more is too much.
    EXPECT_FALSE(ChatComposerLimits::exceedsSizeLimit(u"a.wav"_s, u""_s, 0));
    EXPECT_FALSE(ChatComposerLimits::exceedsSizeLimit(u"a.wav"_s, u""_s, -5));
    EXPECT_FALSE(ChatComposerLimits::exceedsSizeLimit(u"a.wav"_s, u""_s, kNinetyNine));
    EXPECT_TRUE(ChatComposerLimits::exceedsSizeLimit(u"a.wav"_s, u""_s, kNinetyNine + 1));
    EXPECT_FALSE(ChatComposerLimits::exceedsSizeLimit(u"a.png"_s, u""_s, kTen));
    EXPECT_TRUE(ChatComposerLimits::exceedsSizeLimit(u"a.png"_s, u""_s, kTen + 1));
    EXPECT_EQ(ChatComposerLimits::kMaxImagesPerMessage, 10);
    EXPECT_EQ(ChatComposerLimits::kMaxFilesPerMessage, 10);
}

} // namespace
} // namespace nolk::test
