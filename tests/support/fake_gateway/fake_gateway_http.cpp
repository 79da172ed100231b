/*
 * Turns a raw byte stream into HTTP/1.x requests and answers malformed input with an error status.
 * A caller feeds bytes with append(), runs parse() until it reports Ready, then calls take(),
 * which frees the parser for the next request. parse() is a state machine: it hands the head to
 * parseHttpHead(), chooses the body framing from the headers, then consumes a fixed body or
 * chunks. m_buffer keeps the raw bytes until take() and m_pos marks how far they are consumed, so
 * a body may arrive spread over several calls.
 */
#include "tests/support/fake_gateway/fake_gateway_http.h"

#include "app/network/http/http_syntax.h"

#include <algorithm>
#include <cctype>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test::detail {
namespace {

// The body size and both line counts are inclusive: 256 header lines or a body of exactly 64 MiB
// pass, one more is refused.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxLineBytes = 8 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;
constexpr int kMaxHeaders = 256;
constexpr int kMaxTrailers = 64;
constexpr qsizetype kMaxMethodBytes = 32;

bool isTargetChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
}

// Leaves head empty and length 0, so assigning this over a partly filled result also drops what
// was parsed before.
HeadParse invalid(QString error, int status = 400)
{
    HeadParse result;
    result.status = HeadParse::Status::Invalid;
    result.errorStatus = status;
    result.error = std::move(error);
    return result;
}

// Checks what has arrived of the request line, so that bytes that can never
// start a request are refused at once.
bool requestLinePrefixIsPlausible(QByteArrayView line)
{
    // Until a space arrives the whole fragment counts as the method: "GE" passes and waits for
    // more, 33 bytes without a space fail. An empty fragment passes.
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView method = space < 0 ? line : line.first(space);
    if (method.size() > kMaxMethodBytes)
        return false;
    return std::all_of(method.begin(), method.end(), http::isTokenChar);
}

bool parseRequestLine(QByteArrayView line, HttpHead &head, HeadParse &error)
{
    // Splits at each single space and keeps empty parts, so "GET  / HTTP/1.1" with two spaces
    // yields four parts and is refused below.
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        qsizetype from = 0;
        for (;;) {
            const qsizetype space = line.indexOf(' ', from);
            if (space < 0) {
                out.append(line.sliced(from));
                return out;
            }
            out.append(line.sliced(from, space - from));
            from = space + 1;
        }
    }();
    if (parts.size() != 3) {
        error = invalid(u"malformed request line"_s);
        return false;
    }
    if (!http::isToken(parts[0]) || parts[0].size() > kMaxMethodBytes) {
        error = invalid(u"malformed method"_s);
        return false;
    }
    if (parts[1].isEmpty() || parts[1].front() != '/' || !std::all_of(parts[1].begin(), parts[1].end(), isTargetChar)) {
        error = invalid(u"malformed request target"_s);
        return false;
    }
    // The comparison is exact and case-sensitive: "HTTP/2.0" gets 505, "http/1.1" gets 400.
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        const bool looksLikeHttp = parts[2].startsWith("HTTP/");
        error = invalid(looksLikeHttp ? u"unsupported HTTP version"_s : u"malformed HTTP version"_s,
                        looksLikeHttp ? 505 : 400);
        return false;
    }
    // Copied because the parts are views into the caller's bytes, while the head outlives them.
    head.method = parts[0].toByteArray();
    head.target = parts[1].toByteArray();
    head.version = parts[2].toByteArray();
    return true;
}

// Needs a non-empty line, since it reads front() unchecked. In parseHttpHead() `head` is a member
// of `error`, so assigning `error` also wipes the headers gathered so far; do that only right
// before returning false.
bool parseHeaderLine(QByteArrayView line, HttpHead &head, HeadParse &error)
{
    if (line.front() == ' ' || line.front() == '\t') {
        error = invalid(u"folded header line"_s);
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !http::isToken(line.first(colon))) {
        error = invalid(u"malformed header line"_s);
        return false;
    }
    if (head.headers.size() >= kMaxHeaders) {
        error = invalid(u"too many header lines"_s, 431);
        return false;
    }
    head.headers.append({line.first(colon).toByteArray(), http::trimmedBlanks(line.sliced(colon + 1)).toByteArray()});
    return true;
}

} // namespace

// The first match wins, whatever the case of its letters. A missing header gives a null array,
// which parse() tests with isNull() to learn whether Transfer-Encoding was sent.
QByteArray headerValue(const FakeHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// Keeps no state between calls: while the head is incomplete, the caller passes the same bytes
// again with more behind them, and the scan starts over.
HeadParse parseHttpHead(QByteArrayView data)
{
    qsizetype pos = 0;
    // A client may send empty lines between requests.
    while (data.sliced(pos).startsWith("\r\n"))
        pos += 2;

    HeadParse result;
    qsizetype lineStart = pos;
    bool haveRequestLine = false;
    for (qsizetype i = pos; i < data.size(); ++i) {
        if (i - pos >= kMaxHeadBytes)
            return invalid(u"request head too large"_s, 431);
        const char c = data[i];
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters below; unsigned, they pass in header values.
        const auto u = static_cast<unsigned char>(c);
        // A CR is judged by the byte after it, so one at the end of the data is left open until
        // the next call.
        if (i > 0 && data[i - 1] == '\r' && c != '\n')
            return invalid(u"CR without LF in request head"_s);
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (i == 0 || data[i - 1] != '\r')
                return invalid(u"LF without CR in request head"_s);
            // Leaves out the CR at i - 1. For "GET / HTTP/1.1\r\n" the LF is at 15, giving a
            // length of 15 - 1 - 0 = 14.
            const QByteArrayView line = data.sliced(lineStart, i - 1 - lineStart);
            lineStart = i + 1;
            if (!haveRequestLine) {
                if (!parseRequestLine(line, result.head, result))
                    return result;
                haveRequestLine = true;
                continue;
            }
            // Must come before parseHeaderLine(), which cannot take an empty line.
            if (line.isEmpty()) {
                result.status = HeadParse::Status::Complete;
                // Counted from the start of `data`, so skipped leading empty lines are included
                // and the caller can advance by this length directly.
                result.length = i + 1;
                return result;
            }
            if (!parseHeaderLine(line, result.head, result))
                return result;
            continue;
        }
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return invalid(u"control character in request head"_s);
    }
    // Only an unfinished request line needs this test; a finished one has already passed
    // parseRequestLine().
    if (!haveRequestLine && !requestLinePrefixIsPlausible(data.sliced(lineStart)))
        return invalid(u"not an HTTP request"_s);
    return result;
}

void HttpRequestParser::append(QByteArrayView data)
{
    // After a failure the stream has no known request boundary left, so further bytes are dropped
    // instead of piling up.
    if (m_stage != Stage::Failed)
        m_buffer.append(data);
}

HttpRequestParser::Status HttpRequestParser::fail(int status, QString error)
{
    m_stage = Stage::Failed;
    m_errorStatus = status;
    m_error = std::move(error);
    return Status::Invalid;
}

// Answers true at most once per request, so the interim reply is not sent twice.
bool HttpRequestParser::takeContinueRequest()
{
    return std::exchange(m_continuePending, false);
}

// On Incomplete m_pos stays put, so the same line is tried again once more bytes are there. The
// returned view points into m_buffer and holds only until append() or take() changes it.
HttpRequestParser::Line HttpRequestParser::readLine(QByteArrayView &line)
{
    const qsizetype newline = m_buffer.indexOf('\n', m_pos);
    if (newline < 0)
        return Line::Incomplete;
    const qsizetype start = m_pos;
    m_pos = newline + 1;
    // The first test keeps the second from looking at a byte before this line, or before the
    // buffer when start is 0.
    if (newline == start || m_buffer[newline - 1] != '\r')
        return Line::BareLineFeed;
    line = QByteArrayView(m_buffer).sliced(start, newline - 1 - start);
    return Line::Complete;
}

// Each pass handles one stage, and `break` leads straight into the next one, so a request that is
// fully buffered becomes Ready in a single call. Ready is then repeated until take() resets the
// stage.
HttpRequestParser::Status HttpRequestParser::parse()
{
    for (;;) {
        switch (m_stage) {
        case Stage::Failed: return Status::Invalid;
        case Stage::Done: return Status::Ready;
        case Stage::Head: {
            const HeadParse head = parseHttpHead(QByteArrayView(m_buffer).sliced(m_pos));
            if (head.status == HeadParse::Status::Incomplete)
                return Status::NeedMore;
            if (head.status == HeadParse::Status::Invalid)
                return fail(head.errorStatus, head.error);
            m_head = head.head;
            m_pos += head.length;
            m_body.clear();

            const bool chunked = !headerValue(m_head.headers, "Transfer-Encoding").isNull();
            QByteArray length;
            for (const auto &[name, value] : std::as_const(m_head.headers)) {
                if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                    continue;
                // Repeated headers are compared as text: "5" twice is accepted, "5" with "6" is
                // refused, and so is "5" with "05".
                if (!length.isNull() && length != value)
                    return fail(400, u"conflicting Content-Length headers"_s);
                length = value;
            }
            if (chunked) {
                if (!length.isNull())
                    return fail(400, u"both Content-Length and Transfer-Encoding"_s);
                const QByteArray coding = headerValue(m_head.headers, "Transfer-Encoding").trimmed().toLower();
                if (coding != "chunked")
                    return fail(400, u"unsupported Transfer-Encoding"_s);
                m_stage = Stage::ChunkSize;
            } else if (!length.isNull()) {
                // Eighteen digits always fit a signed 64-bit number, so the conversion cannot
                // overflow. The digit test also refuses signs, as in "+5".
                const bool digits = !length.isEmpty() && length.size() <= 18
                    && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
                if (!digits)
                    return fail(400, u"malformed Content-Length"_s);
                m_remaining = length.toLongLong();
                if (m_remaining > kMaxBodyBytes)
                    return fail(413, u"request body too large"_s);
                m_stage = m_remaining > 0 ? Stage::FixedBody : Stage::Done;
            } else {
                m_stage = Stage::Done;
            }
            // Set anew for every head, and only when a body is still to come, so a request without
            // one never asks for the interim reply.
            m_continuePending = m_stage != Stage::Done
                && headerValue(m_head.headers, "Expect").trimmed().compare("100-continue", Qt::CaseInsensitive) == 0;
            break;
        }
        case Stage::FixedBody: {
            const qsizetype take = std::min(m_remaining, m_buffer.size() - m_pos);
            m_body.append(QByteArrayView(m_buffer).sliced(m_pos, take));
            m_pos += take;
            m_remaining -= take;
            if (m_remaining > 0)
                return Status::NeedMore;
            m_stage = Stage::Done;
            break;
        }
        case Stage::ChunkSize: {
            QByteArrayView line;
            const Line read = readLine(line);
            if (read == Line::Incomplete) {
                // Bounds what is buffered while the line end is still awaited.
                if (m_buffer.size() - m_pos > kMaxLineBytes)
                    return fail(400, u"chunk size line too long"_s);
                return Status::NeedMore;
            }
            if (read == Line::BareLineFeed)
                return fail(400, u"LF without CR in chunk size line"_s);
            const qsizetype extension = line.indexOf(';');
            const QByteArrayView digits = http::trimmedBlanks(extension < 0 ? line : line.first(extension));
            // For "1a;name=v" the digits are "1a", a chunk of 26 bytes. The test refuses "0x1a",
            // whose prefix the base 16 conversion would accept; eight digits reach at most
            // 4294967295, so the sum below cannot overflow.
            const bool hex = !digits.isEmpty() && digits.size() <= 8
                && std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            bool ok = false;
            const qlonglong size = hex ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0)
                return fail(400, u"malformed chunk size"_s);
            // Checked on the announced size, before the chunk's data is waited for.
            if (m_body.size() + size > kMaxBodyBytes)
                return fail(413, u"request body too large"_s);
            m_remaining = size;
            m_stage = size == 0 ? Stage::Trailers : Stage::ChunkData;
            m_trailerCount = 0;
            break;
        }
        case Stage::ChunkData: {
            const qsizetype take = std::min(m_remaining, m_buffer.size() - m_pos);
            m_body.append(QByteArrayView(m_buffer).sliced(m_pos, take));
            m_pos += take;
            m_remaining -= take;
            if (m_remaining > 0)
                return Status::NeedMore;
            m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd:
            // Both bytes must be there before sliced() may take them. In "5\r\nhello!!" the "!!"
            // stands where the CRLF belongs, and the request fails.
            if (m_buffer.size() - m_pos < 2)
                return Status::NeedMore;
            if (QByteArrayView(m_buffer).sliced(m_pos, 2) != "\r\n")
                return fail(400, u"chunk data longer than its size"_s);
            m_pos += 2;
            m_stage = Stage::ChunkSize;
            break;
        case Stage::Trailers: {
            QByteArrayView line;
            const Line read = readLine(line);
            if (read == Line::Incomplete) {
                if (m_buffer.size() - m_pos > kMaxLineBytes)
                    return fail(400, u"trailer line too long"_s);
                return Status::NeedMore;
            }
            if (read == Line::BareLineFeed)
                return fail(400, u"LF without CR in trailer"_s);
            if (line.isEmpty()) {
                m_stage = Stage::Done;
                break;
            }
            // Trailers are checked and counted but not stored, so they never show up among the
            // request's headers. The 65th is refused.
            if (++m_trailerCount > kMaxTrailers || line.indexOf(':') <= 0)
                return fail(400, u"malformed trailer"_s);
            break;
        }
        }
    }
}

HttpRequestParser::Request HttpRequestParser::take()
{
    Request request {std::move(m_head), std::move(m_body)};
    m_head = {};
    m_body = {};
    m_stage = Stage::Head;
    // Bytes behind the finished request stay: with 120 buffered and m_pos at 80, the last 40
    // become the start of the next head. m_pos has to return to 0 together with this removal.
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    return request;
}

} // namespace nolk::test::detail
