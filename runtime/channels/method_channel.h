#pragma once

#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

// Named method calls over a messenger. The application library calls
// methods on the app end; the host or a plug-in answers them on the
// platform end with the same channel name.
class MethodChannel final {
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    explicit MethodChannel(QString name, BinaryMessenger &messenger = BinaryMessenger::app());
    // A handler this channel set answers not-implemented from then on.
    ~MethodChannel();

    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return m_name; }
    BinaryMessenger &messenger() const { return m_messenger; }

    // Not implemented when nothing answers the method. The call takes copies
    // of what it needs, so this object may go while the call is out.
    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

    // Answers calls arriving on this channel; an empty handler clears it.
    void setMethodCallHandler(Handler handler);

private:
    struct HandlerSlot;

    QString m_name;
    BinaryMessenger &m_messenger;
    std::shared_ptr<HandlerSlot> m_slot;
};

} // namespace nolk
