/*
 * Runs SSE responses from a fake gateway through the real HTTP client and SseFrameParser, and
 * checks the frames that come out. A test scripts the response as writes, holds and drops, opens
 * it as a byte stream and hands that to the parser, whose frame stream it then reads. The cases
 * cover cuts at awkward places, a very large field, a broken connection, and cancelling or
 * dropping the frames, which must travel back and stop the transfer.
 */
#include "app/network/http/api_http_manager.h"
#include "app/network/streams/sse_frame_parser.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const ApiHttpHeaders kSseHeaders {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};

class SseStreamTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
    }

    // Gives null when the request fails or does not finish in time, so callers must check it
    // before parsing. The route has to be registered on the gateway first.
    std::shared_ptr<ApiHttpByteStream> open(const QString &path)
    {
        const auto opened = test::waitFor(ApiHttpManager::instance().postStream(
            path, ApiHttpCancelToken::create(), QJsonObject {{u"q"_s, 1}}, kSseHeaders));
        if (!opened || !opened->isSuccess())
            return nullptr;
        return opened->value().stream;
    }

    // The pieces reach the client one at a time, each whole before the next
    // leaves the gateway, so the cuts fall exactly where the test put them.
    QList<SseFrame> framesOfPieces(const QString &name, const std::vector<QByteArray> &pieces)
    {
        std::vector<StreamStep> steps;
        for (size_t i = 0; i < pieces.size(); ++i) {
            // A hold goes before every piece but the first. Three pieces become write, hold name1,
            // write, hold name2, write, so the first leaves at once and the others wait for their
            // release.
            if (i > 0)
                steps.push_back(StreamStep::hold(name + QString::number(i)));
            steps.push_back(StreamStep::write(pieces[i]));
        }
        const QString path = u"/public/sse/"_s + name;
        gateway.route("POST", path, FakeResponse::eventStream(std::move(steps)));
        const std::shared_ptr<ApiHttpByteStream> bytes = open(path);
        if (!bytes) {
            // A fatal ASSERT needs a function that returns void, so the failure is recorded here
            // and the function returns by hand.
            ADD_FAILURE() << name.toStdString() << ": the stream did not open";
            return {};
        }
        const std::shared_ptr<SseFrameStream> frames = SseFrameParser::parseByteStream(bytes);
        QList<SseFrame> received;
        // Running total of the bytes sent so far; comparing it with bytesReceived tells when the
        // current piece has arrived whole.
        qint64 expected = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            expected += pieces[i].size();
            if (i > 0)
                gateway.release(name + QString::number(i));
            // Frames are collected on every poll, while the pieces are still coming. If a piece
            // never arrives, the frames so far are returned and the remaining holds stay closed.
            if (!waitUntil([&] {
                    received += frames->takeFrames();
                    return bytes->bytesReceived() == expected;
                })) {
                ADD_FAILURE() << name.toStdString() << ": piece " << i << " did not arrive";
                return received;
            }
        }
        // After the last piece the response ends. This wait matters for a final frame without its
        // blank line, which can come out only once the end is known.
        EXPECT_TRUE(waitUntil([&] {
            received += frames->takeFrames();
            return frames->isFinished();
        })) << name.toStdString();
        // One more take, so that nothing still queued when the wait stops is lost.
        received += frames->takeFrames();
        EXPECT_FALSE(frames->error()) << name.toStdString() << ": "
                                      << (frames->error() ? describeStreamError(*frames->error()).toStdString() : "");
        return received;
    }
};

TEST_F(SseStreamTest, ScriptedCutsFrameLikeTheWholeStream)
{
    const struct {
        const char *name;
        // Each piece arrives on its own. In the first case the bytes E4 BD and A0 of one character
        // come in two pieces, and the four bytes of the emoji in three, so the parser must carry
        // incomplete characters over.
        std::vector<QByteArray> pieces;
        QList<SseFrame> frames;
    } cases[] = {
        {"inside-a-character",
         {"data: \xE4\xBD", "\xA0\xE5\xA5\xBD \xF0\x9F", "\x98", "\x80!\n\n"},
         {{{u"data"_s, u"你好 😀!"_s}}}},
        {"between-cr-and-lf",
         {"event: a\r", "\ndata: 1\r", "\n\r", "\ndata: 2\r\n\r\n"},
         {{{u"event"_s, u"a"_s}, {u"data"_s, u"1"_s}}, {{u"data"_s, u"2"_s}}}},
        {"between-the-two-lf-of-a-frame-end",
         {"data: x\n", "\ndata: y\n", "\n"},
         {{{u"data"_s, u"x"_s}}, {{u"data"_s, u"y"_s}}}},
        {"inside-a-field-line", {"da", "ta: va", "lue\n\n"}, {{{u"data"_s, u"value"_s}}}},
        {"last-frame-without-its-blank-line",
         {"data: 1\n\n", "event: end\ndata: la", "st"},
         {{{u"data"_s, u"1"_s}}, {{u"event"_s, u"end"_s}, {u"data"_s, u"last"_s}}}},
        {"comments-and-keep-alives",
         {": keep-alive\n\n", ":\n\n: hi\nevent: e\n", "data: x\n\n", ": bye\n\n"},
         {{{u"_keepalive"_s, u"1"_s}},
          {{u"_keepalive"_s, u"1"_s}},
          {{u"event"_s, u"e"_s}, {u"data"_s, u"x"_s}},
          {{u"_keepalive"_s, u"1"_s}}}},
    };
    for (const auto &c : cases) {
        // The name doubles as the route's path and as the prefix of its holds, so it must be
        // unique among the cases.
        const QList<SseFrame> frames = framesOfPieces(QString::fromLatin1(c.name), c.pieces);
        EXPECT_EQ(frames, c.frames) << c.name;
    }
}

TEST_F(SseStreamTest, AMegabyteDataFieldInPieces)
{
    // Mixed widths, so pieces of 1000 bytes cut inside characters.
    QString text;
    // One pattern is 21 bytes in UTF-8, so each pass adds 64 of them, 1344 bytes. The loop stops
    // after 781 passes with 1049664 bytes, just over a megabyte.
    while (text.toUtf8().size() < 1024 * 1024)
        text += u"abc 你好 😀 \u00e9\u00e8 "_s.repeated(64);
    // Two data lines in one frame: their values must come out joined by a line feed, and the space
    // that ends the text must survive.
    const QByteArray bytes = "event: big\ndata: " + text.toUtf8() + "\ndata: tail\n\n";
    std::vector<StreamStep> steps;
    // 17 bytes of field names come before the text, so the first cut falls 983 bytes into it,
    // between the two bytes of an é. As 1000 is no multiple of 21, later cuts land elsewhere in
    // the pattern.
    for (qsizetype at = 0; at < bytes.size(); at += 1000)
        steps.push_back(StreamStep::write(bytes.mid(at, 1000)));
    gateway.route("POST", u"/public/sse/big"_s, FakeResponse::eventStream(std::move(steps)));

    const std::shared_ptr<ApiHttpByteStream> opened = open(u"/public/sse/big"_s);
    ASSERT_TRUE(opened);
    const std::shared_ptr<SseFrameStream> frames = SseFrameParser::parseByteStream(opened);
    const auto first = test::waitFor(SseFrameStream::next(frames));
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->value(u"event"_s), u"big"_s);
    EXPECT_EQ((*first)->value(u"data"_s), text + u"\ntail"_s);
    // The outer value says that the wait succeeded; the empty inner one says that the stream ended
    // without another frame.
    const auto end = test::waitFor(SseFrameStream::next(frames));
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end) << "one frame";
    EXPECT_FALSE(frames->error());
}

TEST_F(SseStreamTest, AFailedStreamDeliversItsFramesThenTheError)
{
    gateway.route("POST", u"/public/sse/cut"_s,
                  FakeResponse::eventStream({StreamStep::write("data: 1\n\ndata: partial"), StreamStep::drop()}));
    const std::shared_ptr<ApiHttpByteStream> opened = open(u"/public/sse/cut"_s);
    ASSERT_TRUE(opened);
    const std::shared_ptr<SseFrameStream> frames = SseFrameParser::parseByteStream(opened);
    // The frames are left in the queue until the stream has failed, which shows that the error
    // does not discard what was complete before it.
    ASSERT_TRUE(waitUntil([&] { return frames->isFinished(); }));
    const QList<SseFrame> received = frames->takeFrames();
    ASSERT_EQ(received.size(), 1) << "a failed stream does not flush its partial frame";
    EXPECT_EQ(received[0].value(u"data"_s), u"1"_s);
    ASSERT_TRUE(frames->error());
    // The error is a variant that can also hold an idle timeout, so the type is checked before its
    // kind is read.
    const auto *error = std::get_if<ApiHttpError>(&*frames->error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiHttpErrorKind::connectionError) << error->describe().toStdString();
}

TEST_F(SseStreamTest, CancellingOrDroppingTheFramesStopsTheTransfer)
{
    gateway.route("POST", u"/public/sse/endless"_s,
                  FakeResponse::eventStream({StreamStep::write("data: 1\n\n"), StreamStep::hold(u"endless"_s)}));
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "cancelled");
        // Held separately from the frames, so the state of the transfer can still be read after
        // they are gone.
        const std::shared_ptr<ApiHttpByteStream> bytes = open(u"/public/sse/endless"_s);
        ASSERT_TRUE(bytes);
        std::shared_ptr<SseFrameStream> frames = SseFrameParser::parseByteStream(bytes);
        // Waits for a parsed frame and for the gateway to reach its hold. The frame is
        // deliberately not taken, so the cancelled round can check that cancelling discards it.
        ASSERT_TRUE(waitUntil([&] { return frames->hasFrames() && gateway.heldCount(u"endless"_s) == 1; }));
        if (drop) {
            frames.reset();
        } else {
            frames->cancel();
            // Checked without a wait: cancel must finish the frame stream before it returns.
            EXPECT_TRUE(frames->isFinished());
            EXPECT_FALSE(frames->hasFrames());
            ASSERT_TRUE(frames->error());
            EXPECT_EQ(std::get<ApiHttpError>(*frames->error()).kind, ApiHttpErrorKind::cancel);
        }
        // Both rounds must end the transfer in the same way, as a cancel, although dropping the
        // frames calls nothing explicitly.
        ASSERT_TRUE(waitUntil([&] { return bytes->isFinished(); }));
        ASSERT_TRUE(bytes->httpError());
        EXPECT_EQ(bytes->httpError()->kind, ApiHttpErrorKind::cancel);
        // The second round uses the same route and hold, so the count has to fall to zero before
        // it can wait for one again.
        EXPECT_TRUE(waitUntil([&] { return gateway.heldCount(u"endless"_s) == 0; })) << "the connection closed";
    }
}

} // namespace
} // namespace nolk::test
