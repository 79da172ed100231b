#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

namespace nolk {

class BinaryMessenger;
class SystemAudioCaptureRouter;

// The plug-in's three channels on one engine's messenger: the methods, the
// PCM stream and the status stream. Everything about capturing is the router's.
class NolkSystemAudioPlugin final : public QObject {
    Q_OBJECT
public:
    explicit NolkSystemAudioPlugin(BinaryMessenger &messenger);
    ~NolkSystemAudioPlugin() override;

    [[nodiscard]] QCoro::Task<MethodResult> handle(MethodCall call);

private:
    SystemAudioCaptureRouter *m_router;
    MethodChannel m_methods;
    EventChannel m_stream;
    EventChannel m_status;
};

} // namespace nolk
