/*
 * Runs the memory settings as one widget whose body is swapped between subpages: home, list,
 * detail, export and import. m_subpage names the one shown; _goHome, _openImport and _openManage
 * set it, then call rebuild() for the body and syncHeader() for the header, which the host draws.
 * Bodies hold no state of their own worth keeping: they are built anew from the panel's fields and
 * the providers. Work that has to wait runs in static coroutines that take a QPointer to the panel
 * and test it before use, since the panel may be deleted during a wait.
 */
#include "app/pages/settings/memory/user_memory_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/memory_know_you_dialog.h"
#include "app/pages/settings/memory/memory_import_panel.h"
#include "app/pages/settings/memory/user_memory_panel_internal.h"
#include "app/pages/settings/panels/settings_panel_body.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/services/settings/user_memory_item.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A kind's save is not awaited: the holder puts the mark back when it fails.
QCoro::Task<> userMemoryToggleKind(QCoro::Task<bool> saving)
{
    // The bool is dropped, so a kind that fails to save shows no tip from here, unlike the master
    // switch below.
    co_await std::move(saving);
}

// The rolled-back state rebuilds the home, so the tile that would show the
// failure may be gone by then: the panel shows it instead.
QCoro::Task<bool> userMemorySaveMaster(QPointer<UserMemoryPanel> panel,
                                       std::shared_ptr<QPointer<SettingsSwitchTile>> tile, QCoro::Task<bool> saving)
{
    // The arguments are taken by value and so live in the coroutine's frame, which makes them
    // usable after this wait.
    const bool saved = co_await std::move(saving);
    // The tip needs all three: the save failed, the panel still lives and the tile is gone. While
    // the tile lives, it learns of the failure from the returned value, and a tip here would
    // report it twice.
    if (!saved && panel && !*tile)
        showSettingsTip(panel, S::of(panel).commonSaveFailed());
    co_return saved;
}

// The master switch's card: the switch and, while memory is on, the kinds.
QWidget *userMemorySwitchCard(UserMemoryPanel *panel, const MemorySettings &settings,
                              std::function<QCoro::Task<bool>(QString, bool)> update)
{
    const S s = S::of(panel);
    const QPointer<UserMemoryPanel> self(panel);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    SettingsSwitchTileParams master;
    master.title = s.settingsMemoryFeature();
    master.subtitle = s.settingsMemoryFeatureSubtitle();
    master.value = settings.useMemory;
    master.showDivider = settings.useMemory;
    // onChanged has to be set before the tile exists, so it holds this shared pointer, which is
    // filled once the tile is made. The QPointer inside turns null when a rebuild deletes the
    // tile, and that is what userMemorySaveMaster tests.
    auto shown = std::make_shared<QPointer<SettingsSwitchTile>>();
    master.onChanged = [self, shown, update](bool value) {
        return userMemorySaveMaster(self, shown, update(u"useMemory"_s, value));
    };
    master.titleAccessory = [self](QWidget *parent) -> QWidget * {
        auto *info = new NolkIconButton(u"assets/icons/nolk/warning.svg"_s,
                                        S::of(parent).settingsMemoryFeatureInfoA11y(), parent);
        info->setObjectName(kMemoryInfoButtonKey.toString());
        info->setSize(NolkControlSize::xs);
        info->setToolTip(S::of(parent).settingsMemoryFeatureInfoA11y());
        info->setOnPressed([self] { spawn(kUserMemoryTag, u"memory info"_s, UserMemoryPanel::_showMemoryInfo(self)); });
        return info;
    };
    auto *tile = new SettingsSwitchTile(std::move(master));
    *shown = tile;
    tile->setObjectName(kMemoryFeatureSwitchKey.toString());
    layout->addWidget(tile);
    if (settings.useMemory) {
        auto *kinds = new QWidget;
        auto *kindsLayout = new QVBoxLayout(kinds);
        kindsLayout->setContentsMargins(0, 0, 0, 0);
        kindsLayout->setSpacing(0);
        // The order here is the order of the rows. Each key is used four ways: for the label in
        // sceneLabel, to read the value, to save it, and as the end of the row's object name. A
        // new kind therefore needs a label in sceneLabel too.
        const QStringList keys {u"chatMemory"_s, u"knowledgeMemory"_s, u"meetingMemory"_s, u"scheduleMemory"_s};
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString key = keys.at(i);
            SettingsCheckableRowParams row;
            row.title = UserMemoryPanel::sceneLabel(panel, key);
            row.selected = settings.valueFor(key);
            // True for all but the last: with four keys, rows 0 to 2 get a divider and row 3 does
            // not.
            row.showDivider = i + 1 < keys.size();
            row.appearance = SettingsCheckableSelectionAppearance::circle;
            // Fixed when the row is built: a row built as selected sends false on a tap. The
            // opposite value is only sent after the home has been rebuilt from the changed
            // settings.
            const bool next = !row.selected;
            row.onTap = [update, key, next] {
                spawn(kUserMemoryTag, u"memory kind"_s, userMemoryToggleKind(update(key, next)));
            };
            auto *checkable = new SettingsCheckableRow(std::move(row));
            checkable->setObjectName(kMemorySceneRowKey + key);
            kindsLayout->addWidget(checkable);
        }
        auto *subtle = new NolkSurface(NolkSurfaceVariant::subtle, kinds);
        subtle->setClip(true);
        // The margins sit on this outer widget, so the gap lies around the subtle surface and not
        // inside it.
        auto *inset = new QWidget;
        auto *insetLayout = new QVBoxLayout(inset);
        const int gap = int(nolkSpace(panel).insetCard());
        insetLayout->setContentsMargins(gap, gap, gap, gap);
        insetLayout->addWidget(subtle);
        layout->addWidget(inset);
    }
    auto *card = new NolkSurface(NolkSurfaceVariant::card, column);
    card->setClip(true);
    return card;
}

} // namespace

UserMemoryPanel::UserMemoryPanel(SettingsPanelHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"user-memory-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The host must bring a container: it is used here at once, and again by the bodies and
    // coroutines later.
    ProviderContainer &container = *m_host.container;
    // Only the home reads these settings. A change while another subpage shows needs no work,
    // because _goHome rebuilds from the current value. The listeners capture the bare panel, so
    // their subscriptions are kept as its members and are destroyed with it.
    m_subscriptions.push_back(container.listen(memorySettingsProvider, [this](const auto &, const auto &) {
        if (m_subpage == Subpage::home)
            rebuild();
    }));
    // The list reads this context to decide whether its guidance card shows; the home does not use
    // it.
    m_subscriptions.push_back(container.listen(profileOnboardingContextProvider, [this](const auto &, const auto &) {
        if (m_subpage == Subpage::manage)
            rebuild();
    }));
    rebuild();
    // After the first frame, so that the home shows before the answer.
    const QPointer<UserMemoryPanel> self(this);
    // With the panel as its context, the timer does not fire once the panel is deleted. The
    // QPointer covers the later wait inside the coroutine.
    QTimer::singleShot(0, this, [self] { spawn(kUserMemoryTag, u"has data"_s, _refreshHasMemories(self)); });
}

UserMemoryPanel::~UserMemoryPanel() = default;

void UserMemoryPanel::tip(const QString &text)
{
    showSettingsTip(this, text);
}

QString UserMemoryPanel::sceneLabel(const QWidget *context, const QString &key)
{
    const S s = S::of(context);
    if (key == u"chatMemory"_s)
        return s.settingsMemorySceneChat();
    if (key == u"knowledgeMemory"_s)
        return s.settingsMemorySceneKnowledge();
    if (key == u"meetingMemory"_s)
        return s.settingsMemorySceneMeeting();
    if (key == u"scheduleMemory"_s)
        return s.settingsMemorySceneSchedule();
    // An unknown key is shown as it is, so the row still has a title.
    return key;
}

QString UserMemoryPanel::dimensionLabel(const QWidget *context, const QString &dimension)
{
    const S s = S::of(context);
    // The empty dimension is the choice "all", the first entry of the filter menu, and not an
    // unknown value.
    if (dimension.isEmpty())
        return s.settingsMemoryFilterAll();
    if (dimension == u"background"_s)
        return s.settingsMemoryDimBackground();
    if (dimension == u"social"_s)
        return s.settingsMemoryDimSocial();
    if (dimension == u"goal"_s)
        return s.settingsMemoryDimGoal();
    if (dimension == u"habit"_s)
        return s.settingsMemoryDimHabit();
    if (dimension == u"dislike"_s)
        return s.settingsMemoryDimDislike();
    return dimension;
}

QString UserMemoryPanel::formatSource(const QWidget *context, const QString &source)
{
    const QString trimmed = source.trimmed();
    // A source that already carries a label is only trimmed; any other is put into the translated
    // phrase. Without the test, a labelled source would get a second label.
    return UserMemoryItem::sourceIsLabelled(trimmed) ? trimmed : S::of(context).settingsMemorySource(trimmed);
}

// A new body for the subpage; the keyboard stays on the control of the same name.
void UserMemoryPanel::rebuild()
{
    // After the export, the keyboard is on the way home.
    const QString fallback = m_subpage == Subpage::exportDone ? kMemoryExportDoneButtonKey.toString() : QString();
    replaceSettingsBody(
        m_layout, m_body,
        [this]() -> QWidget * {
            // Cleared for every subpage, before the new body is built, so that no body starts with
            // a pointer left from the one before.
            m_exportButton = nullptr;
            switch (m_subpage) {
            case Subpage::home: return buildHome();
            case Subpage::manage: return buildManage();
            case Subpage::detail: return buildDetail();
            case Subpage::exportForm: return buildExport();
            case Subpage::exportDone: return buildExportDone();
            case Subpage::importMemory: {
                const QPointer<UserMemoryPanel> self(this);
                MemoryImportPanel::Params params;
                params.container = m_host.container;
                params.authService = m_host.authService;
                params.onOverlayChanged = m_host.onMemoryImportOverlay;
                // An import can change both the list and whether there are any memories at all, so
                // both are asked for again. The second answer decides whether the home offers to
                // delete everything.
                params.onImported = [self] {
                    spawn(kUserMemoryTag, u"open list"_s, _openManage(self));
                    spawn(kUserMemoryTag, u"has data"_s, _refreshHasMemories(self));
                };
                return new MemoryImportPanel(std::move(params));
            }
            }
            return nullptr;
        },
        fallback);
}

std::function<void()> UserMemoryPanel::backHome()
{
    const QPointer<UserMemoryPanel> self(this);
    // The host keeps this callback with the header and may call it after the panel is gone, hence
    // the test.
    return [self] {
        if (self)
            self->_goHome();
    };
}

std::function<void()> UserMemoryPanel::backToList()
{
    const QPointer<UserMemoryPanel> self(this);
    // No test is needed here, since _openManage makes it first. The list is fetched again on the
    // way back, and with the same filter, because m_dimension is left alone.
    return [self] { spawn(kUserMemoryTag, u"open list"_s, _openManage(self)); };
}

void UserMemoryPanel::setHeader(const QString &title, std::function<void()> back,
                                std::function<QWidget *(QWidget *)> trailing)
{
    // The callback is optional: a host without one gets no headers, and the subpages work the
    // same.
    if (m_host.onHeaderChanged)
        m_host.onHeaderChanged(SettingsSubpageHeader {title, std::move(back), std::move(trailing)});
}

// The header of the shown subpage, again after a change of filter or language.
void UserMemoryPanel::syncHeader()
{
    const S s = S::of(this);
    switch (m_subpage) {
    case Subpage::home:
        // An empty optional tells the host that the home has no subpage header, which also removes
        // the one of the subpage just left.
        if (m_host.onHeaderChanged)
            m_host.onHeaderChanged(std::nullopt);
        break;
    case Subpage::manage:
        // manageTrailing reads m_dimension when the host calls it, so a change of filter shows in
        // the button and the menu only after another syncHeader(). The lambda holds the bare panel
        // and may only be called while the panel lives.
        setHeader(s.settingsMemoryTitle(), backHome(), [this](QWidget *parent) { return manageTrailing(parent); });
        break;
    case Subpage::detail: setHeader(s.settingsMemoryDetailTitle(), backToList()); break;
    case Subpage::exportForm:
    case Subpage::exportDone: setHeader(s.settingsMemoryExport(), backHome()); break;
    case Subpage::importMemory: setHeader(s.settingsMemoryImportTitle(), backToList()); break;
    }
}

void UserMemoryPanel::_goHome()
{
    m_subpage = Subpage::home;
    // Going home ends the visit to the list: the open item and the filter are forgotten, so the
    // next visit starts with all memories. The rows themselves stay until _openManage clears them.
    m_detail.reset();
    m_selectedItemId.clear();
    m_dimension.clear();
    rebuild();
    syncHeader();
}

void UserMemoryPanel::_openImport()
{
    // m_dimension is kept, so the list opened after the import, or by going back, has the filter
    // it had before.
    m_subpage = Subpage::importMemory;
    rebuild();
    syncHeader();
}

QCoro::Task<bool> UserMemoryPanel::_update(QPointer<UserMemoryPanel> self, QString key, bool value)
{
    // A closed panel counts as a failed save: nothing is sent.
    if (!self)
        co_return false;
    MemorySettingsNotifier *notifier = self->m_host.container->notifier(memorySettingsProvider);
    QCoro::Task<bool> saving = notifier->setValue(std::move(key), value);
    // The panel is not touched after this wait, so the result is passed on even if the panel was
    // closed meanwhile.
    co_return co_await std::move(saving);
}

QCoro::Task<> UserMemoryPanel::_refreshHasMemories(QPointer<UserMemoryPanel> self)
{
    if (!self)
        co_return;
    const SettingsExtrasRepository repository;
    QCoro::Task<std::optional<bool>> asking = repository.fetchMemoryHasData();
    const std::optional<bool> answer = co_await std::move(asking);
    // An unchanged answer causes no rebuild. A missing answer is a third state beside yes and no,
    // and it replaces an earlier one: going from yes to unknown takes the delete row away again.
    if (!self || self->m_hasMemories == answer)
        co_return;
    self->m_hasMemories = answer;
    // Only the home shows this answer; other subpages find it stored when the user returns.
    if (self->m_subpage == Subpage::home)
        self->rebuild();
}

QWidget *UserMemoryPanel::buildHome()
{
    const S s = S::of(this);
    const QPointer<UserMemoryPanel> self(this);
    const AsyncValue<MemorySettings> loaded = m_host.container->read(memorySettingsProvider);
    // The error is tested first, then the missing value, which means that the settings are still
    // loading. Past both tests the value can be dereferenced.
    if (loaded.hasError()) {
        return new SettingsPanelError(
            [self] {
                // Retry only invalidates the provider. The new state comes back through the
                // listener set up in the constructor, which rebuilds the home.
                if (self)
                    self->m_host.container->invalidate(memorySettingsProvider);
            },
            s.settingsMemoryLoadFailed());
    }
    if (!loaded.value())
        return new SettingsPanelLoading;
    const auto update = [self](QString key, bool value) { return _update(self, std::move(key), value); };
    // Gives each tile a section of its own without a title, so the rows stand apart instead of
    // forming one group.
    const auto entry = [](SettingsValueTileParams params, QStringView key) {
        params.showChevron = true;
        auto *tile = new SettingsValueTile(std::move(params));
        tile->setObjectName(key.toString());
        return new SettingsPanelSection(std::nullopt, {tile});
    };
    SettingsValueTileParams manage;
    manage.title = s.settingsMemoryManage();
    manage.onTap = [self] { spawn(kUserMemoryTag, u"open list"_s, _openManage(self)); };
    SettingsValueTileParams exporting;
    exporting.title = s.settingsMemoryExport();
    exporting.onTap = [self] {
        if (self)
            self->_openExport();
    };
    QList<QWidget *> children {userMemorySwitchCard(this, *loaded.value(), update),
                               entry(std::move(manage), kMemoryManageRowKey),
                               entry(std::move(exporting), kMemoryExportRowKey)};
    // The comparison is with an optional, so "not known yet" counts as no. The destructive row
    // appears only after a definite yes, and _refreshHasMemories rebuilds the home when that
    // arrives.
    if (m_hasMemories == true) {
        SettingsValueTileParams removeAll;
        removeAll.title = s.settingsMemoryDelete();
        removeAll.subtitle = s.settingsMemoryDeleteSubtitle();
        removeAll.destructive = true;
        removeAll.onTap = [self] { spawn(kUserMemoryTag, u"delete all"_s, _confirmDeleteAll(self)); };
        children.append(entry(std::move(removeAll), kMemoryDeleteAllRowKey));
    }
    auto *view = new SettingsPanelScrollView(children);
    view->column()->setSpacing(int(nolkSpace(this).sectionDefault()));
    // The spacing set above lies between the sections; this adds the same distance after them.
    view->column()->addSpacing(int(nolkSpace(this).sectionDefault()));
    return view;
}

QCoro::Task<> UserMemoryPanel::_showMemoryInfo(QPointer<UserMemoryPanel> self)
{
    if (!self)
        co_return;
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    // The builder captures nothing and takes its texts and spacing from the route, so the open
    // dialog does not read the panel.
    QCoro::Task<std::optional<bool>> showing = showNolkDialog<bool>(
        self,
        [](NolkDialogRoute &route) -> QWidget * {
            const S s = S::of(&route);
            auto *body = new QWidget;
            auto *layout = new QVBoxLayout(body);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(int(nolkSpace(&route).stackRelated()));
            for (const auto &[text, tone] : {std::pair {s.settingsMemoryFeatureInfoBody(), NolkTextTone::secondary},
                                             std::pair {s.settingsMemoryFeatureInfoScenes(), NolkTextTone::tertiary}}) {
                auto *paragraph = new NolkText(text, NolkTextVariant::caption, tone, NolkTextWeight::regular);
                layout->addWidget(paragraph);
            }
            NolkDesktopDialogPanelParams params;
            params.title = new NolkDesktopDialogPanelTitle(s.settingsMemoryFeature());
            params.closeLabel = s.settingsMemoryFeatureInfoClose();
            params.onClose = [&route] { route.dismiss(); };
            params.body = body;
            params.fitContent = true;
            return new NolkDesktopDialogPanel(std::move(params));
        },
        options);
    // The answer is dropped, as the dialog only informs.
    co_await std::move(showing);
}

QCoro::Task<> UserMemoryPanel::_openManage(QPointer<UserMemoryPanel> self)
{
    if (!self)
        co_return;
    self->m_subpage = Subpage::manage;
    // The old rows go and the loading flag is set before the rebuild, so the first body shown is
    // the loading one and never rows from an earlier visit. As the flag is already set,
    // _reloadMemories does not rebuild a second time before it fetches.
    self->m_memories.clear();
    self->m_loadingList = true;
    self->m_listFailed = false;
    self->rebuild();
    self->syncHeader();
    QCoro::Task<> loading = _reloadMemories(self);
    co_await std::move(loading);
}

QCoro::Task<> UserMemoryPanel::_reloadMemories(QPointer<UserMemoryPanel> self)
{
    if (!self)
        co_return;
    // True for a retry or a change of filter, where the list or its error is on show and has to
    // give way to the loading body.
    if (!self->m_loadingList) {
        self->m_loadingList = true;
        self->rebuild();
    }
    const SettingsExtrasRepository repository;
    QCoro::Task<std::optional<QList<QJsonObject>>> fetching = repository.fetchMemories(self->m_dimension);
    // Kept to recognise a late answer. If "goal" is chosen and then "habit" before the first
    // answer is in, the answer for "goal" finds "habit" in m_dimension and is dropped. The loading
    // flag then stays set until the answer for "habit" clears it.
    const QString asked = self->m_dimension;
    const std::optional<QList<QJsonObject>> memories = co_await std::move(fetching);
    // Only while the list still shows, and for the filter it still has.
    if (!self || self->m_subpage != Subpage::manage || self->m_dimension != asked)
        co_return;
    self->m_memories = memories.value_or(QList<QJsonObject>());
    // No answer is a failure, while an answer with no entries is an empty list. m_memories is
    // empty in both cases, so this flag alone tells them apart.
    self->m_listFailed = !memories;
    self->m_loadingList = false;
    self->rebuild();
}

void UserMemoryPanel::_chooseDimension(const QString &dimension)
{
    // The call comes from a timer after the menu has closed, and the user may have left the list
    // by then.
    if (m_subpage != Subpage::manage)
        return;
    m_dimension = dimension;
    // Builds the header's button and menu again with the new choice marked, without waiting for
    // the fetch. Choosing the current filter once more still reloads the list.
    syncHeader();
    spawn(kUserMemoryTag, u"reload list"_s, _reloadMemories(QPointer<UserMemoryPanel>(this)));
}

QWidget *UserMemoryPanel::manageTrailing(QWidget *parent)
{
    const S s = S::of(this);
    const QPointer<UserMemoryPanel> self(this);
    // The controls below are children of this row or passed to it, so they go together when the
    // header is replaced.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).inlineTight()));
    auto *filterButton = new NolkIconButton(u"assets/icons/nolk/filter.svg"_s, s.settingsMemoryFilterOpenA11y(), row);
    filterButton->setObjectName(kMemoryFilterButtonKey.toString());
    filterButton->setSize(NolkControlSize::xs);
    filterButton->setToolTip(s.settingsMemoryFilterOpenA11y());
    // Marks the button while a filter is set, so that a shortened list can be told from a full one
    // with the menu closed.
    filterButton->setSelected(!m_dimension.isEmpty());
    auto *controller = new NolkPopoverController(row);
    auto *popover = new NolkPopover(filterButton, row);
    popover->setObjectName(kMemoryFilterKey.toString());
    popover->setController(controller);
    popover->setPlacement(NolkPopoverPlacement::bottomEnd);
    popover->setMinWidth(kMemoryFilterWidth);
    popover->setMaxWidth(kMemoryFilterWidth);
    popover->setSemanticLabel(s.settingsMemoryFilterOpenA11y());
    QList<NolkPopoverAction> actions;
    // Starts with the empty value for "all", followed by the known dimensions in their own order.
    QStringList values {QString()};
    values.append(UserMemoryItem::dimensions());
    for (const QString &value : values) {
        NolkPopoverAction action;
        action.label = dimensionLabel(this, value);
        action.selected = value == m_dimension;
        action.choiceRow = true;
        // The value is captured by copy, as the loop variable is gone by the time an entry is
        // chosen.
        action.onSelected = [self, value] {
            // After the popover closed: the header that holds it is built anew.
            QTimer::singleShot(0, self, [self, value] {
                if (self)
                    self->_chooseDimension(value);
            });
        };
        actions.append(std::move(action));
    }
    popover->setActions(std::move(actions));
    // The button opens the menu by mouse and by keyboard alike.
    filterButton->setOnPressed([controller] { controller->isOpen() ? controller->close() : controller->open(); });
    layout->addWidget(popover);
    auto *add = new NolkIconButton(u"assets/icons/nolk/plus.svg"_s, s.settingsMemoryAddA11y(), row);
    add->setObjectName(kMemoryAddButtonKey.toString());
    add->setSize(NolkControlSize::xs);
    add->setToolTip(s.settingsMemoryAddA11y());
    add->setOnPressed([self] {
        if (self)
            self->_openImport();
    });
    layout->addWidget(add);
    return row;
}

QWidget *UserMemoryPanel::buildManage()
{
    const S s = S::of(this);
    const QPointer<UserMemoryPanel> self(this);
    // The order of the tests matters: during a retry m_listFailed is still true, and only the
    // loading flag, tested first, hides the old error.
    if (m_loadingList)
        return new SettingsPanelLoading;
    // A failed list is not an empty one.
    if (m_listFailed) {
        // Retry goes through _reloadMemories and not _openManage: the subpage and its header stay,
        // and only the body changes.
        auto *error
            = new SettingsPanelError([self] { spawn(kUserMemoryTag, u"reload list"_s, _reloadMemories(self)); });
        error->setObjectName(kMemoryListErrorKey.toString());
        return error;
    }
    QList<QWidget *> children;
    const AsyncValue<std::optional<ProfileOnboardingContext>> context
        = m_host.container->read(profileOnboardingContextProvider);
    // The card needs a loaded context that exists and is not completed. The outer value is missing
    // while loading, the inner one when there is no context; in both cases, as on an error, the
    // list simply shows without the card.
    if (!context.hasError() && context.value() && context.value()->has_value() && !(*context.value())->completed) {
        QWidget *card = userMemoryGuidanceCard(s.settingsMemoryGuidanceTitle(), s.settingsMemoryGuidanceDesc(),
                                               s.settingsMemoryGuidanceFill(),
                                               [self] { spawn(kUserMemoryTag, u"know you"_s, _openKnowYou(self)); });
        children.append(card);
    }
    // The empty state goes into the same children as the guidance card, so a user without memories
    // can see both.
    if (m_memories.isEmpty()) {
        NolkEmptyState::Params empty;
        empty.icon = u"assets/icons/nolk/memory-clock.svg"_s;
        empty.title = s.settingsMemoryEmptyTitle();
        empty.message = s.settingsMemoryEmptyMessage();
        empty.layout = NolkEmptyStateLayout::page;
        empty.messageMaxWidth = 240;
        auto *state = new NolkEmptyState(std::move(empty));
        state->setObjectName(kMemoryEmptyKey.toString());
        children.append(state);
    } else {
        auto *rows = new QWidget;
        auto *layout = new QVBoxLayout(rows);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (qsizetype i = 0; i < m_memories.size(); ++i) {
            // Copied out because the callback may run after m_memories has been replaced. A memory
            // without an id is still listed, but a click on it does nothing.
            const QString id = UserMemoryItem::id(m_memories.at(i));
            layout->addWidget(userMemoryRow(m_memories.at(i), i + 1 < m_memories.size(), [self, id] {
                if (!id.isEmpty())
                    spawn(kUserMemoryTag, u"open detail"_s, _openDetail(self, id));
            }));
        }
        auto *card = new NolkSurface(NolkSurfaceVariant::card, rows);
        card->setObjectName(kMemoryListKey.toString());
        card->setClip(true);
        children.append(card);
    }
    // Sized before it holds the rows: their texts are then laid out once, at the width they get.
    auto *view = new SettingsPanelScrollView({}, this);
    view->resize(size());
    view->column()->setSpacing(int(nolkSpace(this).sectionDefault()));
    // Inserting at 0, 1 and so on keeps the children in order and ahead of anything the column
    // already holds.
    for (qsizetype i = 0; i < children.size(); ++i)
        view->column()->insertWidget(int(i), children.at(i));

    return view;
}

QCoro::Task<> UserMemoryPanel::_openKnowYou(QPointer<UserMemoryPanel> self)
{
    if (!self)
        co_return;
    QCoro::Task<bool> asking
        = showMemoryKnowYouOnboardingDialog(self, *self->m_host.container, AudioRecorderService::instance());
    const bool finished = co_await std::move(asking);
    if (!self)
        co_return;
    // Done whether or not the dialog was finished. The rebuilt list then decides anew about the
    // guidance card.
    self->m_host.container->invalidate(profileOnboardingContextProvider);
    QCoro::Task<> refreshing = _refreshHasMemories(self);
    co_await std::move(refreshing);
    // The refresh waited again, so the panel has to be tested again. A dialog that was left
    // unfinished ends here, with the settings still open.
    if (!self || !finished)
        co_return;
    // Only a finished dialog dismisses the onboarding session and closes the settings. Closing
    // comes last, as nothing here may use the panel after it.
    self->m_host.container->notifier(onboardingSessionDismissedProvider)->dismiss();
    if (self->m_host.onClose)
        self->m_host.onClose();
}

void UserMemoryPanel::changeEvent(QEvent *event)
{
    // Labels are read once, when a body or header is built, so a new language needs both built
    // again. The subpage, the filter and the loaded rows live in the panel and survive this.
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
        syncHeader();
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
