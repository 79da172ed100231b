#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/services/core/desktop_save_file_picker.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

struct MeetingExportArgs;
struct MeetingExportFailure;

// One opening of the copy or export chooser: which content (the transcript
// or the minutes), the export's options and format, and the primary action.
// A copy or export that fails leaves the chooser open with its choices; one
// that works asks the view to close. Closed during the export request, the
// answer is dropped and nothing is saved.
class MeetingCopyContentModel final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kFormats[] = {u"txt", u"docx", u"pdf", u"markdown"};

    // What the primary action uses; a missing export is a refused one.
    struct Actions {
        std::function<QCoro::Task<bool>(MeetingDetailTab content)> copy;
        std::function<QCoro::Task<Result<QJsonObject, MeetingExportFailure>>(MeetingExportArgs args)> exportDocument;
        // The save panel: the chosen path, none when cancelled, or why it failed.
        std::function<QCoro::Task<DesktopSaveFileAnswer>(QString suggestedName, QString extension)> pickSavePath;
        std::function<QCoro::Task<bool>(QString path, QString url)> download;
        std::function<void(const QString &text)> toast;
    };

    MeetingCopyContentModel(MeetingDetail detail, bool exporting, Actions actions, QObject *parent = nullptr);

    bool exporting() const { return m_exporting; }
    bool includeTimestamp() const { return m_includeTimestamp; }
    bool includeSpeaker() const { return m_includeSpeaker; }
    const QString &format() const { return m_format; }
    bool dialogOpen() const { return m_dialogOpen; }
    const std::optional<MeetingDetailTab> &selectedContent() const { return m_selectedContent; }
    bool busy() const { return m_busy; }
    bool canRun() const { return m_selectedContent && !m_busy; }

    // Each is ignored while busy.
    void select(MeetingDetailTab content);
    void setIncludeTimestamp(bool on);
    void setIncludeSpeaker(bool on);
    void setFormat(const QString &format);

    [[nodiscard]] QCoro::Task<> runPrimary();
    // The view closed, by any means; closed during the export request it says the export was cancelled.
    void markClosed();

    // A format's name in the chooser: upper-cased, "Markdown" as it is.
    static QString formatLabel(QStringView format);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    [[nodiscard]] QCoro::Task<bool> runExport(MeetingDetailTab content);
    void setBusy(bool busy);
    // The refused export's toast while the chooser is open; false.
    bool failExport();

    MeetingDetail m_detail;
    bool m_exporting;
    Actions m_actions;
    bool m_includeTimestamp = true;
    bool m_includeSpeaker = true;
    QString m_format = QStringLiteral("txt");
    bool m_dialogOpen = true;
    std::optional<MeetingDetailTab> m_selectedContent;
    bool m_busy = false;
};

} // namespace nolk
