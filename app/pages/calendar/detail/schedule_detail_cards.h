#pragma once

#include "app/services/calendar/calendar_schedule.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

namespace nolk {

class NolkButton;

enum class ScheduleInfoListItemKind { file, meeting, multiSelect };

// One row of a list card.
struct ScheduleInfoListItem {
    QString label;
    ScheduleInfoListItemKind kind = ScheduleInfoListItemKind::file;
    bool completed = false;
    std::optional<QString> iconAsset;
    std::optional<QString> trailing;
    std::function<void()> onTap; // none makes the row inert
};

// A row of a list card: its mark or icon, label, trailing text and, but for
// check rows, a chevron. Clickable over its whole area when it has an action.
class ScheduleInfoListRow final : public NolkPressable {
    Q_OBJECT
public:
    explicit ScheduleInfoListRow(ScheduleInfoListItem item, QWidget *parent = nullptr);

    const ScheduleInfoListItem &item() const { return m_item; }
    QSize sizeHint() const override;
    // A narrow inspector squeezes the label, which is cut with an ellipsis.
    QSize minimumSizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    ScheduleInfoListItem m_item;
};

// A raised panel of rows with a line between rows.
class ScheduleInfoListCard final : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleInfoListCard(QList<ScheduleInfoListItem> items, QWidget *parent = nullptr);
    QList<ScheduleInfoListRow *> rows() const { return m_rows; }

private:
    QList<ScheduleInfoListRow *> m_rows;
};

// The pill that asks for an AI briefing; dimmed and inert without an action
// or while it loads.
class ScheduleAiGenerateButton final : public NolkPressable {
    Q_OBJECT
public:
    ScheduleAiGenerateButton(QString label, bool loading, std::function<void()> action, QWidget *parent = nullptr);
    ~ScheduleAiGenerateButton() override;

    bool isLoading() const { return m_loading; }
    const QString &label() const { return m_label; }
    qreal currentOpacity() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_label;
    bool m_loading;
    QVariantAnimation *m_spin = nullptr;
};

// Cards of the schedule detail. Each shows what it is given and is a view of
// zero size (isEmptyCard) when it has nothing to show.
class ScheduleDetailCard : public QWidget {
    Q_OBJECT
public:
    bool isEmptyCard() const { return m_empty; }

protected:
    explicit ScheduleDetailCard(QWidget *parent);
    // Makes the card the zero-size view.
    void markEmpty();
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
    bool m_empty = false;
};

class ScheduleAiAdviceCard final : public ScheduleDetailCard {
    Q_OBJECT
public:
    ScheduleAiAdviceCard(const CalendarAiDetail &aiDetail, const QString &aiSuggestion, bool generating,
                         std::function<void()> onGenerate, QWidget *parent = nullptr);
    ScheduleAiGenerateButton *generateButton() const { return m_generate; }

private:
    ScheduleAiGenerateButton *m_generate = nullptr;
};

class ScheduleMeetingBriefCard final : public ScheduleDetailCard {
    Q_OBJECT
public:
    ScheduleMeetingBriefCard(const std::optional<CalendarMeetingBrief> &brief,
                             const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading,
                             std::function<void()> onLoadFocusDeep, QWidget *parent = nullptr);
    NolkButton *reloadButton() const { return m_reload; }

private:
    NolkButton *m_reload = nullptr;
};

class ScheduleResourcesCard final : public ScheduleDetailCard {
    Q_OBJECT
public:
    // `onOpenUrl` opens an attachment's or the meeting's link.
    ScheduleResourcesCard(const CalendarSchedule &schedule, const std::optional<CalendarFocusDeep> &focusDeep,
                          std::function<void(const QString &meetingId, const QString &title)> onOpenMeeting,
                          std::function<void(const QString &url)> onOpenUrl, QWidget *parent = nullptr);
    ScheduleInfoListCard *list() const { return m_list; }

private:
    ScheduleInfoListCard *m_list = nullptr;
};

class ScheduleRelatedTasksCard final : public ScheduleDetailCard {
    Q_OBJECT
public:
    explicit ScheduleRelatedTasksCard(const QList<CalendarLinkedTask> &tasks, QWidget *parent = nullptr);
    ScheduleInfoListCard *list() const { return m_list; }

private:
    ScheduleInfoListCard *m_list = nullptr;
};

class ScheduleTextCard final : public ScheduleDetailCard {
    Q_OBJECT
public:
    ScheduleTextCard(const QString &title, const QString &text, QWidget *parent = nullptr);
};

} // namespace nolk
