#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// A program that runs with windows: its process, its application identifier
// (lowercase, reverse-DNS where the app has one) and its display name.
struct MeetingDetectionRunningApp {
    qint64 pid = 0;
    QString bundleIdentifier;
    QString localizedName;
};

// One window of the window list; a value the list does not give is absent.
struct MeetingDetectionWindowInfo {
    std::optional<qint64> ownerPid;
    // 0 for ordinary application windows.
    std::optional<qint64> layer;
    std::optional<qint64> number;
    std::optional<QSizeF> bounds;
    std::optional<QString> name;
    // Present (and true) only for a window that is on screen.
    std::optional<bool> onScreen;
};

// What the scan reads of the desktop, read once per call.
class MeetingWindowSource {
public:
    virtual ~MeetingWindowSource() = default;
    virtual QList<MeetingDetectionRunningApp> runningApplications() = 0;
    // Front to back; none when there is no list to read.
    virtual std::optional<QList<MeetingDetectionWindowInfo>> windowList() = 0;
    // Whether the minimised states of other programs' windows can be read.
    virtual bool canReadWindowStates() = 0;
    // Window title to minimised flag for one process; none when it gives nothing.
    virtual std::optional<QHash<QString, bool>> minimizedStates(qint64 pid) = 0;
};

// The windows of running conferencing apps that look like meeting windows,
// with their titles, sizes and on-screen, minimised and sharing states.
// Whether a meeting goes on is the application's business.
class DesktopMeetingDetectionChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopMeetingDetectionChannel;

    using SourceFactory = std::function<std::unique_ptr<MeetingWindowSource>(const QString &display)>;

    DesktopMeetingDetectionChannel() = delete;

    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    // "getWindows": the scan runs on a worker, over the X display the
    // environment names at the call.
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    // The window records of one scan (maps with the keys "app", "title",
    // "id", "pid", "onScreen" and the ones that apply).
    static QVariantList getWindows(MeetingWindowSource &source);
    // "zoom", "feishu", "tencent" or "dingtalk"; none for any other app.
    static std::optional<QString> appKey(const MeetingDetectionRunningApp &app);

    // The source of each call; the X window list unless a test replaced it.
    static void setSourceFactoryForTesting(SourceFactory factory);
};

} // namespace nolk
