/*
 * Pins down how channel values, method calls and results are turned into CBOR bytes and back. Many
 * tests encode a value and compare what decoding returns, while hand-written hex covers forms that
 * other encoders may send. Plain values go through StandardMessageCodec; calls and result
 * envelopes go through StandardMethodCodec. Unreadable input has to give an empty optional, or a
 * decode_error when it is an envelope. Further tests bound the message size, the nesting depth and
 * the memory reserved for claimed lengths.
 */
#include "runtime/channels/cbor_codec.h"
#include "tests/unit/runtime/channels_test_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantHash>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct ValueCase {
    const char *name;
    QVariant value;
};

// A bare literal such as 7 would make a QVariant holding an int, so expected values are spelled in
// the 64-bit form that decoding gives.
QVariant int64(qint64 value)
{
    return QVariant(value);
}

// Gathers awkward map contents in one value: maps within maps, a null, an empty key, a non-ASCII
// key and bytes that begin with zero. The byte array needs its explicit length of 2, since reading
// the literal as a C string would stop at the first zero and give nothing.
QVariantMap nestedMap()
{
    return QVariantMap {
        {u"name"_s, u"Ada Lovelace"_s},
        {u"tags"_s, QVariantList {u"x"_s, u"y"_s}},
        {u"inner"_s,
         QVariantMap {{u"depth"_s, QVariantMap {{u"n"_s, int64(7)}, {u"raw"_s, QByteArray("\x00\x01", 2)}}}}},
        {u"nothing"_s, QVariant()},
        {u""_s, u"empty key"_s},
        {u"ключ"_s, 1.5},
    };
}

TEST(StandardMessageCodecTest, EveryValueKindSurvives)
{
    // Several integers sit on edges of the encoding. CBOR fits 23 in the first byte and needs a
    // second one from 24 on; a negative n is stored as -1 - n, so -25 becomes 24 and also takes
    // two. The value 2^53 + 1 has no exact double, so it would come back changed if integers
    // passed through one.
    const ValueCase cases[] = {
        {"null", QVariant()},
        {"false", false},
        {"true", true},
        {"zero", int64(0)},
        {"one-byte integer", int64(23)},
        {"two-byte integer", int64(24)},
        {"minus one", int64(-1)},
        {"negative two-byte", int64(-25)},
        {"above 32 bits", int64(4'294'967'296LL)},
        {"beyond a double's precision", int64((1LL << 53) + 1)},
        {"largest 64-bit", int64(std::numeric_limits<qint64>::max())},
        {"smallest 64-bit", int64(std::numeric_limits<qint64>::min())},
        {"integral real stays real", 1.0},
        {"negative real", -2.5},
        {"negative zero", -0.0},
        {"huge real", 1e300},
        {"smallest denormal", std::numeric_limits<double>::denorm_min()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"empty text", u""_s},
        {"non-ASCII text", u"héllo wörld – 世界 🎧 مرحبا"_s},
        {"empty bytes", QByteArray("")},
        {"bytes with zeros", QByteArray("\x00\x01\xfe\xff\x00", 5)},
        {"empty list", QVariantList {}},
        {"nested list",
         QVariantList {int64(1), u"two"_s, QVariantList {true, QVariant(), QVariantList {}},
                       QVariantMap {{u"k"_s, 2.5}}}},
        {"empty map", QVariantMap {}},
        {"nested map", nestedMap()},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = StandardMessageCodec::encode(c.value);
        const std::optional<QVariant> decoded = StandardMessageCodec::decode(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(sameValue(c.value, *decoded));
    }
}

// Kept apart from the other reals because NaN is unequal to itself, so an ordinary comparison
// could not confirm that it survived.
TEST(StandardMessageCodecTest, NotANumberStaysAReal)
{
    const std::optional<QVariant> decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(std::nan("")));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->typeId(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(decoded->toDouble()));
}

TEST(StandardMessageCodecTest, OtherTypesArriveAsTheirModelForm)
{
    struct Case {
        const char *name;
        QVariant sent;
        QVariant received;
    };
    // An unsigned 2^64 - 1 does not fit in a qint64, so it arrives as a double. The nearest double
    // is 2^64, and the expected literal rounds to that same number.
    const Case cases[] = {
        {"int", QVariant(7), int64(7)},
        {"unsigned", QVariant(7u), int64(7)},
        {"short", QVariant::fromValue<short>(-3), int64(-3)},
        {"unsigned beyond 63 bits", QVariant(std::numeric_limits<quint64>::max()), QVariant(18446744073709551615.0)},
        {"float", QVariant(1.5f), QVariant(1.5)},
        {"character", QVariant(QChar(u'é')), QVariant(u"é"_s)},
        {"string list", QStringList {u"a"_s, u"b"_s}, QVariantList {u"a"_s, u"b"_s}},
        {"hash", QVariantHash {{u"k"_s, 1}}, QVariantMap {{u"k"_s, int64(1)}}},
        {"list of ints", QVariantList {1, 2}, QVariantList {int64(1), int64(2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariant> decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(c.sent));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(sameValue(c.received, *decoded));
    }
}

TEST(StandardMessageCodecTest, ValuesOutsideTheModelGoAsNullWithALogLine)
{
    // The capture has to be in place before encoding, since the warnings are looked up in it
    // afterwards.
    const ScopedLogCapture log;
    const QVariantMap sent {
        {u"link"_s, QUrl(u"https://example.com"_s)}, {u"when"_s, QDateTime::currentDateTime()}, {u"kept"_s, true}};

    const std::optional<QVariant> decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(sent));

    ASSERT_TRUE(decoded.has_value());
    // Only the unsupported values turn into null. Their keys stay, so the map still has three
    // entries and the supported one is untouched.
    EXPECT_TRUE(sameValue(QVariantMap {{u"link"_s, QVariant()}, {u"when"_s, QVariant()}, {u"kept"_s, true}}, *decoded));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"QUrl"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"QDateTime"));
}

TEST(StandardMessageCodecTest, ReadsOtherEncodersForms)
{
    struct Case {
        const char *name;
        const char *hex;
        QVariant expected;
    };
    // CBOR stores a negative number as -1 - n. With n = 2^63 - 1 that is -2^63, the smallest
    // qint64; with n = 2^63 it is one lower and has to become a double. In the row with integer
    // keys, a2 opens a map of two pairs, 01 is the key 1 and 20 is the key -1, and both keys
    // arrive as text.
    const Case cases[] = {
        {"half-precision real", "f9 3c00", QVariant(1.0)},
        {"single-precision real", "fa 3fc00000", QVariant(1.5)},
        {"undefined", "f7", QVariant()},
        {"unsigned beyond 63 bits", "1b ffffffffffffffff", QVariant(18446744073709551615.0)},
        {"smallest 64-bit", "3b 7fffffffffffffff", int64(std::numeric_limits<qint64>::min())},
        {"below 64 bits", "3b 8000000000000000", QVariant(-9223372036854775809.0)},
        {"text in chunks", "7f 6161 6162 ff", QVariant(u"ab"_s)},
        {"bytes in chunks", "5f 4101 4102 ff", QVariant(QByteArray("\x01\x02"))},
        {"list of open length", "9f 01 02 ff", QVariantList {int64(1), int64(2)}},
        {"map of open length", "bf 6161 01 ff", QVariantMap {{u"a"_s, int64(1)}}},
        {"integer keys", "a2 01 626f6b 20 f5", QVariantMap {{u"1"_s, u"ok"_s}, {u"-1"_s, true}}},
        {"later duplicate key wins", "a2 6161 01 6161 02", QVariantMap {{u"a"_s, int64(2)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // fromHex skips characters that are not hex digits, so the spaces in the table only
        // separate the CBOR items for the reader.
        const std::optional<QVariant> decoded = StandardMessageCodec::decode(QByteArray::fromHex(c.hex));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(sameValue(c.expected, *decoded));
    }
}

TEST(StandardMessageCodecTest, UndecodableBytesGiveNothing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Some rows are broken CBOR, such as 82 01, which announces two items and holds one. Others
    // are well formed but outside the value model, such as a tag or a list used as a key. In 01 00
    // a complete integer is followed by one more byte, so leftovers have to be refused as well.
    // The row of 100,000 nested lists would threaten the stack of a decoder that recursed without
    // a limit.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"lone break", QByteArray::fromHex("ff")},
        {"truncated list", QByteArray::fromHex("82 01")},
        {"truncated integer", QByteArray::fromHex("1a 0001")},
        {"truncated text", QByteArray::fromHex("65 6162")},
        {"two values", QByteArray::fromHex("f6 f6")},
        {"trailing byte", QByteArray::fromHex("01 00")},
        {"tagged value", QByteArray::fromHex("c1 1a 5f000000")},
        {"invalid UTF-8", QByteArray::fromHex("62 c328")},
        {"reserved length code", QByteArray::fromHex("1c")},
        {"unassigned simple value", QByteArray::fromHex("e0")},
        {"extended simple value", QByteArray::fromHex("f8 20")},
        {"list as a key", QByteArray::fromHex("a1 81 01 02")},
        {"null as a key", QByteArray::fromHex("a1 f6 01")},
        {"bytes longer than memory", QByteArray::fromHex("5b ffffffffffffffff 00")},
        {"list claiming 2^40 items", QByteArray::fromHex("9b 000000ffffffffff 01")},
        {"chunk of the wrong kind", QByteArray::fromHex("7f 01 ff")},
        {"unbounded nesting", QByteArray(100'000, '\x81') + QByteArray::fromHex("01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes).has_value());
    }
}

TEST(StandardMessageCodecTest, ReasonableNestingDecodes)
{
    // Even levels wrap the value in a map and odd ones in a list, so the depth limit has to admit
    // at least 200 levels of mixed containers.
    QVariant value = int64(1);
    for (int level = 0; level < 200; ++level)
        value = level % 2 ? QVariant(QVariantList {value}) : QVariant(QVariantMap {{u"n"_s, value}});

    const std::optional<QVariant> decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(value));

    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(sameValue(value, *decoded));
}

// A byte string whose whole encoded message is exactly `size` bytes.
QByteArray bytesMessageOf(qsizetype size)
{
    const qsizetype header = 5; // 0x5a and a 32-bit length
    QByteArray message = QByteArray::fromHex("5a");
    QByteArray length(4, '\0');
    // CBOR lengths are big-endian. For a size of 105 the length written is 100, followed by 100
    // bytes of filler. The size has to be at least 5, or the subtraction goes negative and the
    // stored length wraps.
    qToBigEndian(quint32(size - header), length.data());
    return message + length + QByteArray(size - header, 'x');
}

// The byte 0x81 opens a list of one item, so each one adds a level around the integer 1: three
// levels encode [[[1]]].
QByteArray nestedLists(int levels)
{
    return QByteArray(levels, '\x81') + QByteArray::fromHex("01");
}

TEST(StandardMessageCodecTest, MessagesAreBoundedInSizeAndDepth)
{
    const ScopedLogCapture log;
    // Both limits are inclusive: a message of exactly the largest size decodes and one byte more
    // is refused, and the same holds for one level more of nesting below.
    const QByteArray largest = bytesMessageOf(StandardMessageCodec::kMaxMessageBytes);
    const std::optional<QVariant> decoded = StandardMessageCodec::decode(largest);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->toByteArray().size(), StandardMessageCodec::kMaxMessageBytes - 5);
    EXPECT_FALSE(StandardMessageCodec::decode(bytesMessageOf(StandardMessageCodec::kMaxMessageBytes + 1)));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"over the limit"));

    EXPECT_TRUE(StandardMessageCodec::decode(nestedLists(StandardMessageCodec::kMaxNestingDepth)));
    EXPECT_FALSE(StandardMessageCodec::decode(nestedLists(StandardMessageCodec::kMaxNestingDepth + 1)));
    // An oversized call or reply is a decode error like any other unreadable one.
    const MethodResult reply = StandardMethodCodec::decodeEnvelope(
        QByteArray::fromHex("81") + bytesMessageOf(StandardMessageCodec::kMaxMessageBytes));
    // The single byte 0x81 in front of a message already at the limit makes the whole reply one
    // byte too long.
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().code, u"decode_error"_s);
}

// Lists at every level of a deep message may claim far more items than the
// message holds; what they reserve together stays within its size. Run apart
// under a limit of address space that the claims would pass many times over.
TEST(StandardMessageCodecTest, ClaimedLengthsReserveNoMoreThanTheMessageHolds)
{
#if defined(NOLK_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer maps more address space than any limit allows";
#else
    // In this style the child process runs the test binary again from the start, so it builds the
    // message anew and does not continue from a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QByteArray message;
    for (int level = 0; level < StandardMessageCodec::kMaxNestingDepth; ++level)
        message += QByteArray::fromHex("9a 7fffffff"); // a list of 2^31 - 1 items
    // Filling the message up to the limit leaves every nested claim with almost the full size
    // behind it. That is the worst case for a decoder that caps each list by the bytes left but
    // does not add the reservations together.
    const QByteArray rest = bytesMessageOf(StandardMessageCodec::kMaxMessageBytes - message.size());
    message += rest;
    ASSERT_EQ(message.size(), StandardMessageCodec::kMaxMessageBytes);
    // This never returns. It ends the process with 0 when decoding gives nothing, 1 when it gives
    // a value and 2 when the limit could not be set, so a setup problem is not taken for a pass.
    const auto decodeWithin = [](const QByteArray &bytes, qint64 headroom) {
        long pages = 0;
        // The first number in statm is the size of the process's address space in pages. If it
        // cannot be read, pages stays 0 and the child exits with 2 below.
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit limit {};
        if (pages == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        // RLIMIT_AS counts what is already mapped, so the headroom is added to the current size.
        // With 25,600 pages of 4096 bytes, which is 100 MiB, a headroom of 2 GiB gives a limit of
        // 2148 MiB. The soft limit may not exceed the hard one, hence the minimum.
        limit.rlim_cur = qMin(limit.rlim_max, rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(headroom));
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        ::_exit(StandardMessageCodec::decode(bytes) ? 1 : 0);
    };
    // Decoding a message of the largest size takes far less than 2 GiB; the
    // claims, each capped by the bytes left, would reserve over 100 GiB.
    EXPECT_EXIT(decodeWithin(message, qint64(2) << 30), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(StandardMessageCodecTest, EveryCutShortMessageIsUndecodable)
{
    const QByteArray bytes = StandardMessageCodec::encode(nestedMap());
    // Runs from the empty prefix to one byte short of the whole. No proper prefix of a single CBOR
    // item is itself a complete item, so each cut has to be refused.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(StandardMessageCodec::decode(bytes.left(length)).has_value());
    }
}

// Whatever a damaged message decodes to is an ordinary value again.
TEST(StandardMessageCodecTest, DamagedMessagesDecodeToNothingOrToAStableValue)
{
    const QByteArray original = StandardMessageCodec::encode(QVariantList {nestedMap(), int64(-5), u"tail"_s, 0.25});
    // The seed is fixed and the standard defines the sequence of mt19937, so every run damages the
    // same bytes and a failing round can be repeated.
    std::mt19937 random(20240305);
    int undecodable = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = original;
        // Makes one to three overwrites. They may hit the same position twice or write the byte
        // that was already there, so a round can leave the message intact, and such a round simply
        // decodes.
        const int changes = 1 + int(random() % 3);
        for (int i = 0; i < changes; ++i)
            damaged[qsizetype(random() % quint32(damaged.size()))] = char(random());
        const std::optional<QVariant> decoded = StandardMessageCodec::decode(damaged);
        if (!decoded) {
            ++undecodable;
            continue;
        }
        // Values are compared and not bytes, because a damaged message may spell a value in a form
        // that the encoder itself would not choose.
        const std::optional<QVariant> again = StandardMessageCodec::decode(StandardMessageCodec::encode(*decoded));
        ASSERT_TRUE(again.has_value());
        ASSERT_TRUE(sameValue(*decoded, *again));
    }
    // Shows that the damage does bite: with a decoder that accepted everything, the loop alone
    // could still pass.
    EXPECT_GT(undecodable, 0);
}

TEST(StandardMethodCodecTest, CallsSurviveTheWire)
{
    // A call without arguments has to come back with a null value, and an empty method name is
    // carried like any other.
    const MethodCall cases[] = {
        {u"startCapture"_s, QVariantMap {{u"sampleRate"_s, int64(16000)}, {u"mono"_s, true}}},
        {u"ping"_s, QVariant()},
        {u""_s, QVariantList {u"ünïcode"_s}},
    };
    for (const MethodCall &call : cases) {
        SCOPED_TRACE(call.method.toStdString());
        const std::optional<MethodCall> decoded
            = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->method, call.method);
        EXPECT_TRUE(sameValue(call.arguments, decoded->arguments));
    }
}

TEST(StandardMethodCodecTest, MalformedCallsAreRejected)
{
    // A call is a list of exactly two items, a text name and then the arguments. The rows break
    // this in turn with no bytes, a stray break, a bare text, a missing argument slot, a number as
    // the name and a third item.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray::fromHex("ff00"),
        StandardMessageCodec::encode(u"ping"_s),
        StandardMessageCodec::encode(QVariantList {u"ping"_s}),
        StandardMessageCodec::encode(QVariantList {int64(42), QVariant()}),
        StandardMessageCodec::encode(QVariantList {u"ping"_s, QVariant(), QVariant()}),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bytes).has_value());
    }
}

TEST(StandardMethodCodecTest, EveryResultSurvivesTheWire)
{
    // The kinds need distinct forms on the wire: a success with a null value must not come back as
    // not implemented, and an error with an empty message has to remain an error.
    const MethodResult cases[] = {
        MethodResult::success(),
        MethodResult::success(nestedMap()),
        MethodResult::error(u"permission_denied"_s, u"Screen recording is not allowed"_s,
                            QVariantMap {{u"retry"_s, false}}),
        MethodResult::error(u"failed"_s, u""_s),
        MethodResult::notImplemented(),
    };
    for (const MethodResult &result : cases) {
        SCOPED_TRACE(describe(result));
        EXPECT_TRUE(sameResult(result, StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeResult(result))));
    }
}

TEST(StandardMethodCodecTest, MalformedEnvelopesAreDecodeErrors)
{
    // The row 83 6161 announces three items and holds one. The later rows are readable CBOR of the
    // wrong shape: a bare number, lists of no or two items, and a number where the error's code or
    // message text belongs.
    const QByteArray cases[] = {
        QByteArray::fromHex("ff"),
        QByteArray::fromHex("83 6161"),
        StandardMessageCodec::encode(int64(42)),
        StandardMessageCodec::encode(QVariantList {}),
        StandardMessageCodec::encode(QVariantList {u"code"_s, u"message"_s}),
        StandardMessageCodec::encode(QVariantList {int64(1), u"message"_s, QVariant()}),
        StandardMessageCodec::encode(QVariantList {u"code"_s, int64(2), QVariant()}),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // The return type has no empty state as decodeMethodCall has, so a failure to read is
        // reported as an error result with its own code and a message.
        const MethodResult result = StandardMethodCodec::decodeEnvelope(bytes);
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.error().code, u"decode_error"_s);
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}

TEST(MethodResultTest, QueriesMatchTheKind)
{
    // A result that nobody filled in counts as not implemented, not as a success with a null
    // value.
    const MethodResult byDefault;
    EXPECT_TRUE(byDefault.isNotImplemented());
    EXPECT_FALSE(byDefault.isSuccess() || byDefault.isError());

    const MethodResult success = MethodResult::success(int64(3));
    EXPECT_TRUE(success.isSuccess());
    EXPECT_TRUE(sameValue(int64(3), success.value()));
    // Asking for the half that does not apply is allowed. A success gives an empty MethodError and
    // an error gives an invalid QVariant, so either can be read without checking the kind first.
    EXPECT_EQ(success.error(), MethodError {});

    const MethodResult error = MethodResult::error(u"busy"_s, u"Try later"_s, int64(30));
    EXPECT_TRUE(error.isError());
    EXPECT_FALSE(error.value().isValid());
    EXPECT_EQ(error.error(), (MethodError {u"busy"_s, u"Try later"_s, int64(30)}));
}

} // namespace
} // namespace nolk::test
