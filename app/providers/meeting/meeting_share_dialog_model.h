#pragma once

#include "app/models/meeting/meeting_share_module.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace nolk {

class Timer;
struct MeetingShareResult;

// The share dialog's choice of what a link discloses and the link made for
// it. Each toggle waits 800 ms for the next one and then asks for a new link
// with the ticked modules in option order; only the newest request may apply
// its answer, and a failed one puts the ticks back to the current link's.
class MeetingShareDialogModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshDebounce {800};
    using CreateShare = std::function<QCoro::Task<MeetingShareResult>(QList<MeetingShareModule> modules)>;
    using CopyLink = std::function<QCoro::Task<bool>(QString link)>;

    struct Params {
        QString initialShareUrl;
        QSet<MeetingShareModule> initialModules;
        bool hasRealtimeInterpretation = false;
        bool hasTranslation = false;
        CreateShare createShare;
        CopyLink onCopyLink;
    };

    explicit MeetingShareDialogModel(Params params, QObject *parent = nullptr);
    ~MeetingShareDialogModel() override;

    bool hasRealtimeInterpretation() const { return m_params.hasRealtimeInterpretation; }
    bool hasTranslation() const { return m_params.hasTranslation; }
    const QSet<MeetingShareModule> &selected() const { return m_selected; }
    const QSet<MeetingShareModule> &lastSuccessfulSelected() const { return m_lastSuccessfulSelected; }
    const QString &shareUrl() const { return m_shareUrl; }
    bool linkCopied() const { return m_linkCopied; }
    bool linkRefreshing() const { return m_linkRefreshing; }
    // Copy and e-mail: a link is there and none is pending.
    bool linkUsable() const { return !m_linkRefreshing && !m_shareUrl.isEmpty(); }

    // The modules of the dialog's options, in their order, that `selection` holds.
    QList<MeetingShareModule> _orderedModules(const QSet<MeetingShareModule> &selection) const;
    void _toggle(MeetingShareModule module, bool checked);
    [[nodiscard]] QCoro::Task<> _refreshShareLink();
    [[nodiscard]] QCoro::Task<> _copyLink();

Q_SIGNALS:
    void changed();
    void toastRequested(const QString &text);

private:
    Params m_params;
    QSet<MeetingShareModule> m_selected;
    QSet<MeetingShareModule> m_lastSuccessfulSelected;
    QString m_shareUrl;
    Timer *m_refreshTimer;
    int m_refreshSerial = 0;
    bool m_linkCopied = false;
    bool m_linkRefreshing = false;
};

} // namespace nolk
