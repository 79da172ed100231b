/*
 * Declares the widgets a recordings list is put together from: a meeting card, a filter menu, a
 * paging footer, a section label and an empty state. Data goes in through constructors and
 * setters, and user actions come back out through std::function callbacks, since no class here
 * declares a signal. The widgets with texts of their own override changeEvent() and have an
 * argument-free method that sets those texts, so whatever that method shows must be reachable from
 * the object itself.
 */
#pragma once

#include "app/models/meeting/meeting_list_item.h"
#include "app/services/meeting/recordings/recording_list_filter.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QWidget>

class QVBoxLayout;

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkIcon;
class NolkSelectionMark;
class NolkSpinner;
class NolkText;

// Lets the keyboard reach a kit control: Tab focuses it, Return, Enter and
// Space press it.
void recordingMakeKeyboardReachable(NolkPressable *control);

// One meeting card of the recordings list, keyed "meeting-card-<id>".
class RecordingMeetingListRow final : public NolkPressable {
    Q_OBJECT
public:
    struct Params {
        MeetingListItem meeting;
        bool active = false;
        bool selectionMode = false;
        bool selected = false;
        // Calling an empty std::function throws std::bad_function_call, so a callback left unset
        // has to be tested before it is called.
        std::function<void()> onTap;
        bool offline = false;
        // An unset optional and an empty label are different values here, so test has_value()
        // rather than isEmpty() to learn whether a label was given.
        std::optional<QString> processingActionLabel;
        std::function<void()> onProcessingAction;
        std::function<void()> onProcessingRemove;
        bool processingActionBusy = false;
    };

    explicit RecordingMeetingListRow(Params params, QWidget *parent = nullptr);

    void setParams(Params params);
    // The reference points at the row's own member and lives no longer than the row. Copy the
    // Params to change one field and pass the whole set back through setParams().
    const Params &params() const { return m_params; }
    QString statusText() const;
    QString metadataText() const;
    NolkButton *processingActionButton() const { return m_action; }
    NolkButton *processingRemoveButton() const { return m_remove; }
    bool showsSelectionMark() const;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void changeEvent(QEvent *event) override;

private:
    void apply();

    Params m_params;
    QVBoxLayout *m_column = nullptr;
    NolkIcon *m_icon = nullptr;
    NolkSelectionMark *m_mark = nullptr;
    NolkText *m_title = nullptr;
    NolkText *m_status = nullptr;
    NolkText *m_meta = nullptr;
    QWidget *m_actions = nullptr;
    NolkButton *m_action = nullptr;
    NolkButton *m_remove = nullptr;
};

// The filter menu: three groups of options, keyed "meeting-filter-<value>".
class RecordingFilterPopoverPanel final : public QWidget {
    Q_OBJECT
public:
    // The class has no fields and no setter for the filter, so a different current filter takes a
    // new panel.
    RecordingFilterPopoverPanel(RecordingListFilter current, std::function<void(RecordingListFilter)> onSelected,
                                std::function<void()> onDismiss, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();
};

// The foot of the paged list: a spinner, a retry button, or a gap.
class RecordingPaginationFooter final : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPaginationFooter(QWidget *parent = nullptr);

    void setState(bool loading, const std::optional<QString> &errorText, std::function<void()> onRetry);
    NolkButton *retryButton() const { return m_retry; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    NolkSpinner *m_spinner = nullptr;
    NolkButton *m_retry = nullptr;
    // Held because applyTexts() takes no arguments and could not otherwise get at the last error
    // passed to setState().
    std::optional<QString> m_errorText;
};

// The small section label of the list.
class RecordingSectionMicroLabel final : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSectionMicroLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    NolkText *m_text = nullptr;
};

// The page-sized empty state with upload and start buttons ("meeting-records-empty").
class RecordingEmptyState final : public QWidget {
    Q_OBJECT
public:
    RecordingEmptyState(std::function<void()> onStartRecording, std::function<void()> onUploadRecording,
                        QWidget *parent = nullptr);

    void setUploadBusy(bool busy);
    NolkButton *uploadButton() const { return m_upload; }
    NolkButton *startButton() const { return m_start; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    NolkText *m_title = nullptr;
    NolkText *m_message = nullptr;
    NolkButton *m_upload = nullptr;
    NolkButton *m_start = nullptr;
    std::function<void()> m_onStart;
};

} // namespace nolk
