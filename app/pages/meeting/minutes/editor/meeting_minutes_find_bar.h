#pragma once

#include "app/pages/meeting/minutes/editor/meeting_minutes_find_controller.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace nolk {

class MeetingMinutesMergedUndoRedo;
class NolkButton;
class NolkIconButton;
class NolkText;
class NolkTextField;

// The find and replace row: query with its counter, previous and next, the
// replacement, replace, replace all and close. A field passes its text on
// only while no input method composes in it.
class MeetingMinutesFindBar final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMinutesFindBar(MeetingMinutesFindController *controller, QWidget *parent = nullptr);

    NolkTextField *queryField() const { return m_query; }
    NolkTextField *replacementField() const { return m_replacement; }
    NolkText *counter() const { return m_counter; }
    NolkIconButton *previousButton() const { return m_previous; }
    NolkIconButton *nextButton() const { return m_next; }
    NolkButton *replaceButton() const { return m_replace; }
    NolkButton *replaceAllButton() const { return m_replaceAll; }
    NolkIconButton *closeButton() const { return m_close; }
    bool composing() const { return m_queryComposing || m_replacementComposing; }

    // One row of one height: the dialog around it keeps its own height (a
    // height for width would make it shrink to its content).
    bool hasHeightForWidth() const override { return false; }

    // The counter and the buttons' states, from the controller.
    void refresh();
    [[nodiscard]] QCoro::Task<> replaceOne();
    // Replace all, then its toast when something was replaced.
    [[nodiscard]] QCoro::Task<> replaceAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void passQuery();
    void passReplacement();

    QPointer<MeetingMinutesFindController> m_controller;
    NolkTextField *m_query;
    NolkText *m_counter;
    NolkIconButton *m_previous;
    NolkIconButton *m_next;
    NolkTextField *m_replacement;
    NolkButton *m_replace;
    NolkButton *m_replaceAll;
    NolkIconButton *m_close;
    bool m_queryComposing = false;
    bool m_replacementComposing = false;
};

// Find and replace over a dialog: owns the controller, takes Ctrl+F (and
// Escape while find is open) from anything in the dialog, shows the bar in
// its slot while find is open, and paints the matches over the dialog.
class MeetingMinutesFindScope final : public QObject {
    Q_OBJECT
public:
    // Current and other matches, red and amber at about 38 %.
    static constexpr QRgb kCurrentColor = 0x61FF0000;
    static constexpr QRgb kMatchColor = 0x61FFC400;

    MeetingMinutesFindScope(QWidget *host, QWidget *barSlot, QList<MinutesFindEditor> editors,
                            MeetingMinutesMergedUndoRedo *mergedUndo);
    ~MeetingMinutesFindScope() override;

    // The controller of the nearest scope around `widget`, if any.
    static MeetingMinutesFindController *of(const QWidget *widget);

    MeetingMinutesFindController *controller() const { return m_controller; }
    MeetingMinutesFindBar *bar() const { return m_bar; }
    QWidget *highlightLayer() const { return m_layer; }
    // Repaints the highlights where they now are, after this frame.
    void scheduleGeometryChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void watchScrolling(QWidget *root);

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_slot;
    MeetingMinutesFindController *m_controller;
    QWidget *m_layer;
    QPointer<MeetingMinutesFindBar> m_bar;
    bool m_geometryPending = false;
};

} // namespace nolk
