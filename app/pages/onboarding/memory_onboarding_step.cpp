/*
 * Shows a switch for each memory kind and saves every flip at once. The loaded switches, the load
 * error and the kinds being saved make up the state, and a change to them is followed by a rebuild
 * that replaces the whole view instead of updating single rows. The switches are filled once, from
 * the provider's present value or the first settled one it reports. A flip shows before the answer
 * comes, and a coroutine puts the old value back if the save is refused.
 */
#include "app/pages/onboarding/memory_onboarding_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/providers/settings/settings_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMemoryStepTag = u"MemoryOnboardingStep";

} // namespace

// The keys serve as map keys, as arguments to the notifier and as part of the rows' object names.
// A new key also needs a branch in labelFor, or its row shows the bare key.
const QStringList &MemoryOnboardingStep::kinds()
{
    static const QStringList kKinds {u"chatMemory"_s, u"knowledgeMemory"_s, u"meetingMemory"_s, u"scheduleMemory"_s};
    return kKinds;
}

QString MemoryOnboardingStep::labelFor(const QString &kind)
{
    const S &s = S::current();
    if (kind == u"chatMemory"_s)
        return s.settingsMemorySceneChat();
    if (kind == u"knowledgeMemory"_s)
        return s.settingsMemorySceneKnowledge();
    if (kind == u"meetingMemory"_s)
        return s.settingsMemorySceneMeeting();
    if (kind == u"scheduleMemory"_s)
        return s.settingsMemorySceneSchedule();
    return kind;
}

MemoryOnboardingStep::MemoryOnboardingStep(ProviderContainer &container, OnboardingStepParams params, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_host(new QVBoxLayout(this))
{
    setObjectName(u"memory-onboarding-step"_s);
    m_host->setContentsMargins(0, 0, 0, 0);
    loadSelection();
    rebuild();
}

// The switches are read once: from the loaded settings, or when they arrive.
void MemoryOnboardingStep::loadSelection()
{
    // Answers true once the outcome is settled, be it a value or an error, and false while there
    // is still something to wait for. A state that is loading counts as unsettled even if it
    // carries a value.
    const auto apply = [this](const AsyncValue<MemorySettings> &loaded) {
        if (loaded.isLoading() || (!loaded.hasValue() && !loaded.hasError()))
            return false;
        if (loaded.hasError() || !loaded.hasValue()) {
            m_loadError = S::current().onboardingMemorySaveFailed();
            return true;
        }
        // Filled aside and moved in whole, so m_selection is either none or holds every kind.
        QMap<QString, bool> selection;
        for (const QString &kind : kinds())
            selection.insert(kind, loaded.value()->valueFor(kind));
        m_selection = std::move(selection);
        m_loadError.reset();
        return true;
    };
    if (apply(m_container.read(memorySettingsProvider)))
        return;
    m_loading = m_container.listen(memorySettingsProvider, [this, apply](const auto &, const auto &next) {
        // Until the queued close has run, further notices can still arrive, and they must not
        // overwrite switches the user may have flipped by then.
        if (m_selection || m_loadError)
            return;
        if (apply(next)) {
            // Closed after this call: the loop's next turn.
            QMetaObject::invokeMethod(
                this, [this] { m_loading.close(); }, Qt::QueuedConnection);
            rebuild();
        }
    });
}

// Does nothing before the switches are loaded or while this kind is being saved, so a kind has one
// save under way at most, while different kinds may overlap. For a switch that is on, old is true,
// the row shows off at once and saveKind gets false to save and true to fall back on.
void MemoryOnboardingStep::toggleKind(const QString &kind)
{
    if (!m_selection || m_pending.contains(kind))
        return;
    const bool old = m_selection->value(kind, false);
    m_selection->insert(kind, !old);
    // Marked before the rebuild, which draws pending rows as disabled.
    m_pending.insert(kind);
    rebuild();
    spawn(kMemoryStepTag, u"saveKind"_s, saveKind(kind, !old, old));
}

// The arguments are taken by value because the coroutine runs on after toggleKind has returned.
QCoro::Task<> MemoryOnboardingStep::saveKind(QString kind, bool value, bool old)
{
    const Guard guard(this);
    MemorySettingsNotifier *notifier = m_container.notifier(memorySettingsProvider);
    QCoro::Task<bool> saving = value ? notifier->enableKind(kind) : notifier->disableKind(kind);
    const bool accepted = co_await std::move(saving);
    // The step may be gone by the time the answer comes, and from here on members are used.
    if (!guard)
        co_return;
    m_pending.remove(kind);
    if (!accepted) {
        // Only this kind goes back, so flips of other kinds made during the wait are kept.
        if (m_selection)
            m_selection->insert(kind, old);
        NolkToastOptions options;
        options.tone = NolkTone::warning;
        showNolkToast(this, S::current().onboardingMemorySaveFailed(), std::move(options));
    }
    rebuild();
}

// Gives the load error, a spinner or the list of switches, depending on the state. The widget
// returned has no parent yet; rebuild hands it to the layout.
QWidget *MemoryOnboardingStep::buildContent()
{
    const S &s = S::current();
    if (!m_selection) {
        auto *centre = new QWidget;
        auto *column = new QVBoxLayout(centre);
        if (m_loadError) {
            auto *message
                = new NolkText(*m_loadError, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
            message->setObjectName(u"onboarding-memory-load-error"_s);
            message->setTextAlign(Qt::AlignHCenter);
            column->addWidget(message, 0, Qt::AlignCenter);
        } else {
            column->addWidget(new NolkSpinner, 0, Qt::AlignCenter);
        }
        return centre;
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *icon = new NolkIcon(u"assets/icons/nolk/memory-clock.svg"_s);
    icon->setIconSize(24);
    icon->setColorRole(&NolkColors::actionAccent);
    auto *badge = new NolkSurface(NolkSurfaceVariant::subtle, icon);
    column->addWidget(badge, 0, Qt::AlignLeft);
    column->addWidget(new NolkText(s.onboardingMemoryTypesLabel(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                   NolkTextWeight::semibold));
    auto *rows = new QWidget;
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    const QPointer<MemoryOnboardingStep> self(this);
    for (qsizetype i = 0; i < kinds().size(); ++i) {
        const QString kind = kinds().at(i);
        SettingsCheckableRowParams params;
        params.title = labelFor(kind);
        params.selected = m_selection->value(kind, false);
        params.appearance = SettingsCheckableSelectionAppearance::circle;
        // A divider follows each row but the last: with four kinds, i = 3 gives 4 < 4, which is
        // false.
        params.showDivider = i + 1 < kinds().size();
        params.enabled = !m_pending.contains(kind);
        // The tap leads to a rebuild that retires the very row it came from, so the callback holds
        // its own copy of the kind and a weak pointer to the step.
        params.onTap = [self, kind] {
            if (self)
                self->toggleKind(kind);
        };
        auto *row = new SettingsCheckableRow(std::move(params));
        // The name stays the same across rebuilds, which lets the focus return to the same row.
        row->setObjectName(u"onboarding-memory-kind-"_s + kind);
        rowsColumn->addWidget(row);
    }
    auto *panel = new NolkSurface(NolkSurfaceVariant::subtle, rows);
    panel->setClip(true);
    column->addWidget(panel);
    column->addStretch();
    QScrollArea *scroll = makeOnboardingScroll(body);
    return scroll;
}

// Focus and scroll offset are read from the old view before it is retired, and given to the new
// one once it is shown. Without this, each flip of a switch would lose the keyboard position and
// jump the list. On the first call m_view is null, so the helpers that take it must accept null.
void MemoryOnboardingStep::rebuild()
{
    const S &s = S::current();
    const QString focused = focusedObjectNameIn(this);
    const int scrolled = scrolledOffsetIn(m_view);
    retireView(m_view);
    NolkDesktopActionGroup::Params actions;
    actions.primaryLabel = s.onboardingMemoryContinue();
    // Copied and not moved out of m_params, since the next rebuild needs the callbacks again.
    actions.onPrimary = m_params.onNext;
    actions.secondaryLabel = s.onboardingMemorySkip();
    actions.secondaryVariant = NolkButtonVariant::ghost;
    actions.onSecondary = m_params.onSkip;
    DesktopOnboardingLayout::Params layout;
    layout.currentStep = m_params.currentStep;
    layout.totalSteps = m_params.totalSteps;
    layout.stepLabels = m_params.stepLabels;
    layout.embedded = m_params.embedded;
    layout.title = s.onboardingMemoryTitle();
    layout.description = s.onboardingMemoryDescription();
    layout.content = buildContent();
    layout.actions = makeOnboardingActions(std::move(actions));
    layout.onSkip = m_params.onSkip;
    m_view = new DesktopOnboardingLayout(std::move(layout), this);
    m_host->addWidget(m_view);
    m_view->show();
    refocusObjectNamed(m_view, focused);
    restoreScrolledOffset(m_view, scrolled);
}

void MemoryOnboardingStep::changeEvent(QEvent *event)
{
    // The texts are fetched while the view is built, so a new language needs a new view.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace nolk
