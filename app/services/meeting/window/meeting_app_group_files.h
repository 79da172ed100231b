#pragma once

// The small JSON files through which a meeting in a second program instance
// and the main window exchange their news in the app-group folder.

#include "runtime/async/result.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// "meeting_exit.json" (the meeting process's exit) and "meeting_saved.json".
class MeetingExitFileBridge final {
public:
    static constexpr QStringView kExitFileName = u"meeting_exit.json";
    static constexpr QStringView kSavedFileName = u"meeting_saved.json";

    MeetingExitFileBridge() = delete;

    // Meeting process side; fails with "app group path unavailable" without a folder.
    [[nodiscard]] static QCoro::Task<Result<void, QString>> writeExit(int needSave, bool openPaywall,
                                                                      bool openRecordingPack);
    // Main side: the file's object, once; the file is gone afterwards. None
    // without a file, or when it held no JSON object (it is deleted too).
    [[nodiscard]] static QCoro::Task<std::optional<QVariantMap>> consumeExit();
    [[nodiscard]] static QCoro::Task<std::optional<QVariantMap>> consumeSaved();
};

// "meeting_request_stop.json" and "meeting_request_save.json": the main
// side's requests to a meeting process; only their presence counts.
class MeetingRequestStopFileBridge final {
public:
    static constexpr QStringView kStopFileName = u"meeting_request_stop.json";
    static constexpr QStringView kSaveFileName = u"meeting_request_save.json";

    MeetingRequestStopFileBridge() = delete;

    [[nodiscard]] static QCoro::Task<Result<void, QString>> writeRequest();
    [[nodiscard]] static QCoro::Task<Result<void, QString>> writeSaveRequest();
    // True once per written request.
    [[nodiscard]] static QCoro::Task<bool> consumeRequest();
    [[nodiscard]] static QCoro::Task<bool> consumeSaveRequest();
};

// The app-group folder as the host names it, kept once known; none while unknown.
[[nodiscard]] QCoro::Task<std::optional<QString>> meetingAppGroupFolder();

} // namespace nolk
