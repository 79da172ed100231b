/*
 * Sends the recording preflight's system-audio calls to the plug-in over a method channel and
 * turns each answer into a typed reply. The calls share one path: invoke makes the request,
 * failureOf handles a result that isn't a success, and a success is converted leniently, so an
 * answer of an unexpected type gives an empty value instead of an error. create() hands out this
 * channel client unless setFactoryForTesting has put a factory in the shared override.
 */
#include "app/services/permissions/meeting_record_system_audio_client.h"

#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A function-local static is built at its first use, so the override is ready however early it is
// asked for.
MeetingRecordSystemAudioClient::Factory &systemAudioClientFactoryOverride()
{
    static MeetingRecordSystemAudioClient::Factory factory;
    return factory;
}

// Gives a reply without a value. Call it only once isSuccess() has been ruled out: anything but a
// not-implemented result is read as an error here.
template<typename T>
NolkSystemAudioReply<T> failureOf(const MethodResult &result)
{
    NolkSystemAudioReply<T> reply;
    if (result.isNotImplemented()) {
        reply.missingPlugin = true;
        return reply;
    }
    const MethodError &error = result.error();
    reply.error = NolkSystemAudioException {
        error.code, error.message.isEmpty() ? u"system audio capture failed"_s : error.message, error.details};
    return reply;
}

class ChannelSystemAudioClient final : public MeetingRecordSystemAudioClient {
public:
    QCoro::Task<NolkSystemAudioReply<QStringList>> fetchAvailableBackends() override
    {
        const QVariant noArguments;
        const MethodResult result = co_await invoke(kGetAvailableBackends, noArguments);
        if (!result.isSuccess())
            co_return failureOf<QStringList>(result);
        QStringList names;
        // toList() yields an empty list when the value can't be converted, so such an answer means
        // no backends. The names " auto ", "" and "none" would leave just "auto".
        const QVariantList values = result.value().toList();
        for (const QVariant &value : values) {
            const QString name = value.toString().trimmed();
            if (!name.isEmpty() && name != u"none"_s)
                names.append(name);
        }
        co_return NolkSystemAudioReply<QStringList> {names, {}, false};
    }

    QCoro::Task<NolkSystemAudioReply<QVariantMap>> fetchAccessDiagnostics() override
    {
        const QVariant noArguments;
        const MethodResult result = co_await invoke(kGetAccessDiagnostics, noArguments);
        if (!result.isSuccess())
            co_return failureOf<QVariantMap>(result);
        co_return NolkSystemAudioReply<QVariantMap> {result.value().toMap(), {}, false};
    }

    QCoro::Task<NolkSystemAudioReply<NolkSystemAudioPermissionOutcome>> requestPermissions() override
    {
        const QVariant config = QVariantMap {
            {u"sampleRate"_s, qint64(16000)}, {u"channels"_s, qint64(1)}, {u"preferredBackend"_s, u"auto"_s}};
        const MethodResult result = co_await invoke(kRequestPermissions, config);
        if (!result.isSuccess())
            co_return failureOf<NolkSystemAudioPermissionOutcome>(result);
        const QVariant &value = result.value();
        NolkSystemAudioPermissionOutcome outcome;
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            // Only a real bool counts: a missing entry or the number 1 reads as false, so a grant
            // is never inferred from another type.
            const auto isTrue = [&map](const QString &key) {
                const QVariant entry = map.value(key);
                return entry.typeId() == QMetaType::Bool && entry.toBool();
            };
            outcome = {isTrue(u"granted"_s), isTrue(u"invokedSystemPrompt"_s)};
        } else if (value.typeId() == QMetaType::Bool) {
            // A bare bool tells only of the grant, so the prompt is reported as not invoked. Any
            // other type leaves both flags false.
            outcome = {value.toBool(), false};
        }
        co_return NolkSystemAudioReply<NolkSystemAudioPermissionOutcome> {outcome, {}, false};
    }

    QCoro::Task<NolkSystemAudioReply<bool>> openSystemAudioSettings() override
    {
        const QVariant noArguments;
        const MethodResult result = co_await invoke(kOpenSystemAudioSettings, noArguments);
        if (!result.isSuccess())
            co_return failureOf<bool>(result);
        // The answer's own value is not looked at; true means that the call succeeded.
        co_return NolkSystemAudioReply<bool> {true, {}, false};
    }

private:
    // Builds the call here, apart from the caller's co_await: GCC 12 destroys
    // temporaries in its operand twice.
    QCoro::Task<MethodResult> invoke(QStringView method, const QVariant &arguments)
    {
        const QString name = method.toString();
        const QVariant copy = arguments;
        return m_channel.invokeMethod(name, copy);
    }

    static constexpr QStringView kGetAvailableBackends = u"getAvailableBackends";
    static constexpr QStringView kGetAccessDiagnostics = u"getAccessDiagnostics";
    static constexpr QStringView kRequestPermissions = u"requestPermissions";
    static constexpr QStringView kOpenSystemAudioSettings = u"openSystemAudioSettings";

    MethodChannel m_channel {kSystemAudioChannel.toString()};
};

} // namespace

std::unique_ptr<MeetingRecordSystemAudioClient> MeetingRecordSystemAudioClient::create()
{
    if (const Factory &factory = systemAudioClientFactoryOverride())
        return factory();
    return std::make_unique<ChannelSystemAudioClient>();
}

void MeetingRecordSystemAudioClient::setFactoryForTesting(Factory factory)
{
    // Only a real factory needs undoing. The reset hook empties the override, so that a client
    // swapped in by one test doesn't reach the next.
    if (factory) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { systemAudioClientFactoryOverride() = {}; });
    }
    systemAudioClientFactoryOverride() = std::move(factory);
}

} // namespace nolk
