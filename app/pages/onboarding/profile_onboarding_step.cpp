/*
 * Shows the profile step as one of three views: a spinner while the context loads, the form, or
 * the review of a spoken introduction. rebuild() picks the view from m_organized and the loaded
 * context and replaces the old one whole, so what must survive lives in members: the typed text,
 * the chosen codes, the busy flag and the error. The voice answer belongs to the step, not to a
 * view, and its result leads to the review through showReview(). Saving and deferring are
 * coroutines that set m_busy, rebuild, await the repository and then leave the step or show the
 * error.
 */
#include "app/pages/onboarding/profile_onboarding_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/pages/onboarding/ai_extraction_step.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/pages/onboarding/onboarding_voice_answer.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/media/upload_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kProfileStepTag = u"ProfileOnboardingStep";
constexpr QStringView kCustomIndustryKey = u"customIndustry";

QString valueIn(const OnboardingTextMap &map, const QString &key)
{
    // The map is a list of pairs, so the first match wins. A missing key reads the same as an
    // empty value.
    for (const auto &[name, value] : map) {
        if (name == key)
            return value;
    }
    return {};
}

QWidget *sectionLabel(const QString &text)
{
    return new NolkText(text, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::medium);
}

// The microphone row that opens the voice sheet.
class VoiceEntryRow final : public OnboardingPressableRow {
public:
    VoiceEntryRow(const QString &caption, const QString &a11y, std::function<void()> onPressed)
    {
        setObjectName(u"onboarding-profile-voice-entry"_s);
        setSemanticLabel(a11y);
        // An empty function leaves the row without an action, which is how a busy form switches it
        // off.
        setOnPressed(std::move(onPressed));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        auto *mic = new NolkIcon(u"assets/icons/nolk/mic.svg"_s);
        mic->setIconSize(18);
        mic->setColorRole(&NolkColors::actionAccent);
        row->addWidget(mic);
        row->addWidget(new NolkText(caption, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::medium),
                       1);
        auto *chevron = new NolkIcon(u"assets/icons/nolk/chevron-right.svg"_s);
        chevron->setIconSize(16);
        chevron->setColorRole(&NolkColors::textTertiary);
        row->addWidget(chevron);
    }
};

} // namespace

ProfileOnboardingStep::ProfileOnboardingStep(ProviderContainer &container, Params params,
                                             AudioRecorderService &recorder, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_repository(container.read(profileOnboardingRepositoryProvider))
    , m_host(new QVBoxLayout(this))
    , m_recorder(recorder)
{
    setObjectName(u"profile-onboarding-step"_s);
    m_host->setContentsMargins(0, 0, 0, 0);
    ProviderContainer *store = &container;
    // The step is both parent and host, so the answer goes with it, and the sheet lies over the
    // step and survives a rebuild of the view below.
    m_voice = new OnboardingVoiceAnswer(
        OnboardingVoiceAnswer::Variant::introduction, this, recorder,
        [store] { return std::make_shared<UploadService>(store->read(authServiceProvider)); }, m_repository);
    const QPointer<ProfileOnboardingStep> self(this);
    m_voice->onOrganized = [self](const ProfileVoiceOrganizeResult &result) {
        if (self)
            self->showReview(result);
    };
    // A context that arrives during the review is not drawn, as a rebuild would throw away the
    // review's own state. backToForm() reads the latest context anyway. The callback holds a bare
    // pointer, so the subscription must not outlast the step.
    m_contextSubscription = container.listen(profileOnboardingContextProvider, [this](const auto &, const auto &) {
        if (!m_organized)
            rebuild();
    });
    // Comes last, since rebuild() already uses m_voice.
    rebuild();
}

// The voice answer, a child, stops a recording it started.
ProfileOnboardingStep::~ProfileOnboardingStep() = default;

std::optional<ProfileOnboardingContext> ProfileOnboardingStep::currentContext() const
{
    const AsyncValue<std::optional<ProfileOnboardingContext>> loaded
        = m_container.read(profileOnboardingContextProvider);
    // Empty while loading, after an error, and also when the load succeeded with no context.
    if (loaded.hasValue())
        return *loaded.value();
    return std::nullopt;
}

ProfileOnboardingIndustry
ProfileOnboardingStep::selectedRole(const std::optional<ProfileOnboardingContext> &context) const
{
    if (!context || context->industries.isEmpty())
        return ProfileOnboardingIndustry {u"other"_s, QString(), {}};
    const QString code = m_roleCode.value_or(context->industries.first().code);
    for (const ProfileOnboardingIndustry &role : context->industries) {
        if (role.code == code)
            return role;
    }
    // The chosen code may be missing from a newly loaded list. With b and c loaded and a chosen, b
    // is returned, while m_roleCode keeps a.
    return context->industries.first();
}

QString ProfileOnboardingStep::selectedRoleCode() const
{
    return selectedRole(currentContext()).code;
}

void ProfileOnboardingStep::fitFields(const ProfileOnboardingIndustry &role)
{
    OnboardingTextMap fitted;
    // Rebuilds the map in the order of the role's form fields. Keys both roles share keep their
    // text, others are dropped and new ones start empty: {x: 1, y: 2} fitted to y and z becomes
    // {y: 2, z: empty}.
    for (const ProfileOnboardingFieldDef &field : role.formFields())
        fitted.emplace_back(field.key, valueIn(m_fields, field.key));
    m_fields = std::move(fitted);
}

void ProfileOnboardingStep::maybePrefill(const ProfileOnboardingContext &context)
{
    // Runs once per step, because buildForm() calls it on every build and a second pass would
    // replace typed text with the saved profile.
    if (m_prefilled)
        return;
    m_prefilled = true;
    const ProfileOnboardingProfile &saved = context.profile;
    if (!context.businessIndustries.isEmpty()) {
        // The first entry is the default, and the saved code replaces it just when the list still
        // offers it.
        m_businessCode = context.businessIndustries.first().code;
        for (const ProfileOnboardingIndustry &industry : context.businessIndustries) {
            if (saved.businessIndustry && industry.code == *saved.businessIndustry) {
                m_businessCode = industry.code;
                break;
            }
        }
    }
    if (context.industries.isEmpty())
        return;
    m_roleCode = context.industries.first().code;
    const QString savedRole = saved.industry.value_or(QString()).trimmed();
    for (const ProfileOnboardingIndustry &role : context.industries) {
        // The same rule for the role: a saved code that is blank or no longer listed leaves the
        // first one chosen.
        if (!savedRole.isEmpty() && role.code == savedRole) {
            m_roleCode = role.code;
            break;
        }
    }
    // Has to come before the loop below, which fills existing entries and adds none.
    fitFields(selectedRole(context));
    m_company = saved.company.value_or(QString()).trimmed();
    // The custom industry is stored beside the saved field map, not in it, so its key needs its
    // own source.
    for (auto &[key, text] : m_fields)
        text = key == kCustomIndustryKey ? saved.customIndustry.value_or(QString()).trimmed()
                                         : valueIn(saved.fields, key).trimmed();
}

void ProfileOnboardingStep::selectRole(const QString &code)
{
    // A save in progress was started with the old role, so the choice is frozen until it ends.
    if (m_busy)
        return;
    m_roleCode = code;
    // A new role starts empty, also the one already chosen; the company stays.
    for (auto &entry : m_fields)
        entry.second.clear();
    rebuild();
}

void ProfileOnboardingStep::tapBusinessIndustry(const QString &code)
{
    if (m_busy)
        return;
    // A second tap on the chosen chip clears it to an empty string, not to an unset value.
    // saveAndFinish() passes that on as an empty code.
    m_businessCode = m_businessCode == code ? QString() : code;
    rebuild();
}

void ProfileOnboardingStep::setFieldText(const QString &key, const QString &text)
{
    // Stores the text without a rebuild, which would replace the field under the cursor. A key
    // that the current role does not have is ignored.
    for (auto &entry : m_fields) {
        if (entry.first == key)
            entry.second = text;
    }
}

void ProfileOnboardingStep::rebuild()
{
    // Focus and offset are read while the old view still has its names and its place on the
    // screen. On the first call m_view is null, which the helpers accept.
    const QString focused = focusedObjectNameIn(this);
    // Only the same screen keeps its offset: the form and the review start at the top.
    const bool wasReview = m_review != nullptr;
    // From form to form both sides are false and the offset is kept; from form to review they are
    // false and true, so it becomes 0.
    const int scrolled = wasReview == m_organized.has_value() ? scrolledOffsetIn(m_view) : 0;
    retireView(m_view);
    m_view = nullptr;
    m_review = nullptr;
    if (m_organized) {
        const QPointer<ProfileOnboardingStep> self(this);
        AiExtractionStep::Params review;
        // The review gets its own copy, so m_organized can be reset while the old review is still
        // waiting for deletion.
        review.result = *m_organized;
        review.onFinished = m_params.onFinished;
        review.onManualEntry = [self] {
            if (self)
                self->backToForm(false);
        };
        review.onRerecord = [self] {
            if (self)
                self->backToForm(true);
        };
        review.currentStep = m_params.currentStep;
        review.totalSteps = m_params.totalSteps;
        review.stepLabels = m_params.stepLabels;
        review.embedded = m_params.embedded;
        ProviderContainer *store = &m_container;
        m_review = new AiExtractionStep(m_container, std::move(review), m_recorder, [store] {
            return std::make_shared<UploadService>(store->read(authServiceProvider));
        });
        m_view = m_review;
    } else {
        const AsyncValue<std::optional<ProfileOnboardingContext>> loaded
            = m_container.read(profileOnboardingContextProvider);
        if (!loaded.hasValue() && !loaded.hasError()) {
            auto *spinner = new QWidget;
            auto *centre = new QVBoxLayout(spinner);
            centre->addWidget(new NolkSpinner, 0, Qt::AlignCenter);
            m_view = spinner;
        } else {
            const std::optional<ProfileOnboardingContext> context
                = loaded.hasValue() ? *loaded.value() : std::optional<ProfileOnboardingContext>();
            m_view = buildForm(context);
        }
    }
    m_host->addWidget(m_view);
    m_view->show();
    refocusObjectNamed(m_view, focused);
    restoreScrolledOffset(m_view, scrolled);
    // The new view is added above its older siblings and would cover an open recording sheet.
    if (m_voice->sheet())
        m_voice->sheet()->raise();
}

QWidget *ProfileOnboardingStep::buildForm(const std::optional<ProfileOnboardingContext> &context)
{
    const S &s = S::current();
    // Comes before selectedRole(), because the prefill sets the code that it reads.
    if (context)
        maybePrefill(*context);
    const ProfileOnboardingIndustry role = selectedRole(context);
    // Needed on each build, since the role or its field list may have changed. setFieldText()
    // writes to existing entries alone, so each field shown below must have one.
    fitFields(role);
    const QPointer<ProfileOnboardingStep> self(this);
    // While busy the controls are built without callbacks, so m_busy has to be followed by a
    // rebuild to take effect.
    const bool enabled = !m_busy;

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (context && !context->industries.isEmpty()) {
        column->addWidget(sectionLabel(s.onboardingExtraRole()));
        auto *chips = new QWidget;
        auto *wrap = new MeetingRecordWrapLayout(8, 8, chips);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (const ProfileOnboardingIndustry &entry : context->industries) {
            auto *chip = new NolkChip(entry.label, false);
            // The code in the name lets the rebuild after a press find the same chip and give it
            // the focus again.
            chip->setObjectName(u"onboarding-profile-role-"_s + entry.code);
            chip->setAppearance(NolkChipAppearance::outline);
            // Compared with the resolved role, not with m_roleCode, so a fallback to the first
            // role is also shown as chosen.
            chip->setSelected(entry.code == role.code);
            chip->setFocusPolicy(Qt::StrongFocus);
            if (enabled) {
                const QString code = entry.code;
                chip->setOnPressed([self, code] {
                    if (self)
                        self->selectRole(code);
                });
            }
            wrap->addWidget(chip);
        }
        column->addWidget(chips);
    }
    if (context && !context->businessIndustries.isEmpty()) {
        column->addWidget(sectionLabel(s.onboardingProfileIndustry()));
        auto *chips = new QWidget;
        auto *wrap = new MeetingRecordWrapLayout(8, 8, chips);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (const ProfileOnboardingIndustry &entry : context->businessIndustries) {
            auto *chip = new NolkChip(entry.label, false);
            chip->setObjectName(u"onboarding-profile-industry-"_s + entry.code);
            chip->setAppearance(NolkChipAppearance::outline);
            // No chip is marked while no code is set, as after a tap that cleared the choice.
            chip->setSelected(m_businessCode && entry.code == *m_businessCode);
            chip->setFocusPolicy(Qt::StrongFocus);
            if (enabled) {
                const QString code = entry.code;
                chip->setOnPressed([self, code] {
                    if (self)
                        self->tapBusinessIndustry(code);
                });
            }
            wrap->addWidget(chip);
        }
        column->addWidget(chips);
    }

    // The company once, then the role's own fields.
    const ProfileOnboardingFieldDef company = context && context->companyField()
        ? *context->companyField()
        : ProfileOnboardingFieldDef {u"company"_s, s.onboardingProfileCompany(), s.onboardingProfileCompanyHint()};
    auto *fields = new QWidget;
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(12, 4, 12, 4);
    fieldColumn->setSpacing(0);
    const auto addField = [&](const ProfileOnboardingFieldDef &def, const QString &text, const QString &name,
                              std::function<void(const QString &)> onEdited) {
        // A divider goes before each field but the first: three fields get two.
        if (fieldColumn->count() > 0)
            fieldColumn->addWidget(new NolkDivider(Qt::Horizontal));
        auto *field = new NolkInlineTextField(
            def.label, def.placeholder.isEmpty() ? std::nullopt : std::optional(def.placeholder), enabled);
        field->setObjectName(name);
        field->setText(text);
        // The inner editor holds the focus while typing, so it needs a name of its own for the
        // focus to return after a rebuild.
        field->lineEdit()->setObjectName(name + u"-edit"_s);
        field->lineEdit()->setAccessibleName(def.label);
        // textEdited fires for the user's input and not for setText(), so filling the field does
        // not write back into the step.
        QObject::connect(field->lineEdit(), &QLineEdit::textEdited, field,
                         [onEdited](const QString &edited) { onEdited(edited); });
        fieldColumn->addWidget(field);
    };
    // The company lives outside m_fields, so fitFields() and a change of role do not touch it.
    addField(company, m_company, u"onboarding-profile-company"_s, [self](const QString &text) {
        if (self)
            self->m_company = text;
    });
    for (const ProfileOnboardingFieldDef &def : role.formFields()) {
        const QString key = def.key;
        addField(def, valueIn(m_fields, key), u"onboarding-profile-field-"_s + key, [self, key](const QString &text) {
            if (self)
                self->setFieldText(key, text);
        });
    }
    column->addWidget(new NolkSurface(NolkSurfaceVariant::outline, fields));

    auto *voice = new VoiceEntryRow(s.onboardingProfileVoiceShortcut(), s.onboardingProfileVoiceA11y(),
                                    enabled ? std::function<void()>([self] {
                                        // Busy is tested again at the press, because this row may
                                        // have been built before the flag was set.
                                        if (self && !self->m_busy)
                                            self->m_voice->open();
                                    })
                                            : std::function<void()>());
    column->addWidget(new NolkSurface(NolkSurfaceVariant::subtle, voice));

    QWidget *banner = nullptr;
    // The text stays in m_errorText, so the banner comes back on each rebuild until the next save
    // or defer clears it.
    if (m_errorText) {
        auto *retry = new NolkTextLink(s.commonRetry(), [self] {
            if (self)
                spawn(kProfileStepTag, u"save"_s, self->saveAndFinish());
        });
        retry->setObjectName(u"onboarding-profile-retry"_s);
        retry->setFocusPolicy(Qt::StrongFocus);
        banner = new NolkBanner(*m_errorText, NolkTone::warning, std::nullopt, std::nullopt, retry);
        banner->setObjectName(u"onboarding-profile-error"_s);
        column->addWidget(banner);
    }
    column->addStretch();

    QScrollArea *scroll = makeOnboardingScroll(body);
    if (banner) {
        // Below the fields: brought into view once laid out.
        const QPointer<QScrollArea> area(scroll);
        // Both pointers are weak, as another rebuild may have removed this form by the time the
        // timer runs.
        const QPointer<QWidget> shown(banner);
        QTimer::singleShot(0, scroll, [area, shown] {
            if (area && shown)
                area->ensureWidgetVisible(shown);
        });
    }

    // Shared by the secondary button and the layout's own skip, so both take the same path out.
    const std::function<void()> defer = [self] {
        if (self)
            spawn(kProfileStepTag, u"defer"_s, self->deferAndFinish());
    };
    NolkDesktopActionGroup::Params actions;
    actions.secondaryLabel = s.onboardingProfileSkip();
    actions.secondaryVariant = NolkButtonVariant::ghost;
    actions.primaryLabel = s.onboardingProfileFinish();
    actions.primaryLoading = m_busy;
    if (enabled) {
        actions.onSecondary = defer;
        actions.onPrimary = [self] {
            if (self)
                spawn(kProfileStepTag, u"save"_s, self->saveAndFinish());
        };
    }

    auto *aside = new NolkText(s.onboardingProfileAside(), NolkTextVariant::caption, NolkTextTone::secondary,
                               NolkTextWeight::regular);
    DesktopOnboardingLayout::Params layout;
    layout.currentStep = m_params.currentStep;
    layout.totalSteps = m_params.totalSteps;
    layout.stepLabels = m_params.stepLabels;
    layout.embedded = m_params.embedded;
    layout.title = s.onboardingProfileTitle();
    layout.description = s.onboardingProfileDescription();
    layout.aside = aside;
    layout.content = scroll;
    layout.actions = makeOnboardingActions(std::move(actions));
    if (enabled)
        layout.onSkip = defer;
    return new DesktopOnboardingLayout(std::move(layout));
}

void ProfileOnboardingStep::showReview(const ProfileVoiceOrganizeResult &result)
{
    // Setting this is what makes rebuild() choose the review.
    m_organized = result;
    rebuild();
}

void ProfileOnboardingStep::backToForm(bool rerecord)
{
    // The typed text and the chosen codes were not touched by the review, so the form comes back
    // as it was left.
    m_organized.reset();
    rebuild();
    // Opened after the rebuild, so that the sheet lies above the new form and takes the focus
    // last.
    if (rerecord)
        m_voice->open();
}

QCoro::Task<> ProfileOnboardingStep::saveAndFinish()
{
    // Saving and deferring share the flag, so neither can start while the other waits for its
    // answer.
    if (m_busy)
        co_return;
    const Guard guard(this);
    const std::optional<ProfileOnboardingContext> context = currentContext();
    const ProfileOnboardingIndustry role = selectedRole(context);
    m_busy = true;
    m_errorText.reset();
    // Shows the loading state and drops the callbacks before the request goes out.
    rebuild();

    // Three cases: unset when no business industries were offered, empty when the user cleared the
    // choice, otherwise the chosen code.
    std::optional<QString> businessIndustry;
    if (context && !context->businessIndustries.isEmpty())
        businessIndustry = m_businessCode.value_or(QString());
    std::optional<QString> customIndustry;
    OnboardingTextMap fields;
    for (const auto &[key, text] : m_fields) {
        const QString trimmed = text.trimmed();
        // The custom industry travels as its own argument, as it is read in maybePrefill(). Blank
        // texts are left out: with a set to " x " and b to spaces, just a with "x" is sent.
        if (key == kCustomIndustryKey) {
            if (!trimmed.isEmpty())
                customIndustry = trimmed;
        } else if (!trimmed.isEmpty()) {
            fields.emplace_back(key, trimmed);
        }
    }
    // The local copy keeps the repository alive during the await even if the step is destroyed.
    const std::shared_ptr<ProfileOnboardingRepository> repository = m_repository;
    QCoro::Task<ProfileOnboardingActionResult> saving
        = repository->saveProfile(businessIndustry, m_company, customIndustry, std::move(fields), role.code);
    const ProfileOnboardingActionResult saved = co_await std::move(saving);
    if (!guard)
        co_return;
    // Cleared before the rebuild, which would otherwise draw a form without actions.
    m_busy = false;
    if (saved.ok) {
        // Comes before onFinished, which may destroy the step; nothing of the step is used after
        // that call.
        rebuild();
        if (m_params.onFinished)
            m_params.onFinished();
        co_return;
    }
    // The texts stay in the members, so a retry sends what the user had typed.
    m_errorText = saved.failureText(S::current().onboardingProfileSaveFailed());
    rebuild();
}

QCoro::Task<> ProfileOnboardingStep::deferAndFinish()
{
    if (m_busy)
        co_return;
    const Guard guard(this);
    m_busy = true;
    m_errorText.reset();
    rebuild();
    const std::shared_ptr<ProfileOnboardingRepository> repository = m_repository;
    QCoro::Task<ProfileOnboardingActionResult> deferring = repository->defer();
    const ProfileOnboardingActionResult deferred = co_await std::move(deferring);
    // If the step went during the await, its callbacks are not run either.
    if (!guard)
        co_return;
    m_busy = false;
    if (!deferred.ok)
        m_errorText = deferred.failureText(S::current().onboardingProfileActionFailed());
    rebuild();
    // The step is left, done or not.
    const std::function<void()> leave = m_params.onDismissed ? m_params.onDismissed : m_params.onFinished;
    // The local copy keeps the callback alive even if it destroys the step and m_params with it.
    // It is onFinished when no onDismissed was given.
    if (leave)
        leave();
}

void ProfileOnboardingStep::changeEvent(QEvent *event)
{
    // Labels are read from S when a view is built, so a new language needs a new view. Typed text
    // is kept in the members and carries over.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace nolk
