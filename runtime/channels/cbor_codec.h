#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace nolk {

// Values crossing a channel are copied through CBOR. The value model is
// QVariant: null (an invalid QVariant), bool, qint64, double, QString,
// QByteArray, QVariantList and QVariantMap, nested freely. Integers stay
// integers (decoded as qint64) and reals stay reals, whatever their value.
class StandardMessageCodec final {
public:
    // What decode() accepts at most. A value takes up to about 64 times its
    // encoded size once decoded (a 32-byte QVariant for every one-byte item, a
    // map node for every three bytes), so one message of 8 MiB holds half a
    // gigabyte at worst; calls between engines are a few kilobytes and nest a
    // dozen levels at most. Beyond either bound a message does not decode.
    static constexpr qsizetype kMaxMessageBytes = 8 * 1024 * 1024;
    static constexpr int kMaxNestingDepth = 512;

    // A value outside the model is written as null, with a log line.
    static QByteArray encode(const QVariant &value);
    // Nothing when the bytes are not exactly one value of the model, or are
    // over the bounds above.
    static std::optional<QVariant> decode(const QByteArray &message);
};

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodError {
    QString code;
    QString message;
    QVariant details;

    friend bool operator==(const MethodError &, const MethodError &) = default;
};

// What a method call comes back with: a value, an error, or "nobody answers
// this method" (not implemented).
class MethodResult final {
public:
    // Not implemented, as a call that nothing answers.
    MethodResult() = default;

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return m_kind == Kind::Success; }
    bool isError() const { return m_kind == Kind::Error; }
    bool isNotImplemented() const { return m_kind == Kind::NotImplemented; }

    // The value of a success; null otherwise.
    const QVariant &value() const { return m_value; }
    // The error of an error result; empty otherwise.
    const MethodError &error() const { return m_error; }

private:
    enum class Kind { Success, Error, NotImplemented };

    Kind m_kind = Kind::NotImplemented;
    QVariant m_value;
    MethodError m_error;
};

// Method calls and their answers on the wire. A call is [method, arguments];
// a success is [value]; an error is [code, message, details]; an empty
// message means not implemented.
class StandardMethodCodec final {
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray &message);

    static QByteArray encodeSuccessEnvelope(const QVariant &value);
    static QByteArray encodeErrorEnvelope(const QString &code, const QString &message, const QVariant &details = {});
    // Not implemented encodes as the empty message.
    static QByteArray encodeResult(const MethodResult &result);
    // A malformed envelope decodes to a "decode_error" error.
    static MethodResult decodeEnvelope(const QByteArray &envelope);
};

} // namespace nolk
