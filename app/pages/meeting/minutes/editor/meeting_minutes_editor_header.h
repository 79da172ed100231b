#pragma once

#include "app/models/meeting/meeting_minutes_section_id.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QHBoxLayout;

namespace nolk {

class MeetingMinutesMergedUndoRedo;
class MeetingMinutesTableToolbarButton;
class NolkButton;
class NolkIconButton;
class NolkPopover;
class NolkText;
class RichTextEditorState;

// Which section of the minutes editor has the keyboard.
class MeetingMinutesEditorFocus final : public QObject {
    Q_OBJECT
public:
    explicit MeetingMinutesEditorFocus(MeetingMinutesSectionId section, QObject *parent = nullptr)
        : QObject(parent)
        , m_section(section)
    {
    }
    MeetingMinutesSectionId section() const { return m_section; }
    void setSection(MeetingMinutesSectionId section)
    {
        if (section == m_section)
            return;
        m_section = section;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    MeetingMinutesSectionId m_section;
};

// The editor dialog's title with its Done and close buttons.
class MeetingMinutesEditorTitleBar final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesEditorTitleBar(const QString &title, std::function<void()> onSave, std::function<void()> onClose,
                                 QWidget *parent = nullptr);
    // Both buttons are inert while saving or while not enabled; Done alone spins.
    void setState(bool saving, bool enabled);
    NolkButton *saveButton() const { return m_save; }
    NolkIconButton *closeButton() const { return m_close; }
    NolkText *title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NolkText *m_title;
    NolkButton *m_save;
    NolkIconButton *m_close;
    std::function<void()> m_onSave;
    std::function<void()> m_onClose;
};

// A square toolbar button with an icon; its tooltip is its name.
class MeetingMinutesEditorToolbarButton final : public NolkPressable {
    Q_OBJECT
public:
    MeetingMinutesEditorToolbarButton(QString icon, const QString &tooltip, std::function<void()> onPressed,
                                      QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_icon;
    std::function<void()> m_action;
    bool m_active = true;
};

// The face of the paragraph style menu: the current style and a chevron.
class MeetingMinutesEditorStyleTrigger final : public NolkPressable {
    Q_OBJECT
public:
    explicit MeetingMinutesEditorStyleTrigger(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_label;
    bool m_active = true;
};

// The toolbar under the title: undo, redo and find, the paragraph style
// menu, indent and outdent, the two lists, each active only when its
// command makes sense for the focused section and its selection. It
// follows the focus, the merged undo and both editors' selection and edits.
class MeetingMinutesEditorHeader final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> undo, redo, body, heading1, heading2, outdent, indent, bulletList, orderedList;
    };

    MeetingMinutesEditorHeader(RichTextEditorState *overviewEditor, RichTextEditorState *topicsEditor,
                               MeetingMinutesMergedUndoRedo *undoRedo, MeetingMinutesEditorFocus *focus,
                               Actions actions, QWidget *parent = nullptr);

    // False while the dialog saves or asks about discarding: every control is inactive.
    void setHeaderEnabled(bool enabled);
    // What the find button opens; without one it stays inactive.
    void setFindOpener(std::function<void()> openFind);
    // Where further controls go, after the table menu.
    QHBoxLayout *trailingControls() const { return m_trailing; }
    // Recomputes every control's state from the editors as they are now.
    void refresh();

    MeetingMinutesEditorToolbarButton *undoButton() const { return m_undo; }
    MeetingMinutesEditorToolbarButton *redoButton() const { return m_redo; }
    MeetingMinutesEditorToolbarButton *findButton() const { return m_find; }
    MeetingMinutesEditorToolbarButton *outdentButton() const { return m_outdent; }
    MeetingMinutesEditorToolbarButton *indentButton() const { return m_indent; }
    MeetingMinutesEditorToolbarButton *bulletListButton() const { return m_bullet; }
    MeetingMinutesEditorToolbarButton *orderedListButton() const { return m_ordered; }
    MeetingMinutesEditorStyleTrigger *styleTrigger() const { return m_style; }
    NolkPopover *styleMenu() const { return m_styleMenu; }
    MeetingMinutesTableToolbarButton *tableMenu() const { return m_table; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RichTextEditorState *activeEditor() const;
    void scheduleRefresh();

    QPointer<RichTextEditorState> m_overview;
    QPointer<RichTextEditorState> m_topics;
    QPointer<MeetingMinutesMergedUndoRedo> m_undoRedo;
    QPointer<MeetingMinutesEditorFocus> m_focus;
    Actions m_actions;
    std::function<void()> m_openFind;
    bool m_enabled = true;
    bool m_refreshScheduled = false;
    MeetingMinutesEditorToolbarButton *m_undo;
    MeetingMinutesEditorToolbarButton *m_redo;
    MeetingMinutesEditorToolbarButton *m_find;
    MeetingMinutesEditorStyleTrigger *m_style;
    NolkPopover *m_styleMenu;
    MeetingMinutesEditorToolbarButton *m_outdent;
    MeetingMinutesEditorToolbarButton *m_indent;
    MeetingMinutesEditorToolbarButton *m_bullet;
    MeetingMinutesEditorToolbarButton *m_ordered;
    MeetingMinutesEditorStyleTrigger *m_tableTrigger;
    MeetingMinutesTableToolbarButton *m_table;
    QHBoxLayout *m_trailing;
};

// The style menu's trigger text for a line style (body for lists and none).
QString meetingMinutesParagraphStyleMenuLabel(std::optional<int> headingLevel);

} // namespace nolk
