/*
 * Shows the transcription settings as one widget with two views, the hub and the list of personal
 * terms, and m_view decides which of them rebuild() draws. Loads and saves run as static
 * coroutines that hold the panel through a QPointer, check it after each wait, write the result to
 * the members and rebuild if the view concerned is showing. Language and category choices are
 * shown before they are saved and rolled back on failure, and the dialogs learn the outcome from
 * the bool that the coroutines return. The terms view also puts a header with a back action and an
 * add button on the host, which goHub() and the destructor take away again. Work for the user
 * starts with userId(), where an empty id means that nobody is signed in.
 */
#include "app/pages/settings/transcription/transcription_settings_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/personal_terms/add_personal_terms_dialog.h"
#include "app/pages/personal_terms/personal_terms_file_hooks.h"
#include "app/pages/settings/panels/settings_panel_body.h"
#include "app/pages/settings/transcription/transcription_settings_dialogs.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/personal_terms/transcription_settings_repository.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTranscriptionPanelTag = u"TranscriptionSettingsPanel";
constexpr qreal kHeroIconBox = 56;

// Returns a factory and not an icon, so that the tile makes the icon under its own parent.
std::function<QWidget *(QWidget *)> leadingIcon(const QString &asset)
{
    return [asset](QWidget *parent) -> QWidget * {
        auto *icon = new NolkIcon(asset, parent);
        icon->setColorRole(&NolkColors::textSecondary);
        return icon;
    };
}

// The key becomes the object name by which focusRow() and goHub() find the row after a rebuild, so
// it has to match the strings used there. Rows without a value pass nullopt, and term rows pass an
// empty leading factory.
SettingsValueTile *valueRow(const QString &key, const QString &title, std::optional<QString> value,
                            std::function<QWidget *(QWidget *)> leading, std::function<void()> onTap)
{
    SettingsValueTileParams params;
    params.title = title;
    params.value = std::move(value);
    params.leading = std::move(leading);
    params.onTap = std::move(onTap);
    params.showChevron = true;
    params.valueTone = NolkTextTone::secondary;
    auto *tile = new SettingsValueTile(std::move(params));
    tile->setObjectName(key);
    return tile;
}

// Takes away the line limit so that long translations wrap instead of being cut.
NolkText *helpText(const QString &text)
{
    auto *view = new NolkText(text, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    view->setMaxLines(std::nullopt);
    return view;
}

} // namespace

// Draws the first view at once and leaves the loads and the calls to the host to
// afterFirstFrame().
TranscriptionSettingsPanel::TranscriptionSettingsPanel(SettingsPanelHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_repository(std::make_shared<TranscriptionSettingsRepository>())
    , m_openAddTerms(m_host.openAddTerms)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"transcription-settings-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Has to come before rebuild(), which picks the body by m_view. A request to add terms also
    // implies the terms view, as its dialog opens over it.
    if (m_host.openPersonalTerms || m_host.openAddTerms)
        m_view = View::personalTerms;
    rebuild();
    // Queued, so the host's header callback is not called while the host is still constructing
    // this panel.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TranscriptionSettingsPanel>(this)] {
            if (self)
                self->afterFirstFrame();
        },
        Qt::QueuedConnection);
}

// The header may still hold the back action and add button of the terms view. Clearing it keeps
// them from staying on the host after the panel has gone.
TranscriptionSettingsPanel::~TranscriptionSettingsPanel()
{
    if (m_host.onHeaderChanged)
        m_host.onHeaderChanged(std::nullopt);
}

// Starts the loads and sets the header for the first view. Language and categories are loaded even
// when the terms view comes first, so that the hub has its data when the user goes back.
void TranscriptionSettingsPanel::afterFirstFrame()
{
    if (m_view == View::personalTerms) {
        setTermsHeader();
        loadTerms();
        if (m_openAddTerms) {
            // Cleared before the dialog opens, so the request is served once.
            m_openAddTerms = false;
            openAddTermsDialog();
        }
    } else if (m_host.onHeaderChanged) {
        m_host.onHeaderChanged(std::nullopt);
    }
    loadLanguage();
    spawn(kTranscriptionPanelTag, u"load categories"_s, runLoadCategories(this));
}

// The auth service's session comes first, and its id is returned even if it is blank; the
// container's auth state is asked when there is no service or no session. The id is trimmed, and
// an empty string tells callers that there is no user.
QString TranscriptionSettingsPanel::userId() const
{
    if (m_host.authService && m_host.authService->session())
        return m_host.authService->session()->userId.trimmed();
    if (m_host.container) {
        const AuthState state = m_host.container->read(authStateProvider);
        if (state.userId)
            return state.userId->trimmed();
    }
    return {};
}

// Texts.

QString TranscriptionSettingsPanel::languageLabel(const QString &code) const
{
    const S s = S::of(this);
    if (code == u"system")
        return s.settingsTranscriptionLanguageAuto();
    if (code == u"en-US")
        return s.settingsLanguageEnglish();
    if (code == u"zh-CN")
        return s.settingsLanguageSimplifiedChinese();
    if (code == u"ja-JP")
        return s.settingsLanguageJapanese();
    if (code == u"ko-KR")
        return s.settingsLanguageKorean();
    if (code == u"zh-HK")
        return s.settingsLanguageTraditionalChineseHk();
    if (code == u"th-TH")
        return s.settingsLanguageThai();
    if (code == u"vi-VN")
        return s.settingsLanguageVietnamese();
    if (code == u"fil-PH")
        return s.settingsLanguageFilipino();
    if (code == u"id-ID")
        return s.settingsLanguageIndonesian();
    if (code == u"es-MX")
        return s.settingsLanguageSpanishMexico();
    if (code == u"ar-AE")
        return s.settingsLanguageArabic();
    // A code without a translated name is shown as it is, so an unexpected value from the server,
    // such as "fr-FR", still reads as something.
    return code;
}

// A dash stands for a preference that is not loaded. followSystem wins over the selected id, so
// the row then reads as automatic whatever language is resolved.
QString TranscriptionSettingsPanel::languageSummary() const
{
    if (!m_language)
        return u"—"_s;
    if (m_language->followSystem || m_language->selectedId() == u"system")
        return S::of(this).settingsTranscriptionLanguageAuto();
    return languageLabel(m_language->selectedId());
}

// Gives the "None" text for no names, the name itself for one, and a count from two on. A catalog
// that has not arrived yet reads like an empty choice.
QString TranscriptionSettingsPanel::categorySummary(const QString &type) const
{
    const QStringList names = m_hotwordCatalog ? m_hotwordCatalog->namesOf(type) : QStringList();
    if (names.isEmpty())
        return S::of(this).settingsTranscriptionNone();
    if (names.size() == 1)
        return names.constFirst();
    return S::of(this).settingsTranscriptionCategoriesSelected(int(names.size()));
}

// Views.

void TranscriptionSettingsPanel::rebuild()
{
    // The old body may be running the tap that asked for the new one.
    replaceSettingsBody(
        m_layout, m_body, [this] { return m_view == View::hub ? buildHub() : buildPersonalTerms(); }, {},
        OldBody::later);
}

// Chooses between loading, error and content by the language state alone. Categories that are
// missing do not hold the hub back; their rows show "None" until runLoadCategories() rebuilds.
QWidget *TranscriptionSettingsPanel::buildHub()
{
    const S s = S::of(this);
    const QPointer<TranscriptionSettingsPanel> self(this);
    if (m_languageLoading)
        return new SettingsPanelLoading;
    // The error page needs both a failure and no preference to show, so a known language is still
    // displayed after a failed attempt.
    if (m_languageFailed && !m_language) {
        auto *error = new SettingsPanelError([self] {
            if (self)
                self->loadLanguage();
        });
        error->setObjectName(u"transcription-error"_s);
        return error;
    }
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *heroIcon = new NolkIcon(u"assets/icons/nolk/custom-terms.svg"_s);
    heroIcon->setColorRole(&NolkColors::textPrimary);
    auto *iconBox = new NolkSurface(NolkSurfaceVariant::outline, heroIcon);
    iconBox->setFixedExtent(kHeroIconBox, kHeroIconBox);
    auto *heroText = new NolkText(s.settingsTranscriptionHero(), NolkTextVariant::body, NolkTextTone::primary,
                                  NolkTextWeight::semibold);
    heroText->setTextAlign(Qt::AlignHCenter);
    heroText->setMaxLines(std::nullopt);
    auto *hero = new QWidget;
    auto *heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(int(space.groupDefault()));
    heroColumn->addWidget(iconBox, 0, Qt::AlignHCenter);
    heroColumn->addWidget(heroText);

    // Wraps a member function into a callback that does nothing once the panel is gone. data() is
    // needed because QPointer offers no ->* operator.
    const auto tap = [self](void (TranscriptionSettingsPanel::*action)()) {
        return std::function<void()>([self, action] {
            if (self)
                (self.data()->*action)();
        });
    };
    // Copies the type into the callback, which lives as long as the row and longer than this
    // function.
    const auto category = [self](const QString &type) {
        return std::function<void()>([self, type] {
            if (self)
                self->openCategoryDialog(type);
        });
    };
    auto *view = new SettingsPanelScrollView({
        hero,
        helpText(s.settingsTranscriptionLanguageHelp()),
        new SettingsPanelSection(std::nullopt,
                                 {valueRow(u"transcription-language-row"_s, s.settingsTranscriptionLanguage(),
                                           languageSummary(), leadingIcon(u"assets/icons/nolk/globe.svg"_s),
                                           tap(&TranscriptionSettingsPanel::openLanguageDialog))}),
        helpText(s.settingsTranscriptionIndustryHelp()),
        new SettingsPanelSection(
            std::nullopt,
            {valueRow(u"transcription-industry-row"_s, s.settingsTranscriptionIndustryTerms(),
                      categorySummary(kTranscriptionIndustryType), leadingIcon(u"assets/icons/nolk/folder.svg"_s),
                      category(kTranscriptionIndustryType)),
             valueRow(u"transcription-function-row"_s, s.settingsTranscriptionFunctionTerms(),
                      categorySummary(kTranscriptionFunctionType), leadingIcon(u"assets/icons/nolk/person.svg"_s),
                      category(kTranscriptionFunctionType)),
             valueRow(u"transcription-terms-row"_s, s.settingsTranscriptionPersonalTerms(), std::nullopt,
                      leadingIcon(u"assets/icons/nolk/book.svg"_s),
                      tap(&TranscriptionSettingsPanel::openPersonalTerms))}),
    });
    view->column()->setSpacing(int(space.groupDefault()));
    // Added after the last section, so it leaves room at the bottom of the scrolled content.
    view->column()->addSpacing(int(space.sectionDefault()));
    return view;
}

// Loading and error pages appear only while there is no list, so a reload leaves the shown terms
// in place. An empty list and a list that was never requested both end at the empty state.
QWidget *TranscriptionSettingsPanel::buildPersonalTerms()
{
    const S s = S::of(this);
    const QPointer<TranscriptionSettingsPanel> self(this);
    if (m_termsLoading && !m_terms)
        return new SettingsPanelLoading;
    if (m_termsFailed && !m_terms) {
        auto *error = new SettingsPanelError(
            [self] {
                if (self)
                    self->loadTerms();
            },
            s.settingsTranscriptionListLoadFailed());
        error->setObjectName(u"personal-terms-error"_s);
        return error;
    }
    if (m_terms && !m_terms->isEmpty()) {
        const NolkSpaceMetrics space = nolkSpace(this);
        QList<QWidget *> children;
        const QList<PersonalTermsGroup> entries = m_terms->orderedEntries();
        for (const PersonalTermsGroup &group : entries) {
            auto *label = new NolkSectionLabel(group.first);
            label->setObjectName(u"personal-terms-group-"_s + group.first);
            children.append(label);
            QList<QWidget *> rows;
            rows.reserve(group.second.size());
            for (const PersonalTermItem &item : group.second) {
                // The item is captured by value, because a reload replaces m_terms while the row's
                // callback may still be held. The id in the key lets runTermDetail() find the same
                // term in the rebuilt list.
                rows.append(valueRow(u"personal-term-"_s + item.id, item.termText, std::nullopt, {}, [self, item] {
                    if (self)
                        self->openTermDetail(item);
                }));
            }
            children.append(new SettingsPanelSection(std::nullopt, rows));
        }
        auto *view = new SettingsPanelScrollView(children);
        view->setObjectName(u"personal-terms-list"_s);
        view->column()->setSpacing(int(space.stackRelated()));
        view->column()->addSpacing(int(space.sectionDefault()));
        return view;
    }
    NolkEmptyState::Params empty;
    empty.icon = u"assets/icons/nolk/book.svg"_s;
    empty.title = s.settingsTranscriptionTermsEmpty();
    empty.message = s.settingsTranscriptionTermsEmptyBody();
    empty.layout = NolkEmptyStateLayout::page;
    empty.messageMaxWidth = 240;
    empty.fill = true;
    auto *state = new NolkEmptyState(std::move(empty));
    state->setObjectName(u"personal-terms-empty"_s);
    auto *view = new SettingsPanelScrollView({state});
    // Together with the stretch on the first item, this lets the empty state grow to the height of
    // the viewport instead of sitting at the top.
    view->setWidgetResizable(true);
    view->column()->setStretch(0, 1);
    return view;
}

// The host keeps these callbacks beyond this call, so they hold guarded pointers. Texts are
// resolved now and copied, which is why a language change has to set the header again.
void TranscriptionSettingsPanel::setTermsHeader()
{
    if (!m_host.onHeaderChanged)
        return;
    const S s = S::of(this);
    const QPointer<TranscriptionSettingsPanel> self(this);
    const QString addLabel = s.settingsTranscriptionTermsAddAction();
    m_host.onHeaderChanged(SettingsSubpageHeader {
        s.settingsTranscriptionPersonalTerms(),
        [self] {
            if (self)
                self->goHub();
        },
        [self, addLabel](QWidget *parent) -> QWidget * {
            auto *button = new NolkButton(addLabel, parent);
            button->setObjectName(u"personal-terms-add"_s);
            button->setVariant(NolkButtonVariant::primary);
            button->setSize(NolkControlSize::xs);
            button->setWeight(NolkTextWeight::semibold);
            button->setLeadingIcon(u"assets/icons/nolk/plus.svg"_s);
            button->setFocusPolicy(Qt::StrongFocus);
            button->setOnPressed([self] {
                if (self)
                    self->openAddTermsDialog();
            });
            return button;
        },
    });
}

// m_view changes first, because rebuild() and the load that follows both decide by it what to
// draw. The list is fetched again on every opening, with a known list showing meanwhile.
void TranscriptionSettingsPanel::openPersonalTerms()
{
    m_view = View::personalTerms;
    rebuild();
    setTermsHeader();
    loadTerms();
}

// Reverses openPersonalTerms(). The focus goes to the row that led to the terms view, which exists
// only after the rebuild; if the hub shows its loading or error page instead, the focus is left
// alone.
void TranscriptionSettingsPanel::goHub()
{
    m_view = View::hub;
    rebuild();
    if (m_host.onHeaderChanged)
        m_host.onHeaderChanged(std::nullopt);
    if (QWidget *row = m_body ? m_body->findChild<QWidget *>(u"transcription-terms-row"_s) : nullptr)
        row->setFocus(Qt::OtherFocusReason);
}

// The widgets hold translated strings and not keys, so they are built anew in the new language.
// The hub has no header of its own, so the header is renewed for the terms view alone.
void TranscriptionSettingsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
        if (m_view == View::personalTerms)
            setTermsHeader();
    }
}

// Loads.

void TranscriptionSettingsPanel::loadLanguage()
{
    spawn(kTranscriptionPanelTag, u"load language"_s, runLoadLanguage(this));
}

// Called with a live panel, and a QCoro task runs at once up to its first wait, so self needs no
// check before the co_await. Without a user it ends as a failure, which brings up the error page
// if no language is known.
QCoro::Task<> TranscriptionSettingsPanel::runLoadLanguage(QPointer<TranscriptionSettingsPanel> self)
{
    const QString user = self->userId();
    if (user.isEmpty()) {
        self->m_languageLoading = false;
        self->m_languageFailed = true;
        if (self->m_view == View::hub)
            self->rebuild();
        co_return;
    }
    // Remembers whether the loading state was already on, as on a first load. In that case the
    // rebuild is skipped, since it would replace the loading page with the same page.
    const bool shown = self->m_languageLoading;
    self->m_languageLoading = true;
    self->m_languageFailed = false;
    if (!shown && self->m_view == View::hub)
        self->rebuild();
    QCoro::Task<std::optional<TranscribeLanguagePreference>> loading
        = self->m_repository->fetchTranscribeLanguage(user);
    std::optional<TranscribeLanguagePreference> language = co_await std::move(loading);
    if (!self)
        co_return;
    // A failed fetch also clears the previous preference, and that is what lets buildHub() show
    // the error page with its retry.
    self->m_languageFailed = !language;
    self->m_language = std::move(language);
    self->m_languageLoading = false;
    // The terms view shows nothing of the language, so rebuilding it would only cost its focus and
    // scroll position.
    if (self->m_view == View::hub)
        self->rebuild();
}

// Loads the categories in the background and reports no failure; runCategoryDialog() fetches them
// again if they are still missing when a row is tapped.
QCoro::Task<> TranscriptionSettingsPanel::runLoadCategories(QPointer<TranscriptionSettingsPanel> self)
{
    const QString user = self->userId();
    if (user.isEmpty())
        co_return;
    // The counter is shared with applyCategories(). If this load takes number 1 and a save then
    // takes 2, the load's answer finds 1 against 2 and is dropped, so it cannot overwrite the
    // newer choice.
    const int seq = ++self->m_categoryRequestSeq;
    QCoro::Task<std::optional<AsrHotwordCatalog>> loading = self->m_repository->fetchHotwordCategories(user);
    std::optional<AsrHotwordCatalog> catalog = co_await std::move(loading);
    if (!self || seq != self->m_categoryRequestSeq || !catalog)
        co_return;
    self->m_hotwordCatalog = std::move(catalog);
    if (self->m_view == View::hub)
        self->rebuild();
}

void TranscriptionSettingsPanel::loadTerms()
{
    spawn(kTranscriptionPanelTag, u"load terms"_s, runLoadTerms(this));
}

// Loads the grouped terms and rebuilds if their view is showing. runAddTerms() and runTermDetail()
// await it directly, so that they can go on once the new list stands.
QCoro::Task<> TranscriptionSettingsPanel::runLoadTerms(QPointer<TranscriptionSettingsPanel> self)
{
    const QString user = self->userId();
    if (user.isEmpty()) {
        self->m_termsLoading = false;
        self->m_termsFailed = true;
        // Without a user the old list must go, as buildPersonalTerms() would otherwise keep
        // showing it instead of the error.
        self->m_terms.reset();
        if (self->m_view == View::personalTerms)
            self->rebuild();
        co_return;
    }
    self->m_termsLoading = true;
    self->m_termsFailed = false;
    // While a reload runs the old list stays.
    if (!self->m_terms && self->m_view == View::personalTerms)
        self->rebuild();
    QCoro::Task<std::optional<PersonalTermsGrouped>> loading = self->m_repository->fetchPersonalTerms(user);
    std::optional<PersonalTermsGrouped> terms = co_await std::move(loading);
    if (!self)
        co_return;
    self->m_termsFailed = !terms;
    // On failure this empties the list, so a failed reload ends on the error page and not on the
    // old terms.
    self->m_terms = std::move(terms);
    self->m_termsLoading = false;
    if (self->m_view == View::personalTerms)
        self->rebuild();
}

// Language.

void TranscriptionSettingsPanel::openLanguageDialog()
{
    // Starts from "system" when no preference is known, so the dialog has a row to check.
    const QString current = m_language ? m_language->selectedId() : u"system"_s;
    const QPointer<TranscriptionSettingsPanel> self(this);
    // The dialog can call this after the panel has gone, and then shows the plain code.
    const std::function<QString(QString)> label
        = [self](const QString &code) { return self ? self->languageLabel(code) : code; };
    // The lambda is not a coroutine itself; it passes its pointer by value to selectLanguage(),
    // whose frame keeps a copy. The running save therefore does not depend on the lambda staying
    // alive.
    const TranscribeLanguageSelect select = [self](QString code) { return selectLanguage(self, std::move(code)); };
    spawn(kTranscriptionPanelTag, u"language dialog"_s, runLanguageDialog(self, current, label, select));
}

// Waits until the dialog has closed, whatever the outcome. The saving has happened by way of
// select, so all that is left is to give the focus back to the row.
QCoro::Task<> TranscriptionSettingsPanel::runLanguageDialog(QPointer<TranscriptionSettingsPanel> self, QString current,
                                                            std::function<QString(QString)> label,
                                                            TranscribeLanguageSelect select)
{
    QCoro::Task<> shown = showTranscribeLanguageDialog(self, current, label, select);
    co_await std::move(shown);
    if (self)
        self->focusRow(u"transcription-language-row"_s);
}

// The row that opened a dialog takes the keyboard back; the view may have been rebuilt meanwhile.
void TranscriptionSettingsPanel::focusRow(const QString &key)
{
    if (!m_body)
        return;
    // A row that has vanished, such as that of a removed term, leaves the keyboard on the body so
    // that it stays within the panel.
    QWidget *row = m_body->findChild<QWidget *>(key);
    (row ? row : m_body.data())->setFocus(Qt::OtherFocusReason);
}

// Serves as the dialog's select callback: true closes the dialog, false makes it return to the
// previous choice. The hub behind the dialog follows the same steps from its own copy in
// m_language.
QCoro::Task<bool> TranscriptionSettingsPanel::selectLanguage(QPointer<TranscriptionSettingsPanel> self, QString code)
{
    if (!self)
        co_return false;
    const QString user = self->userId();
    if (user.isEmpty())
        co_return false;
    // A full copy taken before the change, so that a failure restores the resolved language and
    // the system flag along with the code.
    const std::optional<TranscribeLanguagePreference> previous = self->m_language;
    const bool system = code == u"system";
    // A provisional value until the server answers. Choosing "ja-JP" gives ja-JP for both
    // languages and followSystem false; choosing "system" sets the flag and keeps the language
    // resolved before, or an empty one if none was known.
    self->m_language = TranscribeLanguagePreference {
        .transcribeLanguage = code,
        .resolvedLanguage = system ? (previous ? previous->resolvedLanguage : QString()) : code,
        .followSystem = system,
    };
    self->rebuild();
    QCoro::Task<std::optional<TranscribeLanguagePreference>> saving
        = self->m_repository->updateTranscribeLanguage(code, user);
    std::optional<TranscribeLanguagePreference> saved = co_await std::move(saving);
    if (!self)
        co_return false;
    if (saved) {
        // The server's answer replaces the provisional value, as it may resolve the system choice
        // to another language.
        self->m_language = std::move(saved);
        self->rebuild();
        co_return true;
    }
    self->m_language = previous;
    self->rebuild();
    NolkToastOptions options;
    options.tone = NolkTone::danger;
    // Reported here because the dialog itself reverts without a message.
    showNolkToast(self, S::of(self).settingsTranscriptionLanguageSaveFailed(), std::move(options));
    co_return false;
}

// Categories.

void TranscriptionSettingsPanel::openCategoryDialog(const QString &type)
{
    spawn(kTranscriptionPanelTag, u"category dialog"_s, runCategoryDialog(this, type));
}

// Uses the catalog already loaded and fetches one if there is none, so the dialog never opens
// without data. After closing, the focus returns to the row of the type that was opened.
QCoro::Task<> TranscriptionSettingsPanel::runCategoryDialog(QPointer<TranscriptionSettingsPanel> self, QString type)
{
    std::optional<AsrHotwordCatalog> catalog = self->m_hotwordCatalog;
    if (!catalog) {
        QCoro::Task<std::optional<AsrHotwordCatalog>> loading
            = self->m_repository->fetchHotwordCategories(self->userId());
        catalog = co_await std::move(loading);
        if (!self)
            co_return;
    }
    if (!catalog) {
        showNolkToast(self, S::of(self).settingsTranscriptionListLoadFailed());
        co_return;
    }
    // Stored before the dialog opens, so the hub's summaries and applyCategories() start from the
    // same catalog as the dialog.
    self->m_hotwordCatalog = catalog;
    // Keeps a copy of the opened catalog as a base for applyCategories(), in case the panel has
    // none at the time of the save.
    const HotwordCategoryApply apply = [self, type, opened = *catalog](QList<qint64> sent, QList<qint64> ids) {
        return applyCategories(self, type, opened, std::move(sent), std::move(ids));
    };
    QCoro::Task<> shown = showHotwordCategoryDialog(self, type, *catalog, apply);
    co_await std::move(shown);
    if (self)
        self->focusRow(type == kTranscriptionFunctionType ? u"transcription-function-row"_s
                                                          : u"transcription-industry-row"_s);
}

// Applies a choice without the dialog. As in the dialog, the ids to send are computed from the
// catalog before the change. applyCategories() takes its arguments by value, so the local catalog
// may go out of scope while the save runs.
QCoro::Task<bool> TranscriptionSettingsPanel::applyCategorySelection(QString type, QList<qint64> ids)
{
    const AsrHotwordCatalog catalog = m_hotwordCatalog.value_or(AsrHotwordCatalog {});
    return applyCategories(this, type, catalog, catalog.categoryIdsReplacing(type, ids), ids);
}

// Shows the selection in the hub, saves it, and returns the outcome to the dialog, which keeps its
// own copy and shows the toast on failure. Without a panel or a user it answers false and changes
// nothing.
QCoro::Task<bool> TranscriptionSettingsPanel::applyCategories(QPointer<TranscriptionSettingsPanel> self, QString type,
                                                              AsrHotwordCatalog opened, QList<qint64> sent,
                                                              QList<qint64> ids)
{
    if (!self)
        co_return false;
    const QString user = self->userId();
    if (user.isEmpty())
        co_return false;
    // Taking a new number also makes a category load that is still under way drop its answer.
    const int seq = ++self->m_categoryRequestSeq;
    const std::optional<AsrHotwordCatalog> previous = self->m_hotwordCatalog;
    self->m_hotwordCatalog = previous.value_or(opened).withSelection(type, ids);
    self->rebuild();
    QCoro::Task<bool> saving = self->m_repository->replaceHotwordCategories(std::move(sent), user);
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return false;
    // Rolls back only if no later load or save has begun. If this save holds number 4 and another
    // has taken 5, its failure leaves the catalog to the newer request, though false is still
    // returned.
    if (!saved && seq == self->m_categoryRequestSeq) {
        self->m_hotwordCatalog = previous;
        self->rebuild();
    }
    co_return saved;
}

// Terms.

void TranscriptionSettingsPanel::openAddTermsDialog()
{
    spawn(kTranscriptionPanelTag, u"add terms"_s, runAddTerms(this));
}

// No value means the dialog closed without a result, and nothing is reloaded. A count of 0 shows
// no tip but still reloads the list.
QCoro::Task<> TranscriptionSettingsPanel::runAddTerms(QPointer<TranscriptionSettingsPanel> self)
{
    const QString user = self->userId();
    if (user.isEmpty())
        co_return;
    QCoro::Task<std::optional<int>> adding = showAddPersonalTermsDialog(
        self, user, personalTermsFileHooks(self, self->m_host.container, self->m_host.authService));
    const std::optional<int> added = co_await std::move(adding);
    if (!self || !added)
        co_return;
    if (*added > 0)
        showSettingsTip(self, S::of(self).settingsTranscriptionTermsAddedCount(*added));
    QCoro::Task<> reloading = runLoadTerms(self);
    co_await std::move(reloading);
    // Checked again after the reload, because the user may have gone back to the hub meanwhile,
    // where this header would be wrong.
    if (self && self->m_view == View::personalTerms)
        self->setTermsHeader();
}

void TranscriptionSettingsPanel::openTermDetail(const PersonalTermItem &item)
{
    spawn(kTranscriptionPanelTag, u"term detail"_s, runTermDetail(this, item));
}

// An item with a blank id is not opened, since both saving and removing address the term by its
// id.
QCoro::Task<> TranscriptionSettingsPanel::runTermDetail(QPointer<TranscriptionSettingsPanel> self,
                                                        PersonalTermItem item)
{
    const QString user = self->userId();
    if (user.isEmpty() || item.id.trimmed().isEmpty())
        co_return;
    // The set includes the opened term itself; the dialog takes it out before it checks an edit.
    const QSet<QString> existing = self->m_terms ? self->m_terms->normalizedTerms() : QSet<QString>();
    QCoro::Task<std::optional<PersonalTermDetailResult>> showing
        = showPersonalTermDetailDialog(self, existing, self->m_repository, item, user);
    const std::optional<PersonalTermDetailResult> result = co_await std::move(showing);
    if (!self || !result)
        co_return;
    // The reload is awaited before the focus is set, because it replaces the rows and a row
    // focused earlier would be deleted.
    QCoro::Task<> reloading = runLoadTerms(self);
    co_await std::move(reloading);
    if (!self)
        co_return;
    if (self->m_view == View::personalTerms) {
        self->setTermsHeader();
        // After a save this finds the row of the same id in the new list. After a removal there is
        // no such row, and focusRow() falls back to the body.
        self->focusRow(u"personal-term-"_s + item.id);
    }
    // A removal shows no tip, as the missing row tells the result.
    if (*result == PersonalTermDetailResult::saved)
        showSettingsTip(self, S::of(self).settingsTranscriptionUpdated());
}

} // namespace nolk
