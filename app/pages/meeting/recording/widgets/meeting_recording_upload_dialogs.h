#pragma once

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

// The file picked for an import is already queued or still processing.
class MeetingRecordingUploadDuplicateDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-upload-duplicate-dialog";
    static constexpr QStringView kChooseKey = u"meeting-upload-duplicate-choose";
    static constexpr QStringView kCancelKey = u"meeting-upload-duplicate-cancel";

    // True only when the user chose another file.
    [[nodiscard]] static QCoro::Task<bool> show(QWidget *context);
};

// The private cloud storage has no room for an import.
class MeetingRecordingUploadCloudFullDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-upload-cloud-full-dialog";
    static constexpr QStringView kConfirmKey = u"meeting-upload-cloud-full-confirm";

    // Completes when it closes.
    [[nodiscard]] static QCoro::Task<> show(QWidget *context);
};

} // namespace nolk
