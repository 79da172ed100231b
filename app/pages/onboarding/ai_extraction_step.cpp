/*
 * Draws the review page from a few plain members and draws it again from scratch whenever one of
 * them changes. The constructor turns the voice result into rows, shows them and starts fetching
 * follow-up questions, which join the page when they arrive. Row controls and the voice answer
 * change the stored rows, not the widgets, and then ask for a redraw; typing is the exception and
 * only stores the text. Saving marks the page busy, which takes the handlers off its buttons and
 * questions, sends the rows, and ends either in the finish callback or in a warning banner above
 * which the rows stand unchanged.
 */
#include "app/pages/onboarding/ai_extraction_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/pages/onboarding/profile_onboarding_industries.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kReviewTag = u"AiExtractionStep";

// A label carried by the row itself wins over the one looked up by key. The lookup runs at each
// draw, so those labels follow the current language, while a row's own label stays as it was
// stored.
QString rowLabel(const S &s, const ProfileReviewRow &row)
{
    return row.customLabel ? *row.customLabel : profileExtraLabel(s, row.key);
}

// A follow-up question, pressed to answer it by voice.
class FollowupQuestionRow final : public OnboardingPressableRow {
public:
    // The question is cut to one line on screen, so the whole text goes into the semantic label.
    // An empty onTap is allowed for and is what the page passes while a save is running.
    FollowupQuestionRow(const QString &question, const QString &actionLabel, std::function<void()> onTap)
    {
        setSemanticLabel(question);
        setOnPressed(std::move(onTap));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto *text = new NolkText(question, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        text->setMaxLines(1);
        row->addWidget(text, 1);
        row->addWidget(
            new NolkText(actionLabel, NolkTextVariant::caption, NolkTextTone::accent, NolkTextWeight::medium));
    }
};

} // namespace

// The initialisers run in the order the members are declared: params is moved into m_params first,
// so the rows must be made from m_params.result, as params is already emptied by then.
AiExtractionStep::AiExtractionStep(ProviderContainer &container, Params params, AudioRecorderService &recorder,
                                   OnboardingVoiceAnswer::UploadsFactory uploads, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_repository(container.read(profileOnboardingRepositoryProvider))
    , m_rows(profileReviewRowsFrom(m_params.result))
    , m_host(new QVBoxLayout(this))
{
    setObjectName(u"ai-extraction-step"_s);
    m_host->setContentsMargins(0, 0, 0, 0);
    // Must exist before the first rebuild(), which asks m_voice for its sheet at the end; the
    // pointer has no value until this line.
    m_voice = new OnboardingVoiceAnswer(OnboardingVoiceAnswer::Variant::followup, this, recorder, std::move(uploads),
                                        m_repository);
    const QPointer<AiExtractionStep> self(this);
    m_voice->onConfirm = [self] {
        if (self)
            self->appendFollowupAnswer();
    };
    // The page is shown at once with the rows alone. The questions come from a separate request,
    // so a slow or failed answer never holds up the review.
    rebuild();
    spawn(kReviewTag, u"followupQuestions"_s, loadFollowupQuestions());
}

// The voice answer, a child, stops a recording it started.
AiExtractionStep::~AiExtractionStep() = default;

// Questions are matched by their text, not by position: with A, B and C loaded and B answered, the
// result is A and C. Two questions with the same text therefore leave the list together.
QStringList AiExtractionStep::remainingQuestions() const
{
    QStringList remaining;
    for (const QString &question : m_questions) {
        if (!m_answered.contains(question))
            remaining.append(question);
    }
    return remaining;
}

// The local copy of the repository pointer keeps it alive across the wait even if the step is
// destroyed, and the guard is checked before any member is touched again. An empty answer leaves
// the page as it is, with no error shown.
QCoro::Task<> AiExtractionStep::loadFollowupQuestions()
{
    const Guard guard(this);
    const std::shared_ptr<ProfileOnboardingRepository> repository = m_repository;
    QCoro::Task<std::optional<ProfileOnboardingFollowupQuestions>> loading = repository->fetchFollowupQuestions();
    const std::optional<ProfileOnboardingFollowupQuestions> loaded = co_await std::move(loading);
    if (!guard || !loaded)
        co_return;
    m_questions = loaded->questions;
    rebuild();
}

// Called when the voice answer is confirmed. It needs both the kept result and the question it
// belongs to and does nothing if either is absent. The merge changes m_rows in place, and the
// question is marked as answered before the redraw so that it drops out of the list.
void AiExtractionStep::appendFollowupAnswer()
{
    const std::optional<ProfileVoiceOrganizeResult> &answer = m_voice->keptResult();
    const std::optional<QString> &question = m_voice->question();
    if (!answer || !question)
        return;
    const S &s = S::current();
    mergeFollowupAnswer(m_rows, *answer, *question, s.onboardingExtractionMeetingSuffix(),
                        s.onboardingExtractionFollowup());
    m_answered.insert(*question);
    rebuild();
}

// Builds one row's widgets from m_rows[index]. The object names are made from the index, and
// rebuild() relies on them to give the focus back to the same control in the new view, so they
// must stay the same between two draws.
QWidget *AiExtractionStep::buildRow(qsizetype index)
{
    const S &s = S::current();
    const ProfileReviewRow &row = m_rows.at(size_t(index));
    const QString label = rowLabel(s, row);
    const QString name = u"onboarding-review-row-"_s + QString::number(index);
    const QPointer<AiExtractionStep> self(this);
    // The one way for the row's controls to change the data. It finds the row again by index at
    // each call, because a reference kept from this draw could dangle once a merge has changed the
    // vector, and it ignores an index past the end. With redraw set, the view holding the calling
    // control is replaced before this returns.
    const auto change = [self, index](std::function<void(ProfileReviewRow &)> apply, bool redraw) {
        if (!self || size_t(index) >= self->m_rows.size())
            return;
        apply(self->m_rows.at(size_t(index)));
        if (redraw)
            self->rebuild();
    };

    auto *view = new QWidget;
    view->setObjectName(name);
    auto *line = new QHBoxLayout(view);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(8);
    auto *caption
        = new NolkText(label + u'\uFF1A', NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::medium);
    caption->setMaxLines(1);
    caption->setFixedWidth(132);
    line->addWidget(caption);
    if (row.editing) {
        NolkTextField::Params field;
        field.text = row.text;
        field.size = NolkTextFieldSize::compact;
        field.semanticLabel = label;
        field.autofocus = true;
        // Each keystroke is stored at once but not redrawn, since a rebuild would replace the
        // field while the user is typing in it.
        field.onChanged = [change](const QString &text) {
            change([text](ProfileReviewRow &edited) { edited.text = text; }, false);
        };
        field.onSubmitted = [change](const QString &) { change([](ProfileReviewRow &) {}, true); };
        auto *edit = new NolkTextField(std::move(field));
        edit->setObjectName(name + u"-field"_s);
        line->addWidget(edit, 1);
    } else {
        auto *value
            = new NolkText(row.text, NolkTextVariant::body,
                           row.confirmed ? NolkTextTone::primary : NolkTextTone::secondary, NolkTextWeight::regular);
        value->setObjectName(name + u"-value"_s);
        value->setMaxLines(1);
        line->addWidget(value, 1);
    }
    if (!row.confirmed) {
        auto *badge = new NolkBadge(s.onboardingExtractionLowConfidence(), NolkTone::warning);
        badge->setObjectName(name + u"-badge"_s);
        line->addWidget(badge);
    }
    // Redraws after each toggle, because the text tone and the low-confidence badge both follow
    // the confirmed flag.
    auto *check = new NolkCheckbox(row.confirmed, QString(), [change](bool confirmed) {
        change([confirmed](ProfileReviewRow &toggled) { toggled.confirmed = confirmed; }, true);
    });
    check->setObjectName(name + u"-check"_s);
    check->setShape(NolkCheckboxShape::circle);
    check->setSize(NolkCheckboxSize::compact);
    check->setEnabledState(!m_busy);
    // After the state: each change of the box names it by its own (empty) label again.
    check->setSemanticLabel(label);
    check->setFocusPolicy(Qt::StrongFocus);
    line->addWidget(check);
    auto *edit = new NolkIconButton(row.editing ? u"assets/icons/nolk/check.svg"_s : u"assets/icons/nolk/pencil.svg"_s,
                                    (row.editing ? s.onboardingExtractionSave() : s.onboardingExtractionEdit()) + u' '
                                        + label);
    edit->setObjectName(name + u"-edit"_s);
    edit->setSize(NolkControlSize::sm);
    edit->setToolTip((row.editing ? s.onboardingExtractionSave() : s.onboardingExtractionEdit()) + u' ' + label);
    edit->setFocusPolicy(Qt::StrongFocus);
    // Flips between reading and editing. Closing the field needs no copying of text, as every
    // change has already been stored in the row. While a save runs the button gets no handler at
    // all.
    if (!m_busy)
        edit->setOnPressed(
            [change] { change([](ProfileReviewRow &flipped) { flipped.editing = !flipped.editing; }, true); });
    line->addWidget(edit);
    return view;
}

// Replaces the whole view. The focused name and the scroll offset live in the old widgets, so they
// are read before the old view is retired and put back once the new one is in place. On the first
// call m_view is still null and is handed to the helpers like that.
void AiExtractionStep::rebuild()
{
    const S &s = S::current();
    const QString focused = focusedObjectNameIn(this);
    const int scrolled = scrolledOffsetIn(m_view);
    retireView(m_view);
    const QPointer<AiExtractionStep> self(this);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NolkText(s.onboardingExtractionSectionTitle(), NolkTextVariant::titleSmall,
                                   NolkTextTone::primary, NolkTextWeight::semibold));
    column->addWidget(new NolkText(s.onboardingExtractionSectionDesc(), NolkTextVariant::caption,
                                   NolkTextTone::secondary, NolkTextWeight::regular));
    if (!m_rows.empty()) {
        auto *rows = new QWidget;
        auto *rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(0);
        for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
            // The divider goes before each row but the first, so three rows get two dividers and
            // none hangs at either end.
            if (i > 0)
                rowsColumn->addWidget(new NolkDivider(Qt::Horizontal));
            rowsColumn->addWidget(buildRow(i));
        }
        auto *panel = new NolkSurface(NolkSurfaceVariant::outline, rows);
        panel->setObjectName(u"onboarding-review-rows"_s);
        column->addWidget(panel);
    }
    const QStringList remaining = remainingQuestions();
    if (!remaining.isEmpty()) {
        column->addWidget(new NolkText(s.onboardingExtractionFollowup(), NolkTextVariant::caption,
                                       NolkTextTone::secondary, NolkTextWeight::medium));
        auto *questions = new QWidget;
        auto *questionColumn = new QVBoxLayout(questions);
        questionColumn->setContentsMargins(0, 0, 0, 0);
        questionColumn->setSpacing(0);
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            if (i > 0)
                questionColumn->addWidget(new NolkDivider(Qt::Horizontal));
            const QString question = remaining.at(i);
            std::function<void()> onTap;
            // While busy the rows get an empty handler. The handler itself looks at m_busy again
            // when tapped, so a tap on a row drawn earlier can't open the voice sheet during a
            // save.
            if (!m_busy) {
                onTap = [self, question] {
                    if (self && !self->m_busy)
                        self->m_voice->open(question);
                };
            }
            auto *row = new FollowupQuestionRow(question, s.onboardingExtractionVoiceAnswer(), std::move(onTap));
            // Numbered by place among the remaining questions, so the names move up: once the
            // first of three is answered, the second becomes number 0.
            row->setObjectName(u"onboarding-review-question-"_s + QString::number(i));
            questionColumn->addWidget(row);
        }
        auto *panel = new NolkSurface(NolkSurfaceVariant::outline, questions);
        panel->setObjectName(u"onboarding-review-questions"_s);
        column->addWidget(panel);
    }
    if (m_errorText) {
        auto *banner = new NolkBanner(*m_errorText, NolkTone::warning);
        banner->setObjectName(u"onboarding-review-error"_s);
        column->addWidget(banner);
    }
    column->addStretch();
    QScrollArea *scroll = makeOnboardingScroll(body);

    QWidget *aside = nullptr;
    // The aside is left out when the transcript is absent or only white space: "  " trims to an
    // empty string and aside stays null.
    if (const QString transcript = m_params.result.transcript.value_or(QString()).trimmed(); !transcript.isEmpty()) {
        auto *quote = new QWidget;
        auto *quoteColumn = new QVBoxLayout(quote);
        quoteColumn->setSpacing(6);
        quoteColumn->addWidget(new NolkMonoLabel(s.onboardingExtractionOriginal(), NolkTextTone::tertiary));
        auto *text = new NolkText(u'\u201C' + transcript + u'\u201D', NolkTextVariant::caption, NolkTextTone::secondary,
                                  NolkTextWeight::regular);
        text->setObjectName(u"onboarding-review-transcript"_s);
        text->setMaxLines(6);
        quoteColumn->addWidget(text);
        aside = new NolkSurface(NolkSurfaceVariant::subtle, quote);
    }

    NolkDesktopActionGroup::Params actions;
    actions.secondaryLabel = s.onboardingExtractionRerecord();
    actions.primaryLabel = s.onboardingProfileFinish();
    actions.primaryLoading = m_busy;
    // Left empty while saving, so neither finishing twice nor recording again can be started from
    // the buttons; the skip link below is held back in the same way.
    if (!m_busy) {
        actions.onSecondary = m_params.onRerecord;
        actions.onPrimary = [self] {
            if (self)
                spawn(kReviewTag, u"save"_s, self->saveAndFinish());
        };
    }
    DesktopOnboardingLayout::Params layout;
    layout.currentStep = m_params.currentStep;
    layout.totalSteps = m_params.totalSteps;
    layout.stepLabels = m_params.stepLabels;
    layout.embedded = m_params.embedded;
    layout.title = s.onboardingExtractionTitle();
    layout.description = s.onboardingExtractionDescription();
    layout.aside = aside;
    layout.content = scroll;
    layout.actions = makeOnboardingActions(std::move(actions));
    layout.skipLabel = s.onboardingExtractionManual();
    if (!m_busy)
        layout.onSkip = m_params.onManualEntry;
    m_view = new DesktopOnboardingLayout(std::move(layout), this);
    m_host->addWidget(m_view);
    // Shown explicitly before the focus is restored, because a widget that isn't visible yet can't
    // take the focus at once.
    m_view->show();
    refocusObjectNamed(m_view, focused);
    restoreScrolledOffset(m_view, scrolled);
    // A new child is stacked above its older siblings, so an open voice sheet is raised again or
    // the fresh view would cover it.
    if (m_voice->sheet())
        m_voice->sheet()->raise();
}

// The busy flag is set before the first wait, so a second call while one is running returns at
// once. The redraw after it shows the loading state and clears any earlier error.
QCoro::Task<> AiExtractionStep::saveAndFinish()
{
    if (m_busy)
        co_return;
    const Guard guard(this);
    m_busy = true;
    m_errorText.reset();
    const AsyncValue<std::optional<ProfileOnboardingContext>> loaded
        = m_container.read(profileOnboardingContextProvider);
    // A context that has no value is passed on as none, so the save goes ahead without it instead
    // of waiting.
    const std::optional<ProfileOnboardingContext> context
        = loaded.hasValue() ? *loaded.value() : std::optional<ProfileOnboardingContext>();
    rebuild();
    // The request is built from the rows before the wait, so text typed while the save is running
    // isn't part of it.
    ProfileSaveRequest save = profileSaveFromReview(m_rows, context);
    const std::shared_ptr<ProfileOnboardingRepository> repository = m_repository;
    QCoro::Task<ProfileOnboardingActionResult> saving
        = repository->saveProfile(std::move(save.businessIndustry), std::move(save.company), std::nullopt,
                                  std::move(save.fields), std::move(save.industry), std::move(save.extra));
    const ProfileOnboardingActionResult saved = co_await std::move(saving);
    if (!guard)
        co_return;
    m_busy = false;
    if (saved.ok) {
        rebuild();
        // Comes last and after the redraw, because the callback may take this step off the screen
        // or destroy it; no member is used once it returns.
        if (m_params.onFinished)
            m_params.onFinished();
        co_return;
    }
    m_errorText = saved.failureText(S::current().onboardingProfileSaveFailed());
    rebuild();
}

void AiExtractionStep::changeEvent(QEvent *event)
{
    // The labels are read from S::current() while building, so a change of language needs a full
    // redraw; the rows and the user's edits are kept, as they live outside the view.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace nolk
