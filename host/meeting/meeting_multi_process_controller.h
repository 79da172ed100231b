#pragma once

#include "app/common/channels/channel_names.h"
#include "host/meeting/meeting_process_platform.h"
#include "runtime/async/result.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QByteArray;
class QIcon;
class QImage;
class QPainter;
class QProcess;
class QRectF;
class QSizeF;

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
class Timer;
struct MethodCall;

// A file of the shared container could not be located.
struct MeetingFileError {
    int code = 0; // 1: the launch file, 2: the exit file
    QString description;
};

// The one object of a process that knows about a meeting run in a second
// instance of the program: it serves the multi-process channel, writes the
// launch file and starts the child (main process), lets the child claim the
// launch, and keeps each side watching the other. Main thread only.
class MeetingMultiProcessController final : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView kChannelName = kMultiProcessChannel;
    static constexpr QStringView kLaunchFileName = u"launch_meeting.json";
    static constexpr QStringView kExitFileName = u"meeting_exit.json";
    static constexpr QStringView kNativeLogFileName = u"meeting_native.log";
    static constexpr QStringView kGroupIdentifierSuffix = u"group.com.tarvex.quillbox.macos";
    static constexpr QStringView kFallbackFolderName = u"nolk_meeting_multiprocess";
    static constexpr QStringView kProbeFileName = u".nolk_write_probe";
    static constexpr QStringView kAppGroupUnavailable = u"app group path unavailable";
    static constexpr qint64 kLaunchMaxAgeSeconds = 29;
    static constexpr int kParentWatchIntervalMs = 1000;

    // The process-wide instance, made on first use.
    static MeetingMultiProcessController &shared();
    // Tests: the next shared() makes a fresh controller.
    static void resetForTesting();
    // Until the test ends; members left empty keep the Linux layer's.
    static void setPlatformForTesting(MeetingProcessPlatform platform);
    // Until the test ends: the image drawn as the meeting icon; empty means missing.
    static void setDockIconAssetForTesting(QString resourcePath);

    ~MeetingMultiProcessController() override;

    // --- channel and launch handshake ---
    bool shouldSkipNativeSplashForMeetingLaunch();
    void registerChannel(BinaryMessenger &messenger);
    // Whether the application library keeps the program running.
    [[nodiscard]] QCoro::Task<bool> askAppBeforeMainQuit();
    [[nodiscard]] QCoro::Task<MethodResult> handle(MethodCall call);

    Result<void, QString> writeLaunchPayload(QVariantMap payload);
    [[nodiscard]] QCoro::Task<MethodResult> launchMeetingSubprocess();
    std::optional<QVariantMap> claimMeetingLaunchConfig();
    bool hasMeetingSubprocess() const;
    bool activateMeetingSubprocess();
    qint64 meetingSubprocessPid() const;

    // --- watchdogs and exit markers ---
    void installWatchdogIfNeeded();
    void terminateMeetingSubprocessForMainExit();
    void notifyMeetingSubprocessTerminated(bool orphan, int needSave);
    // The did-terminate notification of any process this one watches.
    void applicationDidTerminate(qint64 pid);
    void startParentWatchdog(qint64 parentPid);
    bool isParentProcessAlive(qint64 pid);
    void writeWatchdogExitMarker(qint64 parentPid);
    bool parentWatchdogActive() const;

    // --- meeting icon and native log ---
    bool armMeetingChrome(bool isMeeting);
    bool setMeetingDockRecording(bool active);
    void applyMeetingDockIcon(bool showRecordingDot);
    void appendNativeLog(const QString &message);
    static void appendDataToLogFile(const QByteArray &data, const QString &file, const QString &directory);

    // --- app-group container ---
    std::optional<QString> resolveAppGroupPath(const std::optional<QString> &identifierOverride = std::nullopt);
    std::optional<QString> resolvedAppGroupIdentifier(const std::optional<QString> &override);
    std::optional<QString> teamIdentifierPrefix();
    static bool isInvalidAppGroupIdentifier(const QString &identifier);
    static bool isInvalidAppGroupContainerPath(const QString &path);
    Result<QString, MeetingFileError> launchFileURL();
    Result<QString, MeetingFileError> exitFileURL();

    bool meetingModeArmed = false;
    std::optional<QVariantMap> claimedLaunchPayload;
    QPointer<QProcess> meetingSubprocess;
    bool dockRecordingActive = false;
    bool terminateObserver = false;
    bool childTerminateObserver = false;
    Timer *parentWatchdogTimer = nullptr;
    std::unique_ptr<MethodChannel> channel;
    QString nativeLogDirectoryPath;

private:
    MeetingMultiProcessController();

    const MeetingProcessPlatform &platform() const { return m_platform; }
    Result<QString, MeetingFileError> fileURL(int code, QStringView name);
    // The launch file as it stands, with this process as parent, a fresh
    // timestamp and, when given, the child's pid.
    Result<void, QString> updateLaunchFile(std::optional<qint64> childPid);
    void parentWatchdogTick(qint64 parentPid);
    // The icon the application had before the meeting icon replaced it.
    void restoreApplicationIcon();

    MeetingProcessPlatform m_platform;
    qint64 m_meetingSubprocessPid = 0;
    std::shared_ptr<QIcon> m_applicationIcon;
};

// The meeting icon on a transparent 128-point canvas at `scale`, from `asset`.
QImage renderMeetingDockIcon(const QImage &asset, bool showRecordingDot, qreal scale);
// Where the dot lies: 8 points in from the icon's visual top and right edges, inside `canvas`.
QRectF meetingRecordingDotRect(const QRectF &iconRect, const QSizeF &canvas, bool flipped);
// The dot and its white ring near the icon's visual top right, kept inside `canvas`.
void drawRecordingRedDot(QPainter *painter, const QRectF &iconRect, const QSizeF &canvas);

} // namespace nolk
