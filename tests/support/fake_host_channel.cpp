/*
 * Stands in for the host side of a method channel: the handler set in the constructor logs each
 * call and then asks the current answer function. Log and answer sit behind shared pointers that
 * the handler copies, so setAnswer() takes effect without registering again.
 */
#include "tests/support/fake_host_channel.h"

#include "runtime/channels/binary_messenger.h"

using namespace Qt::StringLiterals;

namespace nolk::test {

FakeHostChannel::FakeHostChannel(const QString &name, Answer answer)
    : m_channel(name, BinaryMessenger::platform())
    , m_answer(std::make_shared<Answer>(std::move(answer)))
{
    m_channel.setMethodCallHandler([calls = m_calls, answer = m_answer](MethodCall call) -> QCoro::Task<MethodResult> {
        calls->push_back(call);
        const MethodResult result = *answer ? (*answer)(call) : MethodResult::notImplemented();
        // The result is passed as a parameter because parameters are kept in the coroutine's own
        // frame, whereas captures would live in the lambda object.
        return [](MethodResult value) -> QCoro::Task<MethodResult> { co_return value; }(result);
    });
}

FakeHostChannel::~FakeHostChannel()
{
    m_channel.setMethodCallHandler({});
}

QStringList FakeHostChannel::methods() const
{
    QStringList names;
    for (const MethodCall &call : *m_calls)
        names.append(call.method);
    return names;
}

QStringList analyticsCalls(const FakeHostChannel &host)
{
    QStringList lines;
    for (const MethodCall &call : host.calls()) {
        const QVariantMap arguments = call.arguments.toMap();
        QString detail;
        if (call.method == u"initialize"_s)
            detail = arguments.value(u"properties"_s).toMap().value(u"env"_s).toString();
        else if (call.method == u"login"_s)
            detail = arguments.value(u"userId"_s).toString();
        else if (call.method == u"track"_s)
            detail = arguments.value(u"event"_s).toString();
        // A call without a detail, or with an empty one, is listed by its method name alone.
        lines.append(detail.isEmpty() ? call.method : call.method + u':' + detail);
    }
    return lines;
}

} // namespace nolk::test
