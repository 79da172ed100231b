#pragma once

#include "app/models/meeting/meeting_minutes_section_id.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class MeetingMinutesEditorFocus;
class MeetingMinutesEditorHeader;
class MeetingMinutesEditorTitleBar;
class MeetingMinutesFindScope;
class MeetingMinutesMergedUndoRedo;
class MeetingMinutesSectionEditor;
class NolkDialogRoute;
struct NolkDialogOptions;
class RichTextEditorState;

// The prompt over the editor before unsaved changes are thrown away.
class MeetingMinutesDiscardOverlay final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesDiscardOverlay(std::function<void()> onContinue, std::function<void()> onDiscard, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_onContinue;
};

// What the minutes editor and the template-note editor share around their
// sections: the title bar and the toolbar over the find bar's slot and the
// scrolled body, one undo history and find over the section editors, the
// toolbar's commands on the focused section, the dialog's surface, the
// saving and discard states with the prompt, and the route's Escape turned
// into the close's question. The dialog holds it as its last member, so that
// it goes first: find (it watches the editors), then the views, before the
// states they show.
class MeetingMinutesEditorChrome final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 980;
    // The route limits the height to 0.92 of the window: 680 on any window taller than about 739.
    static constexpr int kMaxHeight = 680;
    static constexpr qreal kMaxHeightFactor = 0.92;
    static constexpr int kBodyMaxWidth = 760;
    static constexpr QSize kSize {kWidth, kMaxHeight};

    // A section editor over its state, and the section it stands for.
    struct Section {
        MeetingMinutesSectionId id = MeetingMinutesSectionId::topics;
        RichTextEditorState *state = nullptr;
        MeetingMinutesSectionEditor *editor = nullptr;
    };

    // The column a dialog fills with its sections: at most kBodyMaxWidth
    // wide, the toolbar's inset either side.
    static QVBoxLayout *bodyColumn(const QWidget *dialog);
    // Kept open by the barrier, kWidth wide, at most kMaxHeightFactor of the window high.
    static NolkDialogOptions dialogOptions();

    // `name` names the body, the scroll area and the find bar's slot
    // ("<name>-body" and so on). Of one or two sections, one alone stands for
    // both of the toolbar's and the history's editors. `body` is from
    // bodyColumn(), filled.
    MeetingMinutesEditorChrome(QWidget &dialog, NolkDialogRoute &route, const QString &name,
                               const QString &meetingTitle, QList<Section> sections, MeetingMinutesEditorFocus *focus,
                               QVBoxLayout *body);
    ~MeetingMinutesEditorChrome() override;

    MeetingMinutesEditorTitleBar *titleBar() const { return m_titleBar; }
    MeetingMinutesEditorHeader *header() const { return m_header; }
    MeetingMinutesMergedUndoRedo *mergedUndo() const { return m_mergedUndo; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Where a find bar goes: between the toolbar and the body.
    QWidget *findBarSlot() const { return m_findBarSlot; }
    MeetingMinutesFindScope *findScope() const { return m_find; }
    QWidget *discardOverlay() const { return m_discardOverlay; }

    bool saving() const { return m_saving; }
    bool confirmingDiscard() const { return m_confirmingDiscard; }
    bool closed() const { return m_closed; }
    // While saving Done spins and nothing else answers.
    void setSaving(bool saving);
    // The prompt over the dialog: continue takes it away, discard runs onDiscard.
    void askToDiscard(std::function<void()> onDiscard);
    void continueEditing();
    // A save was taken: its toast over the route, then the dialog closes with true.
    void closeSaved();
    // Ends the dialog with `saved`, once.
    void close(bool saved);

    // Runs before save(), requestClose() or discard() close the dialog.
    void setBeforeClose(std::function<void()> beforeClose) { m_beforeClose = std::move(beforeClose); }
    // Done, unless saving or closed. Without a store there is nothing to
    // save and the dialog closes with true at once; else Done spins while
    // the store's save runs: one taken closes the dialog with its toast, one
    // refused keeps it open.
    [[nodiscard]] QCoro::Task<> save(std::function<QCoro::Task<bool>()> store);
    // The close, unless saving, asking or closed: when `edited` says nothing
    // changed the dialog closes with false, else it asks first.
    void requestClose(const std::function<bool()> &edited);
    // Ends the dialog with false, its changes thrown away.
    void discard();

Q_SIGNALS:
    void saveRequested();
    // The close button, or Escape while neither saving nor asking.
    void closeRequested();
    // After an undo, a redo or a toolbar command.
    void edited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    // A paragraph or list command on the focused section, which keeps the keyboard.
    void runCommand(void (*command)(RichTextEditorState &));

    QWidget *m_dialog;
    QPointer<NolkDialogRoute> m_route;
    const QList<Section> m_sections;
    MeetingMinutesEditorFocus *m_focus;
    MeetingMinutesMergedUndoRedo *m_mergedUndo = nullptr;
    MeetingMinutesEditorTitleBar *m_titleBar = nullptr;
    MeetingMinutesEditorHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_findBarSlot = nullptr;
    MeetingMinutesFindScope *m_find = nullptr;
    QPointer<QWidget> m_discardOverlay;
    std::function<void()> m_beforeClose;
    bool m_saving = false;
    bool m_confirmingDiscard = false;
    bool m_closed = false;
};

} // namespace nolk
