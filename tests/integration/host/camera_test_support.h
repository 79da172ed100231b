#pragma once

#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QVariant>

#include <memory>

class QDialog;

namespace nolk::test {

// Every raw reply one call got on the wire.
struct CameraReply {
    int count = 0;
    MethodResult result;
};

// The camera channel on a private pair of messenger ends, as one engine has it.
class CameraChannelHarness final {
public:
    CameraChannelHarness();
    ~CameraChannelHarness();

    std::shared_ptr<CameraReply> call(const QString &method, const QVariant &arguments = {});
    // Waits until the call has its reply.
    static bool answered(const std::shared_ptr<CameraReply> &reply);

private:
    BinaryMessenger m_app;
    BinaryMessenger m_platform;
    std::unique_ptr<MethodChannel> m_channel;
};

// The open capture window, once it shows.
QDialog *waitForCaptureWindow();

} // namespace nolk::test
