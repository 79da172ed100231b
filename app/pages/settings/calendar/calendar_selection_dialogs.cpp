/*
 * Shows the dialogs in which the user picks calendars to sync or disconnects, and holds the rules
 * for grouping, naming and describing the rows. The two selection dialogs turn their calendar list
 * into a SelectionDialogSetup of data and callbacks; one shared content widget draws it, keeps the
 * working selection and calls back. The callbacks pop the route with a typed result, which the
 * waiting coroutine returns. A dialog that ends without a result is mapped to a default or
 * dismissed one. The Google connected dialog builds its own small panel but returns its answer the
 * same way.
 */
#include "app/pages/settings/calendar/calendar_selection_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kBodyMaxHeight = 430;
constexpr int kGroupGap = 16;
constexpr int kSmallGap = 8;

enum class CanonicalName { chinaMainlandHolidays, birthdays };

QString normalizeCalendarName(const QString &name)
{
    // Trims, lowers the case and folds runs of blanks into one space: "  Holidays   in China "
    // becomes "holidays in china". The pattern is static so that it is compiled once.
    static const QRegularExpression blanks(u"\\s+"_s);
    return name.trimmed().toLower().replace(blanks, u" "_s);
}

std::optional<CanonicalName> canonicalNameFor(const SystemCalendarListItem &item)
{
    // The account type decides before the name does, so a calendar of this type counts as
    // birthdays whatever it is called. The type is compared with its case.
    if (item.accountType.trimmed() == u"Birthdays"_s)
        return CanonicalName::birthdays;
    // The names the calendar stores give these calendars in each language, compared after
    // normalising: data, not texts; the user sees the catalogue's name for each.
    static const QSet<QString> holidays {u"中国大陆节假日"_s,
                                         u"中国大陆节假"_s,
                                         u"中国节假日"_s,
                                         u"中国公众假期"_s,
                                         u"中國大陸節假日"_s,
                                         u"中國大陸節假"_s,
                                         u"holidays in china"_s,
                                         u"china public holidays"_s,
                                         u"china mainland holidays"_s,
                                         u"mainland china holidays"_s,
                                         u"chinese holidays"_s,
                                         u"chinese public holidays"_s,
                                         u"中国の祝日"_s,
                                         u"중국 공휴일"_s};
    // Matched as whole names: "birthdays" is found, "team birthdays" is not.
    static const QSet<QString> birthdays {u"生日"_s, u"birthdays"_s, u"誕生日"_s, u"생일"_s};
    const QString normalized = normalizeCalendarName(item.name);
    if (holidays.contains(normalized))
        return CanonicalName::chinaMainlandHolidays;
    if (birthdays.contains(normalized))
        return CanonicalName::birthdays;
    return std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    // Missing, empty and blank text all become nullopt, so callers test one case; " home " becomes
    // "home".
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// One row of a selection dialog.
struct SelectionOption {
    // Must be unique within a dialog, as the selection sets and the row lookup are keyed by it.
    QString id;
    QString title;
    std::optional<QString> description;
    bool selected = false;
};

struct SelectionSection {
    std::optional<SystemCalendarSelectionGroup> group; // none: one ungrouped outline card
    QList<SelectionOption> options;
};

// What sets one selection dialog apart from another, so that one content widget serves both.
// canSave and saveLabel are asked again after each toggle. onSaved and onDisconnect must pop the
// route, since the content widget doesn't do so after calling them.
struct SelectionDialogSetup {
    QString key;
    QString title;
    QString scrollKey;
    QString disconnectKey;
    // Adds the disconnect button; the save rules passed in also demand a change then.
    bool manage = false;
    QList<SelectionSection> sections;
    std::function<bool(const QSet<QString> &initial, const QSet<QString> &current)> canSave;
    std::function<QString(const S &s, int count)> saveLabel;
    // Pops the dialog: with the selected ids in list order on Save.
    std::function<void(NolkDialogRoute &route, const QStringList &selectedIds)> onSaved;
    std::function<void(NolkDialogRoute &route)> onDisconnect;
};

// The working selection of a dialog: the rows flip in place so that the
// keyboard stays where it is; only the Save button follows.
class CalendarSelectionDialogContent final : public QWidget {
public:
    CalendarSelectionDialogContent(NolkDialogRoute &route, SelectionDialogSetup setup)
        : m_route(&route)
        , m_setup(std::move(setup))
    {
        setObjectName(m_setup.key);
        for (const SelectionSection &section : m_setup.sections) {
            for (const SelectionOption &option : section.options) {
                // Selected or not, each id is noted in the order shown, across the sections: the
                // sets have no order and save() needs one.
                m_order.append(option.id);
                if (option.selected)
                    m_initial.insert(option.id);
            }
        }
        m_current = m_initial;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        const S s = S::of(&route);
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(m_setup.title);
        params.message = s.calendarSelectionHelper();
        params.closeLabel = s.calendarClose();
        params.onClose = [this] { m_route->dismiss(); };
        params.body = buildBody(s);
        params.footer = buildFooter(s);
        params.width = NolkDesktopDialogWidth::standard;
        params.fitContent = true;
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        panel->setAccessibleName(m_setup.title);
        layout->addWidget(panel);
        // Has to come after buildFooter(), which creates m_save: this gives the button its first
        // label and action.
        sync();
    }

private:
    QWidget *buildBody(const S &s)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // True for no sections at all as well as for sections without options. The external dialog
        // passes one section even for an empty list; the system dialog passes none, as empty
        // groups are dropped.
        const bool empty = std::all_of(m_setup.sections.cbegin(), m_setup.sections.cend(),
                                       [](const SelectionSection &section) { return section.options.isEmpty(); });
        if (empty) {
            auto *none = new NolkText(s.calendarSearchEmpty(), NolkTextVariant::body, NolkTextTone::secondary,
                                      NolkTextWeight::regular);
            none->setObjectName(u"calendar-selection-empty"_s);
            auto *card = new NolkSurface(NolkSurfaceVariant::outline, none);
            card->setPadding(QMargins(16, 16, 16, 16));
            column->addWidget(card);
        }
        // Skipped when empty, since the card above already fills the body; an empty section would
        // add a bare card.
        for (qsizetype i = 0; !empty && i < m_setup.sections.size(); ++i) {
            const SelectionSection &section = m_setup.sections.at(i);
            if (section.group) {
                // The gap parts one group from the one before, so the first gets none.
                if (i > 0)
                    column->addSpacing(kGroupGap);
                column->addWidget(buildGroupHeader(*section.group));
                column->addSpacing(kSmallGap);
            }
            auto *rows = new QWidget;
            auto *rowsLayout = new QVBoxLayout(rows);
            rowsLayout->setContentsMargins(0, 0, 0, 0);
            rowsLayout->setSpacing(0);
            for (qsizetype j = 0; j < section.options.size(); ++j) {
                const SelectionOption &option = section.options.at(j);
                const QString id = option.id;
                auto *row = new SettingsCheckableRow(SettingsCheckableRowParams {
                    .title = option.title,
                    .subtitle = option.description,
                    .selected = option.selected,
                    .onTap = [this, id] { toggle(id); },
                    .showDivider = j + 1 < section.options.size(),
                    .appearance = SettingsCheckableSelectionAppearance::circle,
                });
                row->setObjectName(u"calendar-option-"_s + id);
                // The row takes its selection and its checked state separately; toggle() sets
                // both, so both are set here too.
                row->setCheckedState(option.selected);
                m_rows.insert(id, row);
                rowsLayout->addWidget(row);
            }
            column->addWidget(
                new NolkSurface(section.group ? NolkSurfaceVariant::card : NolkSurfaceVariant::outline, rows));
        }
        auto *scroll = new QScrollArea;
        if (!m_setup.scrollKey.isEmpty())
            scroll->setObjectName(m_setup.scrollKey);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        scroll->setWidget(content);
        // A short list is shown whole and a long one scrolls: content 200 high gives a minimum of
        // 200, content 900 high gives 430, equal to the maximum.
        scroll->setMaximumHeight(kBodyMaxHeight);
        scroll->setMinimumHeight(std::min(kBodyMaxHeight, content->sizeHint().height()));
        return scroll;
    }

    static QWidget *buildGroupHeader(const SystemCalendarSelectionGroup &group)
    {
        auto *header = new QWidget;
        header->setObjectName(u"calendar-group-header-"_s + systemCalendarSelectionGroupKey(group.id));
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kSmallGap);
        row->addWidget(
            new NolkText(group.label, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::semibold));
        // The description takes the rest of the row and is cut with an ellipsis. Without one a
        // stretch takes that room, so the label stays at the start in both cases.
        if (const std::optional<QString> description = nonEmptyTrimmed(group.description)) {
            auto *text
                = new NolkText(*description, NolkTextVariant::label, NolkTextTone::tertiary, NolkTextWeight::regular);
            text->setEllipsis(true);
            row->addWidget(text, 1);
        } else {
            row->addStretch(1);
        }
        return header;
    }

    QWidget *buildFooter(const S &s)
    {
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kSmallGap);
        if (m_setup.manage) {
            auto *disconnect = new NolkButton(s.calendarCancelConnect());
            disconnect->setObjectName(m_setup.disconnectKey);
            disconnect->setFocusPolicy(Qt::StrongFocus);
            disconnect->setVariant(NolkButtonVariant::danger);
            disconnect->setOnPressed([this] { m_setup.onDisconnect(*m_route); });
            row->addWidget(disconnect);
        }
        // The stretch keeps Disconnect at the start edge, away from Cancel and Save. It is added
        // even without that button, so the other two stay at the end.
        row->addStretch(1);
        auto *cancel = new NolkButton(s.calendarCancel());
        cancel->setObjectName(u"calendar-selection-cancel"_s);
        cancel->setFocusPolicy(Qt::StrongFocus);
        cancel->setVariant(NolkButtonVariant::secondary);
        cancel->setOnPressed([this] { m_route->dismiss(); });
        row->addWidget(cancel);
        // Made without label or action, which sync() supplies once the rest of the dialog is
        // built.
        m_save = new NolkButton(QString());
        m_save->setObjectName(u"calendar-selection-save"_s);
        m_save->setFocusPolicy(Qt::StrongFocus);
        m_save->setVariant(NolkButtonVariant::primary);
        row->addWidget(m_save);
        return footer;
    }

    bool canSave() const { return m_setup.canSave(m_initial, m_current); }

    void toggle(const QString &id)
    {
        // The new state comes from the set and not from the row, so m_current stays the one record
        // of the choice and the row follows it.
        const bool selected = !m_current.contains(id);
        if (selected)
            m_current.insert(id);
        else
            m_current.remove(id);
        if (SettingsCheckableRow *row = m_rows.value(id)) {
            row->setSelected(selected);
            row->setCheckedState(selected);
        }
        sync();
    }

    void sync()
    {
        // The count is that of the present selection, not of the changes: two preselected rows
        // plus one ticked shows 3.
        m_save->setLabel(m_setup.saveLabel(S::of(this), int(m_current.size())));
        // A button without an action shows as disabled.
        m_save->setOnPressed(canSave() ? std::function<void()>([this] { save(); }) : std::function<void()>());
    }

    void save()
    {
        // Asks the rule once more at the press, so a selection the rule refuses is not passed to
        // onSaved.
        if (!canSave())
            return;
        QStringList ids;
        // Walks the list order and not the set: with rows a, b, c and c ticked before a, the
        // result is a, c.
        for (const QString &id : std::as_const(m_order)) {
            if (m_current.contains(id))
                ids.append(id);
        }
        m_setup.onSaved(*m_route, ids);
    }

    // Not owned; a QPointer, so it turns null if the route is destroyed first.
    QPointer<NolkDialogRoute> m_route;
    SelectionDialogSetup m_setup;
    QStringList m_order;
    // Fixed once the constructor ends: canSave compares it with m_current to tell whether anything
    // changed.
    QSet<QString> m_initial;
    QSet<QString> m_current;
    QHash<QString, SettingsCheckableRow *> m_rows;
    NolkButton *m_save = nullptr;
};

NolkDialogOptions standardDialog()
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    return options;
}

} // namespace

QString systemCalendarSelectionGroupKey(SystemCalendarSelectionGroupId id)
{
    // The keys become part of object names, so changing one changes the name under which a group
    // header is found. workAccount maps to the shorter "work".
    switch (id) {
    case SystemCalendarSelectionGroupId::mine: return u"mine"_s;
    case SystemCalendarSelectionGroupId::subscriptions: return u"subscriptions"_s;
    case SystemCalendarSelectionGroupId::workAccount: return u"work"_s;
    case SystemCalendarSelectionGroupId::other: return u"other"_s;
    }
    return u"other"_s;
}

QList<SystemCalendarSelectionGroup>
SystemCalendarSelectionGrouping::buildGroups(const QList<SystemCalendarListItem> &calendars, const S &s)
{
    using Id = SystemCalendarSelectionGroupId;
    // The entries must stand in the order of the enum's values, because the loop below finds a
    // group by int(id). Groups that stay empty are needed up to the removal for the same reason.
    QList<SystemCalendarSelectionGroup> groups {
        {Id::mine, s.calendarSystemCalendarMineGroup(), std::nullopt, {}},
        {Id::subscriptions,
         s.calendarSystemCalendarSubscriptionsGroup(),
         s.calendarSystemCalendarSubscriptionsGroupDesc(),
         {}},
        {Id::workAccount, s.calendarSystemCalendarWorkAccountGroup(), std::nullopt, {}},
        {Id::other, s.calendarSystemCalendarOtherGroup(), std::nullopt, {}},
    };
    for (const SystemCalendarListItem &item : calendars) {
        // Exact, case-sensitive match after trimming; an empty or unlisted type lands in mine: "
        // Exchange " goes to workAccount, "CalDAV" to mine.
        const QString type = item.accountType.trimmed();
        const Id id = type == u"Subscribed"_s ? Id::subscriptions
            : type == u"Birthdays"_s          ? Id::other
            : type == u"Exchange"_s           ? Id::workAccount
                                              : Id::mine;
        groups[int(id)].calendars.append(item);
    }
    // Only after the loop: removing earlier would shift the indices it uses. No calendars gives an
    // empty list.
    groups.removeIf([](const SystemCalendarSelectionGroup &group) { return group.calendars.isEmpty(); });
    return groups;
}

std::optional<QString> SystemCalendarSelectionGrouping::mineRowDescription(const SystemCalendarListItem &item)
{
    // The account name wins. Without one the type is shown, unless it is empty, Local or Other,
    // which give the row no description: no name and type "CalDAV" shows "CalDAV".
    if (const std::optional<QString> account = nonEmptyTrimmed(item.accountName))
        return account;
    const QString type = item.accountType.trimmed();
    if (type.isEmpty() || type == u"Local"_s || type == u"Other"_s)
        return std::nullopt;
    return type;
}

QString localizeSystemCalendarDisplayName(const S &s, const SystemCalendarListItem &item)
{
    const QString title = item.name.trimmed();
    // A blank name is returned as empty before the canonical names are tried.
    if (title.isEmpty())
        return title;
    const std::optional<CanonicalName> canonical = canonicalNameFor(item);
    // An optional holding nothing equals neither value, so an unmatched calendar falls through to
    // its own trimmed name.
    if (canonical == CanonicalName::chinaMainlandHolidays)
        return s.calendarSystemCalendarNameChinaMainlandHolidays();
    if (canonical == CanonicalName::birthdays)
        return s.calendarSystemCalendarNameBirthdays();
    return title;
}

bool externalCalendarSelectionCanSave(CalendarSyncProvider provider, bool manage, const QSet<QString> &initial,
                                      const QSet<QString> &current)
{
    // Outlook needs at least one calendar, whether or not manage is set; other providers may save
    // none.
    if (provider == CalendarSyncProvider::outlook && current.isEmpty())
        return false;
    // With manage set, a save needs a difference. Sets compare by content, so ticking a row and
    // clearing it again leaves them equal and the button disabled. For Google, going from one
    // calendar to none is a difference and may be saved.
    return !manage || initial != current;
}

bool systemCalendarSelectionCanSave(bool manage, const QSet<QString> &initial, const QSet<QString> &current)
{
    // Here an empty selection is refused in both modes; with manage set, the disconnect button is
    // the way to give the connection up.
    if (current.isEmpty())
        return false;
    return !manage || initial != current;
}

std::optional<QString> externalCalendarDescription(CalendarSyncProvider provider, const ExternalCalendarInfo &info)
{
    // Outlook rows show the owner's address or nothing; type and role are left aside.
    if (provider == CalendarSyncProvider::outlook)
        return nonEmptyTrimmed(info.ownerEmail);
    // A type of "primary" is passed over for the role: type "primary" with role "owner" shows
    // "owner", while type "shared" shows "shared".
    if (const std::optional<QString> type = nonEmptyTrimmed(info.calendarType); type && *type != u"primary"_s)
        return type;
    return nonEmptyTrimmed(info.role);
}

QCoro::Task<ExternalCalendarSelectionResult> showExternalCalendarSelectionDialog(QWidget *context,
                                                                                 QList<ExternalCalendarInfo> calendars,
                                                                                 CalendarSyncProvider provider,
                                                                                 bool manage)
{
    // The builder copies what it needs, and the list is a by-value parameter of the coroutine, so
    // neither depends on the caller's objects while the dialog is open; a reference could dangle
    // across the suspension.
    const NolkDialogBuilder build = [calendars, provider, manage](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        const QString wire = calendarSyncProviderWireName(provider);
        SelectionDialogSetup setup;
        setup.key = u"calendar-selection-"_s + wire;
        setup.title = provider == CalendarSyncProvider::google ? s.calendarSelectGoogleCalendarsTitle()
            : provider == CalendarSyncProvider::outlook        ? s.calendarSelectOutlookCalendarsTitle()
                                                               : s.calendarSelectCalendarsTitle();
        setup.disconnectKey = u"calendar-selection-disconnect-"_s + wire;
        setup.manage = manage;
        SelectionSection section;
        for (const ExternalCalendarInfo &info : calendars)
            section.options.append(
                {info.calendarId, info.calendarName, externalCalendarDescription(provider, info), info.selected});
        setup.sections = {section};
        setup.canSave = [provider, manage](const QSet<QString> &initial, const QSet<QString> &current) {
            return externalCalendarSelectionCanSave(provider, manage, initial, current);
        };
        setup.saveLabel = [](const S &texts, int count) { return texts.calendarSaveWithCount(count); };
        // The popped type must be the one given to showNolkDialog below, which hands the result
        // back as that type.
        setup.onSaved = [](NolkDialogRoute &shown, const QStringList &ids) {
            shown.popWith(ExternalCalendarSelectionResult {ExternalCalendarSelectionAction::saved, ids});
        };
        setup.onDisconnect = [](NolkDialogRoute &shown) {
            shown.popWith(ExternalCalendarSelectionResult {ExternalCalendarSelectionAction::disconnect, {}});
        };
        return new CalendarSelectionDialogContent(route, std::move(setup));
    };
    QCoro::Task<std::optional<ExternalCalendarSelectionResult>> shown
        = showNolkDialog<ExternalCalendarSelectionResult>(context, build, standardDialog());
    const std::optional<ExternalCalendarSelectionResult> result = co_await std::move(shown);
    // A dialog closed without a value gives nullopt, which becomes a default-constructed result,
    // so callers needn't handle a missing one.
    co_return result.value_or(ExternalCalendarSelectionResult {});
}

QCoro::Task<std::optional<QStringList>> showOutlookCalendarSelectionDialog(QWidget *context,
                                                                           QList<ExternalCalendarInfo> calendars)
{
    // With manage false there is no disconnect button, and the Outlook rule refuses an empty
    // selection: a returned list therefore holds at least one id.
    QCoro::Task<ExternalCalendarSelectionResult> shown
        = showExternalCalendarSelectionDialog(context, std::move(calendars), CalendarSyncProvider::outlook, false);
    const ExternalCalendarSelectionResult result = co_await std::move(shown);
    if (result.action != ExternalCalendarSelectionAction::saved)
        co_return std::nullopt;
    co_return result.calendarIds;
}

QCoro::Task<SystemCalendarSelectionResult>
showSystemCalendarSelectionDialog(QWidget *context, QList<SystemCalendarListItem> calendars, bool manage)
{
    const NolkDialogBuilder build = [calendars, manage](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        SelectionDialogSetup setup;
        setup.key = u"calendar-selection-system"_s;
        setup.title = s.calendarSelectSystemCalendarsTitle();
        setup.scrollKey = u"calendar-selection-scroll-system"_s;
        setup.disconnectKey = u"calendar-selection-disconnect-system"_s;
        setup.manage = manage;
        // Empty groups are already gone, so no header appears without rows.
        for (const SystemCalendarSelectionGroup &group : SystemCalendarSelectionGrouping::buildGroups(calendars, s)) {
            SelectionSection section {group, {}};
            for (const SystemCalendarListItem &item : group.calendars) {
                std::optional<QString> description;
                // Only rows in mine are described from their own data; the other groups use one
                // fixed text each.
                switch (group.id) {
                case SystemCalendarSelectionGroupId::mine:
                    description = SystemCalendarSelectionGrouping::mineRowDescription(item);
                    break;
                case SystemCalendarSelectionGroupId::subscriptions:
                    description = s.calendarSystemCalendarSubscriptionRowDesc();
                    break;
                case SystemCalendarSelectionGroupId::workAccount:
                    description = s.calendarSystemCalendarWorkAccountRowDesc();
                    break;
                case SystemCalendarSelectionGroupId::other:
                    description = s.calendarSystemCalendarSystemSourceRowDesc();
                    break;
                }
                // The localised name is for show alone; the id is what the selection and the
                // result go by.
                section.options.append(
                    {item.id, localizeSystemCalendarDisplayName(s, item), description, item.selected});
            }
            setup.sections.append(section);
        }
        setup.canSave = [manage](const QSet<QString> &initial, const QSet<QString> &current) {
            return systemCalendarSelectionCanSave(manage, initial, current);
        };
        setup.saveLabel = [](const S &texts, int count) { return texts.calendarSyncSelectedWithCount(count); };
        // The result is the whole list in the order it was passed in, not in group order, each
        // item copied with whether its id was picked: of a, b, c with b picked, three items come
        // back, copied with false, true, false.
        setup.onSaved = [calendars](NolkDialogRoute &shown, const QStringList &ids) {
            QList<SystemCalendarListItem> working;
            for (const SystemCalendarListItem &item : calendars)
                working.append(item.copyWith(ids.contains(item.id)));
            shown.popWith(SystemCalendarSelectionResult {SystemCalendarSelectionAction::saved, working});
        };
        setup.onDisconnect = [](NolkDialogRoute &shown) {
            shown.popWith(SystemCalendarSelectionResult {SystemCalendarSelectionAction::disconnect, {}});
        };
        return new CalendarSelectionDialogContent(route, std::move(setup));
    };
    QCoro::Task<std::optional<SystemCalendarSelectionResult>> shown
        = showNolkDialog<SystemCalendarSelectionResult>(context, build, standardDialog());
    const std::optional<SystemCalendarSelectionResult> result = co_await std::move(shown);
    co_return result.value_or(SystemCalendarSelectionResult {});
}

QCoro::Task<GoogleCalendarConnectedAction> showGoogleCalendarConnectedDialog(QWidget *context,
                                                                             std::optional<QString> googleEmail)
{
    const NolkDialogBuilder build = [googleEmail](NolkDialogRoute &route) -> QWidget * {
        // The three handlers share pop and its guarded route, so a press after the route is
        // destroyed does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        const auto pop = [guard](GoogleCalendarConnectedAction action) {
            if (guard)
                guard->popWith(action);
        };
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        auto *disconnect = new NolkButton(s.calendarCancelConnect());
        disconnect->setObjectName(u"calendar-google-disconnect"_s);
        disconnect->setFocusPolicy(Qt::StrongFocus);
        disconnect->setVariant(NolkButtonVariant::danger);
        disconnect->setOnPressed([pop] { pop(GoogleCalendarConnectedAction::disconnect); });
        row->addWidget(disconnect);
        row->addStretch(1);
        auto *sync = new NolkButton(s.calendarGoogleSyncNow());
        sync->setFocusPolicy(Qt::StrongFocus);
        sync->setObjectName(u"calendar-google-sync-now"_s);
        sync->setOnPressed([pop] { pop(GoogleCalendarConnectedAction::syncNow); });
        row->addWidget(sync);
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(s.calendarGoogleCalendar());
        // Shows the account's address if there is one; a missing or blank address gives way to the
        // plain authorised text.
        params.message = nonEmptyTrimmed(googleEmail).value_or(s.calendarGoogleAuthorized());
        params.closeLabel = s.calendarClose();
        // Closing pops dismissed explicitly. A dialog that ends without a value gives nullopt,
        // which the last line maps to dismissed too, so the caller has one case to handle.
        params.onClose = [pop] { pop(GoogleCalendarConnectedAction::dismissed); };
        params.footer = footer;
        params.width = NolkDesktopDialogWidth::compact;
        params.fitContent = true;
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        panel->setObjectName(u"calendar-google-connected-dialog"_s);
        panel->setAccessibleName(s.calendarGoogleCalendar());
        return panel;
    };
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    QCoro::Task<std::optional<GoogleCalendarConnectedAction>> shown
        = showNolkDialog<GoogleCalendarConnectedAction>(context, build, options);
    const std::optional<GoogleCalendarConnectedAction> result = co_await std::move(shown);
    co_return result.value_or(GoogleCalendarConnectedAction::dismissed);
}

} // namespace nolk
