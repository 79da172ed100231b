/*
 * Pins down how SseFrameParser turns a byte stream into frames of names and values, wherever the
 * stream is cut into chunks. Bytes go in through feed, which appends finished frames to the
 * caller's list, and finish hands over what an unended last block still holds. The table test runs
 * parsePieces over the splits of each input and expects the same frames from them; describe makes
 * a mismatch readable. The other tests look at single properties: whole characters, a CR LF across
 * chunks, the number of bytes held back, and the static helpers parseFields and isKeepalive.
 */
#include "app/network/streams/sse_frame_parser.h"

#include "tests/unit/network/byte_splits.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Feeds the pieces one by one, then ends the stream.
QList<SseFrame> parsePieces(const std::vector<QByteArray> &pieces)
{
    SseFrameParser parser;
    QList<SseFrame> frames;
    for (const QByteArray &piece : pieces)
        parser.feed(piece, frames);
    // Without this call a stream such as "data: 1\n\ndata: last" would lose its second frame,
    // since no blank line closes it.
    parser.finish(frames);
    return frames;
}

// Writes frames as text for failure messages, so two frames with one data field each read
// {data=1;}{data=2;}.
QString describe(const QList<SseFrame> &frames)
{
    QString text;
    for (const SseFrame &frame : frames) {
        text += u'{';
        for (auto it = frame.begin(); it != frame.end(); ++it)
            text += it.key() + u'=' + it.value() + u';';
        text += u'}';
    }
    return text;
}

TEST(SseFrameParserTest, FramesOfEveryKindOfBlock)
{
    // The expected frames belong to the whole byte string, not to one way of cutting it, so a row
    // states a rule of the format and the loop below checks it against the splits.
    const struct {
        const char *name;
        QByteArray bytes;
        QList<SseFrame> frames;
    } cases[] = {
        {"data lines are joined by LF", "data: a\ndata: b\n\n", {{{u"data"_s, u"a\nb"_s}}}},
        {"no blank after the colon", "data:x\n\n", {{{u"data"_s, u"x"_s}}}},
        {"two blanks keep one", "data:  x\n\n", {{{u"data"_s, u" x"_s}}}},
        {"further colons stay in the value", "data: a:b: c\n\n", {{{u"data"_s, u"a:b: c"_s}}}},
        {"a comment only is the keep-alive", ": ping\n\n", {{{u"_keepalive"_s, u"1"_s}}}},
        {"a bare colon is a comment", ":\n\n", {{{u"_keepalive"_s, u"1"_s}}}},
        {"a comment beside a field gives the field only", ": hi\nevent: done\n\n", {{{u"event"_s, u"done"_s}}}},
        {"fields of every name; the last line wins",
         "event: a\nid: 1\nevent: b\nretry: 10\ncustom: v\n\n",
         {{{u"event"_s, u"b"_s}, {u"id"_s, u"1"_s}, {u"retry"_s, u"10"_s}, {u"custom"_s, u"v"_s}}}},
        {"names are trimmed, values are not", "  event  :  x  \n\n", {{{u"event"_s, u" x  "_s}}}},
        {"a line without colon is a field with empty value",
         "flag\nevent: e\n\n",
         {{{u"flag"_s, QString()}, {u"event"_s, u"e"_s}}}},
        {"a bare data line replaces earlier data, later data appends",
         "data: a\ndata\ndata: b\n\n",
         {{{u"data"_s, u"\nb"_s}}}},
        {"blank lines alone give nothing", "\n\n\n\n", {}},
        {"several frames, extra blank lines between",
         "data: 1\n\n\n\ndata: 2\n\n",
         {{{u"data"_s, u"1"_s}}, {{u"data"_s, u"2"_s}}}},
        {"CR alone ends lines like LF",
         "data: a\rdata: b\r\rdata: c\r\r",
         {{{u"data"_s, u"a\nb"_s}}, {{u"data"_s, u"c"_s}}}},
        {"CR LF ends lines like LF", "data: a\r\ndata: b\r\n\r\n", {{{u"data"_s, u"a\nb"_s}}}},
        {"CR then CR LF: two line ends", "data: a\r\r\ndata: b\n\n", {{{u"data"_s, u"a"_s}}, {{u"data"_s, u"b"_s}}}},
        {"a last frame without its blank line",
         "data: 1\n\ndata: last",
         {{{u"data"_s, u"1"_s}}, {{u"data"_s, u"last"_s}}}},
        {"the end trims the last block",
         "data: 1\n\n \n data: last  \n",
         {{{u"data"_s, u"1"_s}}, {{u"data"_s, u"last"_s}}}},
        {"a byte-order mark before the first name is dropped",
         "\xEF\xBB\xBF"
         "data: x\n\n",
         {{{u"data"_s, u"x"_s}}}},
        {"a byte-order mark inside a value stays", "data: \xEF\xBB\xBFx\n\n", {{{u"data"_s, u"\uFEFFx"_s}}}},
        {"multi-byte text", "data: \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\n\n", {{{u"data"_s, u"你好 😀"_s}}}},
        // Each byte of a cut sequence becomes one U+FFFD, as when the whole stream is decoded at once.
        {"malformed bytes become U+FFFD",
         "data: a\xFF"
         "b\xE4\xBD\n\n",
         {{{u"data"_s, u"a\uFFFDb\uFFFD\uFFFD"_s}}}},
        {"a truncated character at the end", "data: a\xE4\xBD", {{{u"data"_s, u"a\uFFFD\uFFFD"_s}}}},
        {"an empty stream", "", {}},
    };
    for (const auto &c : cases) {
        // The result must not depend on the cuts. The message calls split.front(), so a split
        // needs at least one piece, even for the empty stream.
        for (const std::vector<QByteArray> &split : everySplit(c.bytes, false)) {
            const QList<SseFrame> frames = parsePieces(split);
            EXPECT_EQ(frames, c.frames) << c.name << " in " << split.size() << " pieces (first " << split.front().size()
                                        << " bytes): " << describe(frames).toStdString();
        }
    }
}

TEST(SseFrameParserTest, ACharacterSplitBetweenChunksArrivesWhole)
{
    // 你 is E4 BD A0, 😀 is F0 9F 98 80: cut inside each at every place.
    const QByteArray bytes = "data: \xE4\xBD\xA0|\xF0\x9F\x98\x80\n\n";
    // The string has 16 bytes, so the cut runs from 6, just after "data: ", to 13, just before the
    // last byte of 😀. A cut at 7 leaves E4 in the first chunk and BD A0 in the second; decoding
    // the chunks separately would give replacement characters.
    for (qsizetype at = 6; at < bytes.size() - 2; ++at) {
        const QList<SseFrame> frames = parsePieces({bytes.first(at), bytes.sliced(at)});
        // Must be an ASSERT: the lines below index frames[0], which an empty list does not have.
        ASSERT_EQ(frames.size(), 1) << at;
        EXPECT_EQ(frames[0].value(u"data"_s), u"你|😀"_s) << "cut after byte " << at;
        EXPECT_FALSE(frames[0].value(u"data"_s).contains(QChar::ReplacementCharacter)) << at;
    }
}

// The joined pieces read "data: a", CR LF, "data: b", CR LF, CR LF. The third piece holds the LF
// of one line end and the CR of the next, so the parser has to remember a CR from one feed to the
// next.
TEST(SseFrameParserTest, ACrLfSplitAcrossChunksIsOneLineEnd)
{
    // Two line ends would close the frame after "a" and give two frames.
    const QList<SseFrame> frames = parsePieces({"data: a\r", "\ndata: b\r", "\n\r", "\n"});
    ASSERT_EQ(frames.size(), 1) << describe(frames).toStdString();
    EXPECT_EQ(frames[0].value(u"data"_s), u"a\nb"_s);

    // A CR ends its line at once: the frame is out before the next chunk comes.
    SseFrameParser parser;
    QList<SseFrame> out;
    // The first CR ends the data line and the second ends the blank line, which closes the frame
    // without waiting to see whether an LF follows.
    parser.feed("data: now\r\r", out);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].value(u"data"_s), u"now"_s);
    // feed appends to out, so the first frame stays at index 0 and the new one lands at index 1.
    parser.feed("\ndata: next\n\n", out);
    ASSERT_EQ(out.size(), 2) << "the LF after the held CR belongs to it";
    EXPECT_EQ(out[1].value(u"data"_s), u"next"_s);
}

// Guards against a buffer that grows with the length of the stream: after 1000 complete events
// nothing may be left in it.
TEST(SseFrameParserTest, HoldsOnlyTheFrameNotYetComplete)
{
    SseFrameParser parser;
    QList<SseFrame> frames;
    const QByteArray event = "event: delta\ndata: {\"text\":\"hello\"}\n\n";
    for (int i = 0; i < 1000; ++i)
        parser.feed(event, frames);
    EXPECT_EQ(frames.size(), 1000);
    EXPECT_EQ(parser.bufferedBytes(), 0);
    parser.feed("data: par", frames);
    // "data: par" is 9 bytes, held back because its line and its block are both still open.
    EXPECT_EQ(parser.bufferedBytes(), 9);
    parser.feed("tial\n\n: next", frames);
    EXPECT_EQ(frames.size(), 1001);
    EXPECT_EQ(frames.last().value(u"data"_s), u"partial"_s);
    // The blank line released the joined frame; what remains is ": next", 6 bytes. It gives no
    // keep-alive frame yet, as its block has not ended.
    EXPECT_EQ(parser.bufferedBytes(), 6);
}

TEST(SseFrameParserTest, ParseFieldsAndKeepalive)
{
    // parseFields takes the text of one block, so no closing blank line is needed, and a CR LF
    // inside it still joins the data lines by a single LF.
    EXPECT_EQ(SseFrameParser::parseFields(u"data: a\r\ndata: b"_s), (SseFrame {{u"data"_s, u"a\nb"_s}}));
    // No fields and no comment give nullopt rather than an empty frame, which keeps stray blank
    // lines from turning into frames.
    EXPECT_EQ(SseFrameParser::parseFields(u""_s), std::nullopt);
    EXPECT_EQ(SseFrameParser::parseFields(u"\n\n"_s), std::nullopt);
    const std::optional<SseFrame> keepalive = SseFrameParser::parseFields(u": anything at all"_s);
    ASSERT_TRUE(keepalive);
    EXPECT_TRUE(SseFrameParser::isKeepalive(*keepalive));
    EXPECT_FALSE(SseFrameParser::isKeepalive(SseFrame {{u"data"_s, u"1"_s}}));
    // The value counts as well as the name: a stream may send a field called _keepalive itself,
    // and with the value 0 it is not taken for the keep-alive mark.
    EXPECT_FALSE(SseFrameParser::isKeepalive(SseFrame {{u"_keepalive"_s, u"0"_s}}));
    EXPECT_FALSE(SseFrameParser::isKeepalive(SseFrame {}));
}

} // namespace
} // namespace nolk::test
