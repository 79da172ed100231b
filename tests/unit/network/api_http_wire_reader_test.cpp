/*
 * Checks the reader of HTTP/1 responses by feeding it answers cut at different places, because a
 * connection may hand over bytes in pieces of any size. read() appends one piece, drain() takes
 * events until the reader asks for more or the answer ends, and the outcome carries status, body
 * and end across the pieces. One table holds answers that must be read, another those that must
 * fail, and both expect the same result for each cut. The last two tests cover the size bound of
 * the head and requests refused before sending.
 */
#include "app/network/http/api_http_wire.h"

#include "tests/unit/network/byte_splits.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Event = ApiHttpWireResponseReader::Event;

// What a reader made of one answer.
struct ReadOutcome {
    // Counted rather than flagged, so that interim answers such as 100 and 103, or a head reported
    // twice, show up as a number other than 1.
    int heads = 0;
    int status = 0;
    QByteArray body;
    Event end = Event::needMore;
    QString failure;
    bool keeps = false;
};

// Takes events from the reader until it has no more to give for the bytes it holds. It is called
// once per piece with the same outcome, so body data that comes in several events is joined in
// order. Both done and failed set the end, which stops the loop, so next() is not called after the
// answer is over.
void drain(ApiHttpWireResponseReader &reader, ReadOutcome &outcome)
{
    while (outcome.end == Event::needMore) {
        QByteArray data;
        const Event event = reader.next(data);
        switch (event) {
        case Event::needMore: return;
        case Event::head:
            ++outcome.heads;
            outcome.status = reader.head().statusCode;
            break;
        case Event::data: outcome.body += data; break;
        case Event::done:
        case Event::failed: outcome.end = event; break;
        }
    }
}

// Feeds the pieces as a connection would hand them over, then the close when
// the server closes; stops at the end of the answer as a call does.
ReadOutcome read(const std::vector<QByteArray> &pieces, bool headRequest, bool closes)
{
    ApiHttpWireResponseReader reader(headRequest);
    ReadOutcome outcome;
    for (const QByteArray &piece : pieces) {
        // Pieces left after the end are not fed: a bad status line, say, can fail before the last
        // piece.
        if (outcome.end != Event::needMore)
            break;
        reader.append(piece);
        drain(reader, outcome);
    }
    // closed() decides what the close means: a body that runs until the close is done, while one
    // with 3 of 5 bytes has failed. It is asked just when the reader has not ended by itself.
    if (outcome.end == Event::needMore && closes)
        outcome.end = reader.closed();
    // The connection has not closed, and the answer is not whole yet.
    if (outcome.end == Event::needMore)
        outcome.failure = u"(still waiting)"_s;
    if (outcome.end == Event::failed)
        outcome.failure = reader.failure();
    outcome.keeps = reader.keepsConnection();
    return outcome;
}

// A literal with the NUL bytes in it.
template<qsizetype N>
QByteArray bytesOf(const char (&text)[N])
{
    // N counts the zero that ends the literal, so N - 1 drops it: "tok\0x" has N 6 and gives 5
    // bytes. A plain conversion from const char * would stop at the inner NUL. A digit right after
    // \0 would be read as part of the escape, so the literal "1\0 2" needs its blank.
    return QByteArray(text, N - 1);
}

// Content-Length counts as a header as well, so the answer has count + 1 of them: 255 gives the
// 256 that are still accepted, 256 gives the 257 that are refused.
QByteArray manyHeaders(int count)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; i < count; ++i)
        head += "X-" + QByteArray::number(i) + ": 1\r\n";
    return head + "\r\nok";
}

struct ValidAnswer {
    const char *name;
    QByteArray bytes;
    int status;
    QByteArray body;
    bool keeps; // the connection may carry the next request
    bool closes = false; // the server closes after the bytes
    bool headRequest = false;
};

TEST(ApiHttpWireResponseReaderTest, EveryValidAnswerReadsTheSameHoweverItIsCut)
{
    // The rows differ in what ends the body. With status 204 or 304, or for a HEAD request, it is
    // empty whatever the headers say, and the connection can go on. Chunks win over a
    // Content-Length of 99, but the connection is not kept then. In the row with extensions,
    // chunks of 4 and 3 bytes join to {"a":1}.
    const ValidAnswer answers[] = {
        {"a Content-Length body", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 200,
         "hello", true},
        {"an empty reason", "HTTP/1.1 201\r\nContent-Length: 2\r\n\r\nok", 201, "ok", true},
        {"a reason with blanks and obs-text", "HTTP/1.1 200 All \xe2\x9c\x93 good\r\nContent-Length: 0\r\n\r\n", 200,
         "", true},
        {"no body at Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "", true},
        {"the same Content-Length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", 200,
         "ok", true},
        {"bare LF line ends in the head", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok", true},
        {"blanks around a header value", "HTTP/1.1 200 OK\r\nContent-Length: \t 2 \t\r\n\r\nok", 200, "ok", true},
        {"chunks with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=value\r\n{\"a\"\r\n3 ; bare\r\n:1}\r\n"
         "0;last\r\nX-Checksum: abc\r\n\r\n",
         200, "{\"a\":1}", true},
        {"upper-case chunk sizes", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         200, "0123456789", true},
        {"chunks and a Content-Length: the chunks count",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200, "ok",
         false},
        {"interim answers before the final one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         200, "ok", true},
        {"a body until the close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", 200,
         "until the end", false, true},
        {"HTTP/1.0 until the close", "HTTP/1.0 200 OK\r\n\r\nold", 200, "old", false, true},
        {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", 200, "ok",
         true},
        {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: Upgrade, close\r\nContent-Length: 2\r\n\r\nok", 200, "ok",
         false},
        {"204 without a body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, "", true},
        {"304 without a body", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", 304, "", true},
        {"the head of a HEAD request", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 200, "", true, false, true},
        {"an error status with a body", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", 503, "busy", true},
        {"256 headers", manyHeaders(255), 200, "ok", true},
    };
    for (const ValidAnswer &answer : answers) {
        SCOPED_TRACE(answer.name);
        for (const std::vector<QByteArray> &pieces : everySplit(answer.bytes, true)) {
            const ReadOutcome outcome = read(pieces, answer.headRequest, answer.closes);
            // Two pieces mean a single cut, so the size of the first one names its place;
            // otherwise the number of pieces has to do.
            const std::string cut = pieces.size() == 2 ? "cut at " + std::to_string(pieces.front().size())
                                                       : std::to_string(pieces.size()) + " pieces";
            ASSERT_EQ(outcome.end, Event::done) << cut << ": " << outcome.failure.toStdString();
            EXPECT_EQ(outcome.heads, 1) << cut;
            EXPECT_EQ(outcome.status, answer.status) << cut;
            EXPECT_EQ(outcome.body, answer.body) << cut;
            EXPECT_EQ(outcome.keeps, answer.keeps) << cut;
        }
    }
}

struct InvalidAnswer {
    const char *name;
    QByteArray bytes;
    const char *failure; // a part of the reason
    bool closes = false;
};

TEST(ApiHttpWireResponseReaderTest, EveryInvalidAnswerFailsHoweverItIsCut)
{
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Without the closes flag a row must fail from its bytes alone, since read() would otherwise
    // report it as still waiting. Limits on numbers go by digits as well as by value:
    // 00000000000000002 is just 2 but has 17 digits, and a Content-Length of 10^18 would fit in 64
    // bits but has 19. The chunk size 8000000000000000 has the permitted 16 digits but is 2^63,
    // one more than a signed 64-bit length can hold.
    const InvalidAnswer answers[] = {
        {"HTTP/2 in the status line", "HTTP/2 200 OK\r\n\r\n", "status line"},
        {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", "status line"},
        {"a two-digit status", "HTTP/1.1 20 OK\r\n\r\n", "status line"},
        {"a status over 599", "HTTP/1.1 600 Odd\r\n\r\n", "status line"},
        {"no blank after the status", "HTTP/1.1 200OK\r\n\r\n", "status line"},
        {"a control character in the reason", "HTTP/1.1 200 O\x01K\r\n\r\n", "status line"},
        {"not HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", "status line"},
        {"a folded header line", "HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\nContent-Length: 0\r\n\r\n", "header line"},
        {"a header line without a colon", "HTTP/1.1 200 OK\r\nContent-Length 0\r\n\r\n", "header line"},
        {"a blank in a header name", "HTTP/1.1 200 OK\r\nContent Length: 0\r\n\r\n", "header line"},
        {"an empty header name", "HTTP/1.1 200 OK\r\n: 0\r\n\r\n", "header line"},
        {"a bare CR in a header line", "HTTP/1.1 200 OK\r\nX-A: 1\r2\r\nContent-Length: 0\r\n\r\n", "bare CR"},
        {"a NUL in a header value", bytesOf("HTTP/1.1 200 OK\r\nX-A: 1\0 2\r\n\r\n"), "header line"},
        {"257 headers", manyHeaders(256), "header line"},
        {"two different Content-Lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok",
         "Content-Length"},
        {"a negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length"},
        {"a Content-Length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "Content-Length"},
        {"a Content-Length of 19 digits", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n",
         "Content-Length"},
        {"an unsupported transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "transfer coding"},
        {"a protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", "protocol switch"},
        {"a chunk size that is no number", chunked + "zz\r\nok\r\n0\r\n\r\n", "no hex number"},
        {"an empty chunk size", chunked + ";ext\r\nok\r\n0\r\n\r\n", "no hex number"},
        {"junk after the chunk size", chunked + "2 junk\r\nok\r\n0\r\n\r\n", "no hex number"},
        {"a letter after the chunk size", chunked + "2x\r\nok\r\n0\r\n\r\n", "no hex number"},
        {"a control character in a chunk extension", chunked + "2;a\x01\r\nok\r\n0\r\n\r\n", "no hex number"},
        {"a chunk size of 17 digits", chunked + "00000000000000002\r\nok\r\n0\r\n\r\n", "more than 16 digits"},
        {"a chunk size over the largest length", chunked + "8000000000000000\r\nok\r\n", "too large"},
        {"a chunk size line without its CR", chunked + "2\nok\r\n0\r\n\r\n", "without CRLF"},
        {"chunk data past its size", chunked + "1\r\nok\r\n0\r\n\r\n", "runs on past its size"},
        {"a trailer line without its CR", chunked + "0\r\nX-A: 1\n\r\n", "without CRLF"},
        {"a trailer line without a colon", chunked + "0\r\nX-A\r\n\r\n", "trailer line"},
        {"closed before the answer", "", "before the answer", true},
        {"closed inside the status line", "HTTP/1.1 20", "inside the response head", true},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "inside the response head", true},
        {"closed inside a Content-Length body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "3 of 5 bytes",
         true},
        {"closed inside a chunk", chunked + "5\r\nhel", "before its last chunk", true},
        {"closed before the last chunk", chunked + "2\r\nok\r\n", "before its last chunk", true},
        {"closed inside the trailers", chunked + "0\r\nX-A: 1\r\n", "before its last chunk", true},
    };
    for (const InvalidAnswer &answer : answers) {
        SCOPED_TRACE(answer.name);
        for (const std::vector<QByteArray> &pieces : everySplit(answer.bytes, true)) {
            const ReadOutcome outcome = read(pieces, false, answer.closes);
            const std::string cut = pieces.size() == 2 ? "cut at " + std::to_string(pieces.front().size())
                                                       : std::to_string(pieces.size()) + " pieces";
            ASSERT_EQ(outcome.end, Event::failed) << cut << ", body " << outcome.body.toStdString();
            // The reason is matched as well as the failure, so a row cannot pass because it was
            // refused for something else.
            EXPECT_TRUE(outcome.failure.contains(QString::fromLatin1(answer.failure)))
                << cut << ": " << outcome.failure.toStdString();
            // After a failure the place where the next answer would start is unknown, so the
            // connection must not be used again.
            EXPECT_FALSE(outcome.keeps) << cut;
        }
    }
}

// A head past its 64 KiB bound fails, however it arrives, before its end is seen.
TEST(ApiHttpWireResponseReaderTest, AHeadPastItsBoundFails)
{
    // A single header line of 70 KiB that never ends: the bound must apply while the line is still
    // incomplete.
    const QByteArray longLine = "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(70 * 1024, 'a');
    // Here both header lines are shorter than 64 KiB, but 12 and 60 KiB make 72 together, so the
    // bound has to cover the whole head and not a single line.
    const QByteArray longHead = "HTTP/1.1 200 OK\r\nX-1: " + QByteArray(12 * 1024, 'b')
        + "\r\nX-2: " + QByteArray(60 * 1024, 'c') + "\r\n\r\n";
    for (const QByteArray &bytes : {longLine, longHead}) {
        // 17 is the length of the status line with its CR LF, so that cut falls between two lines.
        // The last position puts all bytes into the first piece and leaves the second empty.
        for (const qsizetype at : {qsizetype(1), qsizetype(17), bytes.size() / 2, bytes.size()}) {
            const ReadOutcome outcome = read({bytes.first(at), bytes.sliced(at)}, false, false);
            ASSERT_EQ(outcome.end, Event::failed) << "cut at " << at;
            EXPECT_TRUE(outcome.failure.contains(u"too long"_s)) << outcome.failure.toStdString();
        }
    }
}

// A header value with a line break or another control character could start
// a header or a request of its own: such a request is refused before a byte
// is sent.
TEST(ApiHttpWireCallTest, ARequestWithALineBreakOrControlCharacterIsRefused)
{
    // A tab and bytes over 0x7f are allowed in a value; CR, LF, NUL and DEL are not. The other
    // parts are stricter: a blank or an empty string is refused in the method, and a colon, a line
    // break or an empty string in a name.
    const struct {
        const char *name;
        QByteArray method;
        QByteArray headerName;
        QByteArray value;
        const char *refusal; // empty: the request may be sent
    } cases[] = {
        {"a plain header", "GET", "X-User-Token", "tok-1", ""},
        {"a tab and obs-text in a value", "GET", "X-Name", "a\tb \xc3\xa9", ""},
        {"CR LF in a value", "GET", "X-User-Token", "tok\r\nX-Injected: 1", "line break or control character"},
        {"a bare LF in a value", "GET", "X-User-Token", "tok\nX-Injected: 1", "line break or control character"},
        {"a bare CR in a value", "GET", "X-User-Token", "tok\rX", "line break or control character"},
        {"a NUL in a value", "GET", "X-User-Token", bytesOf("tok\0x"), "line break or control character"},
        {"DEL in a value", "GET", "X-User-Token", "tok\x7f", "line break or control character"},
        {"a colon in a name", "GET", "X-A: b", "1", "is not a token"},
        {"CR LF in a name", "GET", "X-A\r\nX-B", "1", "is not a token"},
        {"an empty name", "GET", "", "1", "is not a token"},
        {"a blank in the method", "GET /x", "X-A", "1", "method"},
        {"an empty method", "", "X-A", "1", "method"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString refusal = ApiHttpWireCall::invalidRequest(
            {c.method, QUrl(u"http://127.0.0.1/"_s), {{c.headerName, c.value}}, QByteArray()});
        // An empty expectation needs its own check, because contains() with an empty string is
        // true for any text and would let a refusal pass.
        if (*c.refusal == '\0')
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(QString::fromLatin1(c.refusal))) << '"' << refusal.toStdString() << '"';
    }
}

} // namespace
} // namespace nolk::test
