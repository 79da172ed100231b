/*
 * Declares the header widget, whose input is one Params value holding the data to show, the flags
 * that enable actions and the callbacks to run. The widget changes no meeting itself: it reports
 * choices through those callbacks, and the owner answers with a new Params.
 */
#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkSelectableText;
class NolkIconButton;
class NolkMainNavigationPopupPanel;
class NolkPopover;
class NolkPopoverController;
class NolkPressable;
class SelectionArea;

// The meeting's title and time over the tabs, the terms button with its
// mark and the more button whose menu holds every meeting-level action.
// It keeps no state but the menu's; setParams() brings a new detail.
class MeetingDetailHeader final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        MeetingDetail detail;
        // While true, the more button has no press handler and the share row is disabled.
        bool shareBusy = false;
        std::function<void()> onShare;
        // The flag alone is not enough: the row also needs onEditMinutes to be enabled, as
        // canChangeTemplate needs onChangeTemplate.
        bool canEditMinutes = false;
        bool canChangeTemplate = false;
        std::optional<QString> editMinutesDisabledReason;
        std::optional<QString> changeTemplateDisabledReason;
        std::function<void()> onEditMinutes;
        std::function<void()> onChangeTemplate;
        std::function<void()> onOpenTranscriptionSettings;
        std::function<void()> onDelete;
        std::function<void()> onCopy;
        std::function<void()> onExport;
        std::function<void()> onRename;
        // Takes precedence over termsUnseen.
        bool termsExtracting = false;
        bool termsUnseen = false;
        std::function<void()> onOpenTerms;
    };

    explicit MeetingDetailHeader(Params params, QWidget *parent = nullptr);
    ~MeetingDetailHeader() override;

    void setParams(Params params);
    const Params &params() const { return m_params; }
    QString titleText() const;
    QString metaText() const;
    NolkIconButton *moreButton() const { return m_more; }
    NolkIconButton *termsButton() const { return m_terms; }
    NolkPopover *moreMenu() const { return m_popover; }
    bool menuOpen() const;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    QWidget *buildMenu(std::function<void()> close);
    void focusMenuRow(int step);
    void onMenuChanged();

    Params m_params;
    SelectionArea *m_selection;
    NolkSelectableText *m_title;
    NolkSelectableText *m_meta;
    NolkIconButton *m_terms;
    // A child of m_terms that apply() deletes and rebuilds; null when there is nothing to mark.
    QWidget *m_termsMark = nullptr;
    NolkIconButton *m_more;
    NolkPopover *m_popover;
    NolkPopoverController *m_controller;
    QPointer<QWidget> m_panel;
    // The enabled rows in screen order, not owned; filled by buildMenu() and emptied on closing.
    QList<NolkPressable *> m_menuRows;
    // Valid for one opening; reset when the menu closes.
    bool m_openedFromKeyboard = false;
};

} // namespace nolk
