/*
 * Compares channel values and results strictly for the tests and turns them into readable text
 * when they differ. The two public comparisons share one recursive check that looks at the type
 * before the value, and build their failure message from the describe functions.
 */
#include "tests/unit/runtime/channels_test_support.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cmath>

namespace nolk::test {

std::string describe(const QVariant &value)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, which flushes its output, so
    // the text is complete when it is read.
    QDebug(&text).nospace() << value;
    return text.toStdString();
}

std::string describe(const MethodResult &result)
{
    if (result.isSuccess())
        return "success(" + describe(result.value()) + ")";
    if (result.isError()) {
        const MethodError &error = result.error();
        return "error(" + error.code.toStdString() + ", " + error.message.toStdString() + ", " + describe(error.details)
            + ")";
    }
    return "not implemented";
}

namespace {

bool same(const QVariant &expected, const QVariant &actual)
{
    // Comes first because QVariant's own comparison converts between number types and would take 1
    // and 1.0 as equal.
    if (expected.typeId() != actual.typeId())
        return false;
    switch (expected.typeId()) {
    case QMetaType::UnknownType: return true;
    case QMetaType::Double: {
        const double a = expected.toDouble();
        const double b = actual.toDouble();
        // Two NaNs count as equal here, while 0.0 and -0.0 do not.
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    }
    case QMetaType::QVariantList: {
        const QVariantList a = expected.toList();
        const QVariantList b = actual.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!same(a.at(i), b.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap a = expected.toMap();
        const QVariantMap b = actual.toMap();
        // QMap keeps its keys sorted, so equal key lists mean the same entries, and the lookup
        // below finds each key.
        if (a.keys() != b.keys())
            return false;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            if (!same(it.value(), b.value(it.key())))
                return false;
        }
        return true;
    }
    default: return expected == actual;
    }
}

} // namespace

::testing::AssertionResult sameValue(const QVariant &expected, const QVariant &actual)
{
    if (same(expected, actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << describe(expected) << "\n  actual " << describe(actual);
}

::testing::AssertionResult sameResult(const MethodResult &expected, const MethodResult &actual)
{
    // A result that is neither success nor error is not implemented, so two flags settle all three
    // kinds.
    const bool kinds = expected.isSuccess() == actual.isSuccess() && expected.isError() == actual.isError();
    const bool values = same(expected.value(), actual.value());
    const bool errors = expected.error().code == actual.error().code
        && expected.error().message == actual.error().message && same(expected.error().details, actual.error().details);
    if (kinds && values && errors)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << describe(expected) << "\n  actual " << describe(actual);
}

} // namespace nolk::test
