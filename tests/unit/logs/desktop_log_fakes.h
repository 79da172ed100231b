#pragma once

#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_log_support.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_toast_presenter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace nolk::test {

struct ShownToast {
    QString message;
    std::optional<NolkTone> tone;
};

class RecordingToasts final : public DesktopToastPresenter {
public:
    // Drops the context object, so the record cannot tell which widget a toast was meant for.
    void showToast(QObject *, const QString &message, std::optional<NolkTone> tone) override
    {
        shown.push_back({message, tone});
    }
    std::vector<ShownToast> shown;
};

// Answers after `delay` on the current clock with `answer`.
class ScriptedSavePicker final : public DesktopSaveFilePicker {
public:
    [[nodiscard]] QCoro::Task<DesktopSaveFileAnswer> saveFile(QString dialogTitle, QString fileName,
                                                              QStringList allowedExtensions) override;
    // Success without a path: the dialog ended with no choice made.
    DesktopSaveFileAnswer answer = DesktopSaveFileAnswer::success(std::nullopt);
    std::chrono::milliseconds delay {0};
    int calls = 0;
    QString lastTitle;
    QString lastFileName;
    QStringList lastExtensions;
};

class ScriptedConfirmDialog final : public DesktopConfirmDialog {
public:
    [[nodiscard]] QCoro::Task<std::optional<bool>> confirm(QObject *over, DesktopConfirmRequest request) override;
    std::optional<bool> answer = true;
    std::chrono::milliseconds delay {0};
    int calls = 0;
    // Not cleared when that object is destroyed, so compare it and do not follow it.
    QObject *lastOver = nullptr;
    DesktopConfirmRequest lastRequest;
};

// Support with recording fakes and no app-group container.
struct FakeLogSupport {
    std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
    std::shared_ptr<ScriptedSavePicker> picker = std::make_shared<ScriptedSavePicker>();
    std::shared_ptr<ScriptedConfirmDialog> dialog = std::make_shared<ScriptedConfirmDialog>();
    std::shared_ptr<QStringList> revealed = std::make_shared<QStringList>();
    QString appGroup;
    // Borrowed: rootContext returns this pointer as it was when make ran, so the widget must
    // outlive its use.
    QWidget *root = nullptr;

    DesktopLogSupport make(std::shared_ptr<DesktopLogFileSink> sink) const;
};

} // namespace nolk::test
