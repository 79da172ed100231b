/*
 * Turns QVariant values into CBOR bytes and back, and wraps method calls and their results in
 * small arrays on top of that. Encoding walks the value recursively through writeValue; decoding
 * runs one ValueReader over the message and gives nothing unless the message is exactly one
 * supported value. A result is told apart by its shape: one item is a success, three are an error,
 * and empty bytes mean not implemented. Types may change on the way: integers come back as qint64
 * or double, hashes as maps and string lists as variant lists.
 */
#include "runtime/channels/cbor_codec.h"

#include "runtime/channels/channels_log_tag.h"
#include "runtime/log/log.h"

#include <QtCore/QCborStreamReader>
#include <QtCore/QCborStreamWriter>
#include <QtCore/QStringList>
#include <QtCore/QVariantHash>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Hostile input may nest containers without end; the reader recurses once per level.
constexpr int kMaxNestingDepth = StandardMessageCodec::kMaxNestingDepth;
// 2^63 - 1, the bound that decides between qint64 and double in both directions.
constexpr quint64 kMaxInt64 = quint64(std::numeric_limits<qint64>::max());

// The variant's own object, without a copy; only after its type was checked.
template<typename T>
const T &stored(const QVariant &value)
{
    // constData points at the stored object itself, so T must be exactly the type that typeId
    // reported. The reference is good only as long as the variant lives unchanged.
    return *static_cast<const T *>(value.constData());
}

// Declared ahead because writeMap and writeValue call each other.
void writeValue(QCborStreamWriter &writer, const QVariant &value);

// Serves QVariantMap and QVariantHash alike. A map goes out in key order, a hash in no fixed
// order, so equal hashes may give different bytes.
template<typename Map>
void writeMap(QCborStreamWriter &writer, const Map &map)
{
    writer.startMap(quint64(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        writer.append(QStringView(it.key()));
        writeValue(writer, it.value());
    }
    writer.endMap();
}

// Appends exactly one item per call, whatever the type. The enclosing array or map has already
// announced its count, so a value that can't be sent must still fill its place, as null.
void writeValue(QCborStreamWriter &writer, const QVariant &value)
{
    switch (value.typeId()) {
    // An invalid QVariant and a nullptr share the CBOR null, and both are read back as an invalid
    // QVariant.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: writer.append(nullptr); return;
    case QMetaType::Bool: writer.append(stored<bool>(value)); return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar: writer.append(qint64(value.toLongLong())); return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong number = value.toULongLong();
        // 9223372036854775807 still goes out as an integer; 9223372036854775808 goes as a double,
        // which keeps the size but, above 2^53, not every last digit.
        if (number <= kMaxInt64) {
            writer.append(qint64(number));
        } else {
            // The receiving side reads every integer as qint64.
            Log::warning(kChannelsLogTag,
                         u"unsigned integer %1 does not fit a 64-bit signed integer; sent as a real"_s.arg(number));
            writer.append(double(number));
        }
        return;
    }
    case QMetaType::Double: writer.append(stored<double>(value)); return;
    case QMetaType::Float: writer.append(double(stored<float>(value))); return;
    case QMetaType::QString: writer.append(QStringView(stored<QString>(value))); return;
    // Sent as a string of one UTF-16 unit, so the other side gets a QString.
    case QMetaType::QChar: {
        const QChar character = stored<QChar>(value);
        writer.append(QStringView(&character, 1));
        return;
    }
    case QMetaType::QByteArray: writer.append(stored<QByteArray>(value)); return;
    case QMetaType::QVariantList: {
        const auto &list = stored<QVariantList>(value);
        writer.startArray(quint64(list.size()));
        for (const QVariant &item : list)
            writeValue(writer, item);
        writer.endArray();
        return;
    }
    case QMetaType::QStringList: {
        const auto &list = stored<QStringList>(value);
        writer.startArray(quint64(list.size()));
        for (const QString &item : list)
            writer.append(QStringView(item));
        writer.endArray();
        return;
    }
    case QMetaType::QVariantMap: writeMap(writer, stored<QVariantMap>(value)); return;
    case QMetaType::QVariantHash: writeMap(writer, stored<QVariantHash>(value)); return;
    default:
        Log::warning(
            kChannelsLogTag,
            u"cannot send a value of type %1; sent as null"_s.arg(QString::fromLatin1(value.metaType().name())));
        writer.append(nullptr);
        return;
    }
}

// Reads one message recursively, with m_reader as the cursor that all levels share. Each
// successful read leaves it just past the item, where the caller goes on. A false return ends the
// whole decode, so neither the cursor nor the half-built value matters after it.
class ValueReader final {
public:
    explicit ValueReader(const QByteArray &data)
        : m_reader(data)
        , m_size(data.size())
        , m_reservable(data.size())
    {
    }

    // Call it once per reader: nothing rewinds the cursor.
    std::optional<QVariant> readDocument()
    {
        QVariant value;
        if (!readValue(value, 0))
            return std::nullopt;
        // Exactly one value: trailing bytes mean the message is not ours.
        if (m_reader.lastError() != QCborError::NoError || m_reader.currentOffset() != m_size)
            return std::nullopt;
        return value;
    }

private:
    qsizetype remaining() const { return m_size - qsizetype(m_reader.currentOffset()); }

    // depth counts the containers around this value. With a limit of N, the Nth nested container
    // is read at depth N - 1 and passes, and one more inside it fails the whole message.
    bool readValue(QVariant &out, int depth)
    {
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 number = m_reader.toUnsignedInteger();
            out = number <= kMaxInt64 ? QVariant(qint64(number)) : QVariant(double(number));
            return m_reader.next();
        }
        case QCborStreamReader::NegativeInteger: {
            // The magnitude; 0 stands for 2^64.
            const quint64 magnitude = quint64(m_reader.toNegativeInteger());
            // kMaxInt64 + 1 is 2^63, the magnitude of the smallest qint64, so -9223372036854775808
            // stays an integer and the next number below it becomes a double. toInteger is called
            // just for values that fit.
            if (magnitude != 0 && magnitude <= kMaxInt64 + 1)
                out = QVariant(qint64(m_reader.toInteger()));
            else
                out = QVariant(magnitude == 0 ? -18446744073709551616.0 : -double(magnitude));
            return m_reader.next();
        }
        case QCborStreamReader::SimpleType:
            if (m_reader.isFalse() || m_reader.isTrue())
                out = QVariant(m_reader.toBool());
            else if (m_reader.isNull() || m_reader.isUndefined())
                out = QVariant();
            else
                return false;
            return m_reader.next();
        // All three float widths come out as double, so callers have one type to check for.
        case QCborStreamReader::Float16: out = QVariant(double(float(m_reader.toFloat16()))); return m_reader.next();
        case QCborStreamReader::Float: out = QVariant(double(m_reader.toFloat())); return m_reader.next();
        case QCborStreamReader::Double: out = QVariant(m_reader.toDouble()); return m_reader.next();
        // readText and readBytes read up to the end of the string, which already moves the reader
        // on; next() here would skip an item.
        case QCborStreamReader::String: {
            QString text;
            if (!readText(text))
                return false;
            out = QVariant(std::move(text));
            return true;
        }
        case QCborStreamReader::ByteArray: {
            QByteArray bytes;
            if (!readBytes(bytes))
                return false;
            out = QVariant(std::move(bytes));
            return true;
        }
        case QCborStreamReader::Array: return depth < kMaxNestingDepth && readList(out, depth);
        case QCborStreamReader::Map: return depth < kMaxNestingDepth && readMap(out, depth);
        default:
            // Tags, other simple values, or no value at all (truncated input).
            return false;
        }
    }

    // A CBOR string may come in several chunks, which are joined here. The text must be empty on
    // entry, as the first chunk is moved in rather than copied. Any end other than EndOfString is
    // a failure, and a partial text is not used.
    bool readText(QString &text)
    {
        auto chunk = m_reader.readString();
        while (chunk.status == QCborStreamReader::Ok) {
            if (text.isEmpty())
                text = std::move(chunk.data);
            else
                text += chunk.data;
            chunk = m_reader.readString();
        }
        return chunk.status == QCborStreamReader::EndOfString;
    }

    bool readBytes(QByteArray &bytes)
    {
        auto chunk = m_reader.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            if (bytes.isEmpty())
                bytes = std::move(chunk.data);
            else
                bytes += chunk.data;
            chunk = m_reader.readByteArray();
        }
        return chunk.status == QCborStreamReader::EndOfString;
    }

    // Every item takes at least one byte, so the lists of one message together
    // never need room for more items than it has bytes: lengths that claim
    // more, at every level of a deep message, cannot reserve more than that.
    qsizetype reservation()
    {
        // A list of indefinite length announces no count and simply grows as items are appended.
        if (!m_reader.isLengthKnown())
            return 0;
        // If a 10-byte message opens with an array that claims a billion items, 10 are reserved,
        // m_reservable drops to 0 and the lists inside reserve nothing. The minimum is taken
        // unsigned, before the cast, so a huge length can't turn negative.
        const quint64 available = quint64(qMax<qsizetype>(qMin(remaining(), m_reservable), 0));
        const auto items = qsizetype(qMin(m_reader.length(), available));
        m_reservable -= items;
        return items;
    }

    bool readList(QVariant &out, int depth)
    {
        QVariantList list;
        // Must come before enterContainer: the length belongs to the item under the cursor, which
        // is the list itself only until it is entered.
        list.reserve(reservation());
        if (!m_reader.enterContainer())
            return false;
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
            QVariant item;
            if (!readValue(item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        // The loop also ends on a reader error, which must not pass for a complete list.
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            return false;
        out = QVariant(std::move(list));
        return true;
    }

    // Integer keys become decimal text, as QVariantMap has only string keys. The keys 7 and "7" in
    // one map therefore meet in one entry, and the later value replaces the earlier.
    bool readKey(QString &key)
    {
        switch (m_reader.type()) {
        case QCborStreamReader::String: return readText(key);
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger: {
            QVariant number;
            // The type is known to be an integer here, so the depth plays no part.
            if (!readValue(number, 0))
                return false;
            key = number.toString();
            return true;
        }
        default: return false;
        }
    }

    // Reads keys and values in turn. Unlike readList it reserves nothing, since a QVariantMap has
    // no capacity to set.
    bool readMap(QVariant &out, int depth)
    {
        QVariantMap map;
        if (!m_reader.enterContainer())
            return false;
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
            QString key;
            if (!readKey(key))
                return false;
            QVariant item;
            if (!readValue(item, depth + 1))
                return false;
            // Our own maps arrive in key order, so the end is the right place almost always.
            map.insert(map.cend(), key, std::move(item));
        }
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            return false;
        out = QVariant(std::move(map));
        return true;
    }

    QCborStreamReader m_reader;
    qsizetype m_size = 0;
    // What is left of the reservation budget, shared by all lists of the message; it starts at the
    // message size and only shrinks.
    qsizetype m_reservable = 0;
};

// The common step for calls and envelopes: both are arrays at the top level, so any other value
// counts as undecodable.
std::optional<QVariantList> decodeList(const QByteArray &message)
{
    std::optional<QVariant> value = StandardMessageCodec::decode(message);
    if (!value || value->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return stored<QVariantList>(*value);
}

} // namespace

// Even an invalid QVariant gives one byte, the CBOR null, so the result is not empty and decode
// can take empty input for no message.
QByteArray StandardMessageCodec::encode(const QVariant &value)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writeValue(writer, value);
    return bytes;
}

std::optional<QVariant> StandardMessageCodec::decode(const QByteArray &message)
{
    if (message.isEmpty())
        return std::nullopt;
    // Checked before a reader is made, so an oversized message costs no parsing. One of exactly
    // kMaxMessageBytes still passes.
    if (message.size() > kMaxMessageBytes) {
        Log::warning(
            kChannelsLogTag,
            u"a message of %1 bytes is over the limit of %2; not decoded"_s.arg(message.size()).arg(kMaxMessageBytes));
        return std::nullopt;
    }
    return ValueReader(message).readDocument();
}

MethodResult MethodResult::success(QVariant value)
{
    MethodResult result;
    result.m_kind = Kind::Success;
    result.m_value = std::move(value);
    return result;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult result;
    result.m_kind = Kind::Error;
    result.m_error = MethodError {std::move(code), std::move(message), std::move(details)};
    return result;
}

MethodResult MethodResult::notImplemented()
{
    // A default-made result already stands for this outcome.
    return MethodResult();
}

// Writes the two-item array directly, which spares building a QVariantList around the arguments. A
// call without arguments sends null in their place, as decodeMethodCall insists on two items.
QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startArray(2);
    writer.append(QStringView(call.method));
    writeValue(writer, call.arguments);
    writer.endArray();
    return bytes;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray &message)
{
    std::optional<QVariantList> list = decodeList(message);
    if (!list || list->size() != 2 || list->at(0).typeId() != QMetaType::QString)
        return std::nullopt;
    return MethodCall {list->at(0).toString(), list->at(1)};
}

// The array around the value is what lets a success with a null value differ from the empty reply
// of a method that is not implemented.
QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant &value)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startArray(1);
    writeValue(writer, value);
    writer.endArray();
    return bytes;
}

// Writes three items even when the details are invalid, because decodeEnvelope knows an error by
// that count.
QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString &code, const QString &message,
                                                    const QVariant &details)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startArray(3);
    writer.append(QStringView(code));
    writer.append(QStringView(message));
    writeValue(writer, details);
    writer.endArray();
    return bytes;
}

QByteArray StandardMethodCodec::encodeResult(const MethodResult &result)
{
    if (result.isSuccess())
        return encodeSuccessEnvelope(result.value());
    if (result.isError())
        return encodeErrorEnvelope(result.error().code, result.error().message, result.error().details);
    return {};
}

// Gives a result for any input: bytes that can't be decoded, or that have another shape, become an
// error with the code decode_error, so callers need no separate path for a broken reply.
MethodResult StandardMethodCodec::decodeEnvelope(const QByteArray &envelope)
{
    // Covers two cases at once: a handler that replied with notImplemented, and the null reply
    // BinaryMessenger gives when no handler answers.
    if (envelope.isEmpty())
        return MethodResult::notImplemented();
    std::optional<QVariantList> list = decodeList(envelope);
    if (!list)
        return MethodResult::error(u"decode_error"_s, u"The reply could not be decoded"_s);
    if (list->size() == 1)
        return MethodResult::success(list->at(0));
    const auto isText = [](const QVariant &value) { return value.typeId() == QMetaType::QString; };
    // The code must be text, while a null message is accepted and becomes an empty string. The
    // details may be of any type.
    if (list->size() == 3 && isText(list->at(0)) && (isText(list->at(1)) || !list->at(1).isValid()))
        return MethodResult::error(list->at(0).toString(), list->at(1).toString(), list->at(2));
    return MethodResult::error(u"decode_error"_s, u"The reply is not a result envelope"_s);
}

} // namespace nolk
