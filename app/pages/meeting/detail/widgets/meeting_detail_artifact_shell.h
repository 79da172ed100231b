#pragma once

#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkTheme;

// Places its child at the top centre, as wide as the space up to 760, and
// with `inset` pads it by the section space on both sides: no block of the
// detail page grows wider.
class MeetingDetailWidthLimit final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    MeetingDetailWidthLimit(QWidget *child, bool inset, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int insetWidth() const;
    QRect childRect(int width) const;
    void place();

    QPointer<QWidget> m_child;
    bool m_inset;
};

// A vertical list of width-limited entries, each copied as its own lines.
class MeetingArtifactList final : public QWidget {
    Q_OBJECT
public:
    // `label` names the scrolled region, a keyboard stop for scrolling.
    MeetingArtifactList(const QString &key, const QString &label, const QList<QWidget *> &entries,
                        QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
};

// A semibold title over its body.
class MeetingArtifactSection final : public QWidget {
    Q_OBJECT
public:
    MeetingArtifactSection(const QString &title, QWidget *body, QWidget *parent = nullptr);

    NolkSelectableText *title() const { return m_title; }

protected:
    bool event(QEvent *event) override;

private:
    QVBoxLayout *m_layout;
    NolkSelectableText *m_title;
};

// A raised card on the surface colour around its child.
QWidget *meetingArtifactCard(QWidget *child, const QString &key, std::optional<int> padding = std::nullopt,
                             QWidget *parent = nullptr);

// The pencil button inside a card; its label is its tip and accessible name.
QWidget *meetingArtifactEditIconButton(const QString &label, std::function<void()> onPressed, const QString &key,
                                       QWidget *parent = nullptr);

// An extra-small ghost button inside a card, optionally with icons at its edges.
NolkButton *meetingArtifactGhostButton(const QString &label, std::function<void()> onPressed, const QString &key,
                                       const QString &leadingIcon = {}, const QString &trailingIcon = {},
                                       QWidget *parent = nullptr);

// The whole tab while its content is produced (or, retrying, produced anew).
class MeetingArtifactProcessing final : public QWidget {
    Q_OBJECT
public:
    MeetingArtifactProcessing(bool retrying, const QString &key, QWidget *parent = nullptr);
};

// The whole tab when producing it failed, with its retry; without an action
// the button is disabled.
class MeetingArtifactFailure final : public QWidget {
    Q_OBJECT
public:
    MeetingArtifactFailure(std::function<void()> onAction, const QString &actionLabel, const QString &key,
                           QWidget *parent = nullptr);

    NolkButton *actionButton() const { return m_action; }

private:
    NolkButton *m_action;
};

} // namespace nolk
