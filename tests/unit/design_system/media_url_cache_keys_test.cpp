/*
 * Checks the rules that turn media links into cache keys and file names, and those that choose
 * which link a chat image loads from. Links to one file often differ only in their signature, so
 * the keys drop the query; the image key keeps the processing value, because it changes the
 * picture. File names are built from a hash of the stable key plus a checked extension. The source
 * checks for SVG and PNG feed the rules for overlays and for choosing a link.
 */
#include "app/services/media/media_url_cache_keys.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct StableKeyCase {
    const char *name;
    QString url;
    QString stable;
    QString imageKey;
};

TEST(MediaUrlCacheKeysTest, StableAndImageKeys)
{
    // The stable key trims blanks and cuts the query and fragment, but keeps scheme, user and
    // port. The image key adds the processing value after a '#'. The parameter name is matched in
    // any case and its value is decoded, so "image%2Fresize%2Cw_1" ends up as "image/resize,w_1".
    // Blank input gives empty keys.
    const StableKeyCase cases[] = {
        {"empty", u"  "_s, {}, {}},
        {"signature dropped", u" https://cdn.example.com/a/b.png?Expires=1&Signature=xyz#frag "_s,
         u"https://cdn.example.com/a/b.png"_s, u"https://cdn.example.com/a/b.png"_s},
        {"port and user kept", u"http://u@h.example:8080/p.jpg?x=1"_s, u"http://u@h.example:8080/p.jpg"_s,
         u"http://u@h.example:8080/p.jpg"_s},
        {"no scheme", u"folder/pic.png?sig=1#x"_s, u"folder/pic.png"_s, u"folder/pic.png"_s},
        {"no scheme, hash first", u"folder/pic#a?b"_s, u"folder/pic"_s, u"folder/pic"_s},
        {"image process kept", u"https://h/p.png?x-oss-process=image/resize,w_200&Signature=a"_s, u"https://h/p.png"_s,
         u"https://h/p.png#image/resize,w_200"_s},
        {"image process without scheme", u"p.png?X-OSS-PROCESS=image%2Fresize%2Cw_1&s=2"_s, u"p.png"_s,
         u"p.png#image/resize,w_1"_s},
    };
    for (const StableKeyCase &c : cases) {
        // Adds the row's name to any failure reported inside this pass of the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediaUrlCacheStableKey(c.url), c.stable);
        EXPECT_EQ(mediaUrlImageCacheKey(c.url), c.imageKey);
    }
}

TEST(MediaUrlCacheKeysTest, ResignedUrlsShareTheirKeyAndProcessValuesSplitIt)
{
    const QString a = u"https://h/o.png?Expires=1&Signature=a"_s;
    const QString b = u"https://h/o.png?Expires=2&Signature=b"_s;
    EXPECT_EQ(mediaUrlImageCacheKey(a), mediaUrlImageCacheKey(b));
    const QString pa = u"https://h/o.png?x-oss-process=image/w_1&Signature=a"_s;
    const QString pb = u"https://h/o.png?Signature=b&x-oss-process=image/w_1"_s;
    EXPECT_NE(mediaUrlImageCacheKey(a), mediaUrlImageCacheKey(pa));
    EXPECT_EQ(mediaUrlImageCacheKey(pa), mediaUrlImageCacheKey(pb));
}

struct FileNameCase {
    const char *name;
    QString url;
    QString fileName;
    std::optional<QString> extension;
};

TEST(MediaUrlCacheKeysTest, CacheFileNamesTakeOnlySafeExtensions)
{
    const QString url = u"https://h/dir/photo.jpeg?sig=1"_s;
    // Hashes the link without its query, the same text as the stable key, so the cached file keeps
    // its name when the signature changes.
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash("https://h/dir/photo.jpeg", QCryptographicHash::Md5).toHex());
    // The extension comes from the given file name, then from the link's path, then ".img". Only
    // the part after the last slash or backslash is looked at, so "a.b/c" has no extension and
    // falls through to ".jpeg". Up to ten ASCII letters are taken with their case kept; eleven are
    // refused.
    const FileNameCase cases[] = {
        {"file name wins", url, u"Shot.PNG"_s, u".PNG"_s},
        {"path of the file name ignored", url, u"../../etc/passwd.txt"_s, u".txt"_s},
        {"backslash folders ignored", url, u"..\\..\\x.gif"_s, u".gif"_s},
        {"dot in a folder only", url, u"a.b/c"_s, u".jpeg"_s},
        {"separator in the suffix refused", url, u"x.p/ng"_s, u".jpeg"_s},
        {"eleven letters refused", url, u"x.abcdefghijk"_s, u".jpeg"_s},
        {"ten letters taken", url, u"x.abcdefghij"_s, u".abcdefghij"_s},
        {"non-ASCII refused", url, u"x.pñg"_s, u".jpeg"_s},
        {"empty suffix", url, u"x."_s, u".jpeg"_s},
        {"nothing usable", u"https://h/blob?sig=1"_s, u""_s, u".img"_s},
    };
    for (const FileNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> name = mediaUrlCacheFilename(c.url, c.fileName);
        ASSERT_TRUE(name);
        // Whatever the file name contained, the result has to be a single name without folder
        // steps, because the given name may hold "../" or backslashes.
        EXPECT_FALSE(name->contains(u'/'));
        EXPECT_FALSE(name->contains(u'\\'));
        EXPECT_FALSE(name->contains(u".."_s));
        EXPECT_TRUE(name->endsWith(*c.extension)) << qPrintable(*name);
        // The last row uses another link, so this hash does not apply to it.
        if (c.url == url) {
            EXPECT_TRUE(name->startsWith(hash));
        }
    }
    // Without a link there is nothing to hash, so even a good file name gives no result.
    EXPECT_FALSE(mediaUrlCacheFilename(u" "_s, u"a.png"_s));
}

struct SourceCase {
    const char *name;
    std::optional<QString> first, mimeType, second, third;
    bool svg;
    bool png;
};

TEST(MediaUrlCacheKeysTest, SvgAndPngSources)
{
    // A match on either the MIME type or any of the three names is enough, so "A.PnG?sig" is a PNG
    // although its type says JPEG. Case and surrounding blanks in the type are ignored. Names are
    // cut at '?' or '#' first, which is why "a.png#x.svg" counts as PNG and not as SVG.
    const SourceCase cases[] = {
        {"svg mime", {}, u" Image/SVG+xml "_s, {}, {}, true, false},
        {"svg name before query", u"a.SVG?x=1"_s, u""_s, {}, {}, true, false},
        {"svg third", {}, {}, {}, u"https://h/b.svg#t"_s, true, false},
        {"png any case", u"A.PnG?sig"_s, u"image/jpeg"_s, {}, {}, false, true},
        {"png mime wins", u"a.jpg"_s, u"image/png"_s, {}, {}, false, true},
        {"neither", u"a.jpg"_s, u"image/jpeg"_s, u"b.gif"_s, {}, false, false},
        {"svg only after hash", u"a.png#x.svg"_s, u""_s, {}, {}, false, true},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSvgMediaSource(c.first, c.mimeType, c.second, c.third), c.svg);
        EXPECT_EQ(isPngMediaSource(c.first, c.mimeType, c.second, c.third), c.png);
        // The loading overlay is skipped for exactly these two formats.
        EXPECT_EQ(shouldSkipChatImageLoadingOverlay(c.first, c.mimeType, c.second, c.third), c.svg || c.png);
    }
    // The parameter is recognised even when its equals sign is percent-encoded, but the value has
    // to be an image process, so "video" is refused.
    EXPECT_TRUE(isOssImageProcessUrl(u"https://h/a?X-OSS-PROCESS%3Dimage/x"_s));
    EXPECT_FALSE(isOssImageProcessUrl(u"https://h/a?x-oss-process=video"_s));
    EXPECT_FALSE(isOssImageProcessUrl(u""_s));
}

TEST(MediaUrlCacheKeysTest, ChatImageUrlRules)
{
    const QString full = u" https://h/full.jpg "_s;
    const QString thumb = u"https://h/full.jpg?x-oss-process=image/resize,w_300"_s;
    // With both links present, the preview takes the full image and the network load takes the
    // thumbnail. Each falls back to the other link when its own is missing or blank, and the
    // blanks around the full link are trimmed.
    EXPECT_EQ(resolveChatImagePreviewUrl(u"a.jpg"_s, u"image/jpeg"_s, full, thumb), u"https://h/full.jpg"_s);
    EXPECT_EQ(resolveChatImageNetworkUrl(u"a.jpg"_s, u"image/jpeg"_s, full, thumb), thumb);
    EXPECT_EQ(resolveChatImagePreviewUrl(u"a.jpg"_s, {}, {}, thumb), thumb);
    EXPECT_EQ(resolveChatImageNetworkUrl(u"a.jpg"_s, {}, full, u"  "_s), u"https://h/full.jpg"_s);
    EXPECT_FALSE(resolveChatImagePreviewUrl({}, {}, {}, {}));
    // An SVG is never loaded from an image-process URL.
    EXPECT_FALSE(resolveChatImagePreviewUrl(u"d.svg"_s, u"image/svg+xml"_s, thumb, {}));
    EXPECT_FALSE(resolveChatImageNetworkUrl(u"d.svg"_s, u"image/svg+xml"_s, thumb, thumb));
    // The thumbnail is an image-process link, so it is passed over and the plain SVG link is used.
    EXPECT_EQ(resolveChatImageNetworkUrl(u"d.svg"_s, {}, u"https://h/d.svg"_s, thumb), u"https://h/d.svg"_s);
}

} // namespace
} // namespace nolk::test
