/*
 * Checks the text a chat reply puts on the clipboard, the content id its feedback is filed under,
 * and the labels and addresses of user attachments. For copying, blocks first give their share or
 * nothing, the shares are joined by line breaks, and the result is cleaned of tags, escaped breaks
 * and blank lines. The tests follow that path from single blocks to whole replies, then to the
 * helpers that do the cleaning.
 */
#include "app/services/chat/chat_copy_text.h"
#include "app/services/chat/user_attachment_values.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The id is tested for null, not for blank, so a test can pass "  " and still get an extra object
// that holds a blank contentId.
ChatContentBlock textBlock(const QString &subType, const QString &text, const QString &contentId = {})
{
    std::optional<QJsonObject> extra;
    if (!contentId.isNull())
        extra = QJsonObject {{u"contentId"_s, contentId}};
    return ChatContentBlock(u"text"_s, subType, text, extra);
}

TEST(ChatCopyTextTest, EachBlockAddsItsShareByTypeAndSubType)
{
    struct Case {
        const char *name;
        ChatContentBlock block;
        std::optional<QString> expected;
    };
    // A block with nothing to copy must give nullopt rather than an empty string. A card gives its
    // data.markdownContent, and a card that is broken or has the wrong types gives nothing instead
    // of its raw JSON. A command gets a slash only if it lacks one.
    const QList<Case> cases {
        {"body", textBlock(u"body"_s, u"Hello"_s), u"Hello"_s},
        {"error", textBlock(u"error"_s, u"Failed"_s), u"Failed"_s},
        {"graph", textBlock(u"graph"_s, u"graph TD"_s), u"graph TD"_s},
        {"empty text", textBlock(u"body"_s, QString()), std::nullopt},
        {"thought", textBlock(u"thought"_s, u"hmm"_s), std::nullopt},
        {"progress", textBlock(u"progress"_s, u"Searching"_s), std::nullopt},
        {"connector status", textBlock(u"connector_status"_s, u"{}"_s), std::nullopt},
        {"connector authorisation", textBlock(u"connector_authorization"_s, u"{}"_s), std::nullopt},
        {"connector confirmation", textBlock(u"connector_confirmation"_s, u"{}"_s), std::nullopt},
        {"command", textBlock(u"command"_s, u"summary"_s), u"/summary"_s},
        {"command with slash", textBlock(u"command"_s, u"/summary"_s), u"/summary"_s},
        {"card", textBlock(u"card"_s, uR"({"data": {"markdownContent": "**Rain** at 3"}})"_s), u"**Rain** at 3"_s},
        {"card without content", textBlock(u"card"_s, uR"({"data": {"markdownContent": ""}})"_s), std::nullopt},
        {"card data not an object", textBlock(u"card"_s, uR"({"data": "x"})"_s), std::nullopt},
        {"card content not text", textBlock(u"card"_s, uR"({"data": {"markdownContent": 3}})"_s), std::nullopt},
        {"card not JSON", textBlock(u"card"_s, u"{broken"_s), std::nullopt},
        {"card a list", textBlock(u"card"_s, u"[1]"_s), std::nullopt},
        {"image", ChatContentBlock(u"image"_s, std::nullopt, u"a.png"_s), std::nullopt},
        {"file", ChatContentBlock(u"file"_s, std::nullopt, u"a.pdf"_s), std::nullopt},
        {"sources", ChatContentBlock(u"sources"_s, u"sources"_s, u"[]"_s), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(copyableTextFromContentBlock(c.block), c.expected) << c.name;
}

TEST(ChatCopyTextTest, AReplyIsJoinedAndSanitised)
{
    struct Case {
        const char *name;
        QList<ChatContentBlock> blocks;
        QString fallback;
        QString expected;
    };
    // The fallback stands in for an empty block list, not for blocks that yield nothing: a lone
    // thought gives an empty string, not "ignored". Escaped breaks count as blank lines too, so
    // a\nb\n\nc written with backslashes ends up as three lines. Of the internal tags the opening
    // ones go and the closing one stays.
    const QList<Case> cases {
        {"joined by a break",
         {textBlock(u"title"_s, u"Plan"_s), textBlock(u"body"_s, u"Step one"_s)},
         {},
         u"Plan\nStep one"_s},
        {"nothing contributes", {textBlock(u"thought"_s, u"x"_s)}, u"ignored"_s, QString()},
        {"no blocks take the fallback", {}, u"  <strong>Plain</strong>  "_s, u"Plain"_s},
        {"blank lines fold", {textBlock(u"body"_s, u"One\n\n\t \nTwo\r\n\r\nThree"_s)}, {}, u"One\nTwo\nThree"_s},
        {"escaped breaks", {textBlock(u"body"_s, u"a\\nb\\n\\nc"_s)}, {}, u"a\nb\nc"_s},
        {"internal tags", {textBlock(u"body"_s, u"<tag_note>kept</tag_note> <tag_x>"_s)}, {}, u"kept</tag_note>"_s},
        {"source icons", {textBlock(u"body"_s, u"Fact<SOURCE-ICON index=\"1\"\n/> done"_s)}, {}, u"Fact done"_s},
        {"strong outside fences only",
         {textBlock(u"body"_s, u"<STRONG>Bold</strong>\n```cpp\nx = \"<strong>\";\n```\n<strong>again</strong>"_s)},
         {},
         u"Bold\n```cpp\nx = \"<strong>\";\n```\nagain"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buildCopyableAssistantText(c.blocks, c.fallback), c.expected) << c.name;
}

TEST(ChatCopyTextTest, ABackslashNBreaksTheLineOnlyOutsideCodeAndFormulas)
{
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // In these literals "\\n" is a backslash and an n, while "\n" is a real line break. Formulas
    // need the exception because \nu, \nabla and \neq begin with the same two characters as an
    // escaped break. A back-tick left open protects nothing, so `a\nb is split, but a fence left
    // open protects the text to its end. In the span opened by two back-ticks, the single one
    // inside does not close it.
    const QList<Case> cases {
        {"prose", u"one\\ntwo"_s, u"one\ntwo"_s},
        {"code span", u"Use `\"\\n\".join(data)`\\nthen"_s, u"Use `\"\\n\".join(data)`\nthen"_s},
        {"code span of two back-ticks", u"``a`\\n`b``"_s, u"``a`\\n`b``"_s},
        {"back-tick left open", u"`a\\nb"_s, u"`a\nb"_s},
        {"escaped back-ticks", u"\\`a\\nb\\`"_s, u"\\`a\nb\\`"_s},
        {"fence", u"```python\nprint(\"\\n\".join(data))\n```\nafter\\nthat"_s,
         u"```python\nprint(\"\\n\".join(data))\n```\nafter\nthat"_s},
        {"tilde fence", u"~~~\nsplit(\"\\n\")\n~~~"_s, u"~~~\nsplit(\"\\n\")\n~~~"_s},
        {"fence left open", u"```\nx = \"\\n\""_s, u"```\nx = \"\\n\""_s},
        {"display formula", u"$$\\nabla f \\neq 0$$"_s, u"$$\\nabla f \\neq 0$$"_s},
        {"bracket formula", u"\\[\\nu_0 \\neq \\nabla\\]\\nnext"_s, u"\\[\\nu_0 \\neq \\nabla\\]\nnext"_s},
        {"inline formula in prose", u"Speed \\(\\nu\\) here\\nnext"_s, u"Speed \\(\\nu\\) here\nnext"_s},
        {"formula across lines of a paragraph", u"$$\n\\nabla\n$$\\nend"_s, u"$$\n\\nabla\n$$\nend"_s},
    };
    for (const Case &c : cases) {
        // The same text goes in once as a block and once as the fallback, since both ways must
        // clean it alike.
        EXPECT_EQ(buildCopyableAssistantText({textBlock(u"body"_s, c.text)}, {}), c.expected) << c.name;
        EXPECT_EQ(buildCopyableAssistantText({}, c.text), c.expected) << c.name << " (fallback)";
    }
}

TEST(ChatCopyTextTest, FencesAndBreaksFollowTheirLinePatterns)
{
    // Four spaces before the backticks is no fence; backticks after the info
    // string are no fence either; an unclosed fence keeps the rest.
    EXPECT_EQ(stripStrongTagsOutsideMarkdownCodeFences(u"    ```\n<strong>a</strong>"_s), u"    ```\na"_s);
    EXPECT_EQ(stripStrongTagsOutsideMarkdownCodeFences(u"```a`b\n<strong>a</strong>"_s), u"```a`b\na"_s);
    // Three spaces of indentation still open a fence, so here the tags stay.
    EXPECT_EQ(stripStrongTagsOutsideMarkdownCodeFences(u"   ```\n<strong>a</strong>"_s),
              u"   ```\n<strong>a</strong>"_s);
    // Windows line ends become plain ones even when there is no tag to strip.
    EXPECT_EQ(stripStrongTagsOutsideMarkdownCodeFences(u"a\r\nb"_s), u"a\nb"_s);
    // A single break leaves the indentation after it alone. When a blank line is folded, as in the
    // next check, the indentation of the line that follows goes with it.
    EXPECT_EQ(normalizeCopiedNewlines(u"a\n  b"_s), u"a\n  b"_s);
    EXPECT_EQ(normalizeCopiedNewlines(u"a\n \n b"_s), u"a\nb"_s);
    // An empty command still gets its slash, so a caller that wants nothing for it must test for
    // that first.
    EXPECT_EQ(withCommandSlashPrefix(QString()), u"/"_s);
}

TEST(ChatCopyTextTest, FeedbackGoesUnderThePreferredBlocksContentId)
{
    struct Case {
        const char *name;
        QList<ChatContentBlock> blocks;
        std::optional<QString> expected;
    };
    // The subtype decides, not the position: the body wins although the title comes first. An id
    // of blanks counts as missing and the search goes on, and the id found is returned trimmed.
    // Blocks of other kinds, such as an image, serve as the last resort.
    const QList<Case> cases {
        {"body before an earlier title",
         {textBlock(u"title"_s, u"t"_s, u"title-1"_s), textBlock(u"body"_s, u"b"_s, u"body-1"_s)},
         u"body-1"_s},
        {"abstract before bubble",
         {textBlock(u"bubble"_s, u"b"_s, u"bubble-1"_s), textBlock(u"abstract"_s, u"a"_s, u"abstract-1"_s)},
         u"abstract-1"_s},
        {"a blank id is absent",
         {textBlock(u"body"_s, u"b"_s, u"  "_s), textBlock(u"command"_s, u"c"_s, u" command-1 "_s)},
         u"command-1"_s},
        {"any block last",
         {textBlock(u"thought"_s, u"t"_s),
          ChatContentBlock(u"image"_s, std::nullopt, u"x"_s, QJsonObject {{u"contentId"_s, u"image-1"_s}})},
         u"image-1"_s},
        {"none", {textBlock(u"body"_s, u"b"_s)}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveMessageFeedbackContentId(c.blocks), c.expected) << c.name;
}

TEST(UserAttachmentValuesTest, TheFileCardsLineNamesTypeAndSize)
{
    struct Case {
        QString name;
        QString mimeType;
        std::optional<qint64> size;
        QString typeLabel;
        QString subtitle;
    };
    // The extension after the last dot beats the MIME type, so archive.tar.gz is GZ and not GZIP.
    // The dot that starts .bashrc marks no extension, which leaves the subtype of text/plain. Size
    // 0 is a known size and reads "0 B", while an absent size leaves "-" when there is no type
    // either. The qint64 in the photo's size is needed because 2 * 1024 * 1024 * 1024 does not fit
    // a 32-bit int.
    const QList<Case> cases {
        {u"report.pdf"_s, {}, 1536, u"PDF"_s, u"PDF · 1.5 KB"_s},
        {u"archive.tar.gz"_s, u"application/gzip"_s, 512, u"GZ"_s, u"GZ · 512 B"_s},
        {u".bashrc"_s, u"text/plain"_s, std::nullopt, u"PLAIN"_s, u"PLAIN"_s},
        {u"notes."_s, {}, 3 * 1024 * 1024, {}, u"3.0 MB"_s},
        {u"photo"_s, u"image/png"_s, qint64(2) * 1024 * 1024 * 1024, u"PNG"_s, u"PNG · 2.0 GB"_s},
        {{}, u"image/"_s, std::nullopt, {}, u"-"_s},
        {{}, {}, 0, {}, u"0 B"_s},
    };
    for (const Case &c : cases) {
        const UserAttachmentItem item {.name = c.name, .size = c.size, .mimeType = c.mimeType};
        EXPECT_EQ(userAttachmentTypeLabel(item), c.typeLabel) << c.name.toStdString();
        EXPECT_EQ(userAttachmentSubtitle(item), c.subtitle) << c.name.toStdString();
    }
}

TEST(UserAttachmentValuesTest, ThePreviewPrefersTheFullPictureAndTheTileTheThumbnail)
{
    const UserAttachmentItem both {.kind = UserAttachmentKind::image,
                                   .name = u"a.png"_s,
                                   .url = u" https://o/a.png "_s,
                                   .thumbUrl = u"https://o/a-thumb.png"_s};
    // The address comes back without the blanks around it.
    EXPECT_EQ(userAttachmentPreviewUrl(both), u"https://o/a.png"_s);
    EXPECT_EQ(userAttachmentDisplayUrl(both), u"https://o/a-thumb.png"_s);

    // With no full-size address the preview falls back to the thumbnail.
    const UserAttachmentItem thumbOnly {.kind = UserAttachmentKind::image, .thumbUrl = u"https://o/t.png"_s};
    EXPECT_EQ(userAttachmentPreviewUrl(thumbOnly), u"https://o/t.png"_s);

    // An SVG is shown only from its full-size address.
    const UserAttachmentItem svg {.kind = UserAttachmentKind::image,
                                  .name = u"chart.svg"_s,
                                  .url = u"https://o/chart.svg"_s,
                                  .thumbUrl = u"https://o/chart-thumb.png"_s};
    EXPECT_EQ(userAttachmentDisplayUrl(svg), u"https://o/chart.svg"_s);
    // An item with neither address gives an empty string, not an error.
    EXPECT_EQ(userAttachmentPreviewUrl(UserAttachmentItem {}), QString());
}

} // namespace
} // namespace nolk::test
