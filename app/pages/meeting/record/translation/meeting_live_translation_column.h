#pragma once

#include "app/models/meeting_segment.h"
#include "app/models/meeting_translation_turn_item.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"

#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class MeetingRecordPageState;
class NolkBanner;
class NolkButton;
class NolkText;

using MeetingTranslationItemMap = QHash<QString, MeetingTranslationTurnItem>;

// What a segment's row shows on the right.
enum class MeetingTranslationRowTone { primary, placeholder, failed };

// One segment of the translation tab: the spoken text on the left, its
// translation with the language's label on the right.
class MeetingLiveTranslationSegmentRow final : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString speaker;
        QString startTime;
        QString sourceText;
        bool completed = false;
        bool currentTurn = false;
        QString label;
        QString displayText;
        MeetingTranslationRowTone tone = MeetingTranslationRowTone::primary;
        bool operator==(const Content &) const = default;
    };

    explicit MeetingLiveTranslationSegmentRow(QWidget *parent = nullptr);
    // Sets the texts only when something changed.
    void setContent(const Content &content);
    const Content &content() const { return m_content; }
    QLabel *sourceLabel() const { return m_source; }
    QLabel *translationLabel() const { return m_translation; }
    NolkText *languageLabel() const { return m_label; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();
    Content m_content;
    NolkText *m_speaker;
    QLabel *m_source;
    NolkText *m_label;
    QLabel *m_translation;
};

// The translation tab's bilingual column: the error banner with its retry,
// then the visible segments with their translations and the footer notice,
// or the placeholder while no segment is visible. It follows the session and
// keeps to the end while the user has not scrolled away.
class MeetingLiveTranslationColumn final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingLiveTranslationColumn(MeetingRecordPageState &session, QWidget *parent = nullptr);

    // The record page's transcript placeholder; the column shows it while no
    // segment is visible (the column owns it from then on).
    void setPlaceholder(QWidget *placeholder);

    static QString segmentSourceText(const MeetingSegment &segment);
    static bool isFailedTranslation(const MeetingSegment &segment, const MeetingTranslationItemMap &items);
    static bool isPlaceholderTranslation(const MeetingSegment &segment, const MeetingTranslationItemMap &items);
    static QString translationDisplayText(const S &texts, const MeetingSegment &segment, bool translationEnabled,
                                          const MeetingTranslationItemMap &items);
    static QString translationLabelForSegment(MeetingTranslationTarget target, const S &texts,
                                              const MeetingSegment &segment, bool translationEnabled,
                                              const MeetingTranslationItemMap &items);

    NolkBanner *banner() const { return m_banner; }
    NolkButton *retryButton() const { return m_retry; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *placeholder() const { return m_placeholder; }
    // The segment rows in order (blank segments have none).
    QList<MeetingLiveTranslationSegmentRow *> rows() const;
    NolkText *footer() const { return m_footerText; }
    bool showsList() const;

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void scheduleRefresh();
    void scrollToEnd();

    MeetingRecordPageState &m_session;
    QVBoxLayout *m_layout;
    NolkBanner *m_banner = nullptr;
    NolkButton *m_retry = nullptr;
    QString m_bannerTitle;
    QStackedWidget *m_stack;
    QWidget *m_placeholder;
    NolkText *m_defaultPlaceholder = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QWidget *m_footerRow;
    NolkText *m_footerText;
    QHash<QString, MeetingLiveTranslationSegmentRow *> m_rows;
    bool m_pinnedToEnd = true;
    bool m_refreshQueued = false;
};

} // namespace nolk
