/*
 * Lets the user say who spoke a transcript segment, by picking a listed candidate or typing a
 * name, and saves the choice through three injected service functions. The constructor builds the
 * widgets and starts _load, which fills the candidate list. A tapped row goes through
 * _applyCandidate and a typed name through _applyManualName; both end in _submit, which closes the
 * route with the result or shows a banner. State lives in plain members: rebuildList turns it into
 * rows and refresh into visibility, banner and button state, so code that changes a member calls
 * whichever of them shows it.
 */
#include "app/pages/meeting/detail/widgets/meeting_speaker_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/meeting_speaker_avatar.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Labels the coroutines this dialog spawns without awaiting them.
constexpr QStringView kMeetingSpeakerDialogTag = u"MeetingSpeakerDialog";

// A coroutine's by-value parameters live in its frame, so this holds the service until the reply
// is in. The lambdas that call it are not coroutines themselves: a capture would live only as long
// as the lambda object, which could go away with the dialog during the wait.
QCoro::Task<MeetingSpeakerListResult> loadSpeakersKeeping(std::shared_ptr<const MeetingService> service,
                                                          QString meetingId)
{
    QCoro::Task<MeetingSpeakerListResult> loading = service->fetchCandidateSpeakers(std::move(meetingId));
    co_return co_await std::move(loading);
}

QCoro::Task<MeetingSpeakerCandidateResult> addSpeakerKeeping(std::shared_ptr<const MeetingService> service,
                                                             QString meetingId, QString name)
{
    QCoro::Task<MeetingSpeakerCandidateResult> adding
        = service->addCandidateSpeaker(std::move(meetingId), std::move(name));
    co_return co_await std::move(adding);
}

QCoro::Task<MeetingActionResult> updateSpeakerKeeping(std::shared_ptr<const MeetingService> service,
                                                      MeetingSpeakerUpdateArgs args)
{
    QCoro::Task<MeetingActionResult> updating = service->updateMeetingSpeaker(std::move(args));
    co_return co_await std::move(updating);
}

} // namespace

MeetingSpeakerDialogServices meetingSpeakerDialogServices(std::shared_ptr<const MeetingService> service)
{
    // Without a service the three functions stay empty, and the dialog tests each before calling
    // it: loading then shows the session-expired text, and a save ends in the failure banner.
    if (!service)
        return {};
    MeetingSpeakerDialogServices services;
    services.speakerLoader
        = [service](QString meetingId) { return loadSpeakersKeeping(service, std::move(meetingId)); };
    services.speakerAdder = [service](QString meetingId, QString name) {
        return addSpeakerKeeping(service, std::move(meetingId), std::move(name));
    };
    services.speakerUpdater
        = [service](MeetingSpeakerUpdateArgs args) { return updateSpeakerKeeping(service, std::move(args)); };
    return services;
}

MeetingSpeakerDialog::MeetingSpeakerDialog(NolkDialogRoute &route, QString meetingId, MeetingTranscriptSegment segment,
                                           MeetingSpeakerDialogServices services, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_meetingId(std::move(meetingId))
    , m_segment(std::move(segment))
    , m_services(std::move(services))
    , m_bannerTimer(new Timer(this))
{
    setObjectName(u"meeting-speaker-dialog"_s);
    const S s = S::of(&route);
    const NolkSpaceMetrics space = nolkSpace(&route);
    // One shot per failed save. On timeout only the save flag is cleared, so refresh can bring
    // back a load error that the save banner had covered.
    m_bannerTimer->setSingleShot(true);
    connect(m_bannerTimer, &Timer::timeout, this, [this] {
        m_saveFailed = false;
        refresh();
    });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(space.inlineTight()));
    m_bannerBox = new QWidget;
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bannerBox);
    m_spinner = new NolkSpinner;
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_list = new QWidget;
    m_list->setObjectName(u"meeting-speaker-candidates"_s);
    m_list->setAccessibleName(s.meetingSpeakerCandidates());
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    column->addWidget(m_list);

    NolkTextField::Params field;
    field.hint = s.meetingSpeakerNamePlaceholder();
    field.semanticLabel = s.meetingSpeakerNamePlaceholder();
    field.size = NolkTextFieldSize::compact;
    field.maxLines = 1;
    field.inputFormatters.append([](const QString &oldText, const QString &newText) {
        return MeetingSpeakerNameInputFormatter::formatEditUpdate({oldText}, {newText}).text;
    });
    // Each edit runs refresh again, because whether Apply has an action depends on the current
    // text.
    field.onChanged = [this](const QString &) { refresh(); };
    // Submitting from the field does not pass through the button, so _applyManualName checks the
    // name again itself.
    field.onSubmitted
        = [this](const QString &) { spawn(kMeetingSpeakerDialogTag, u"apply name"_s, _applyManualName()); };
    m_field = new NolkTextField(std::move(field));
    m_field->setObjectName(kManualInputKey.toString());
    column->addWidget(m_field);

    auto *footer = new QWidget;
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(nolkPx(space.inlineTight()));
    // The box starts checked, since m_replaceAll starts true. The callback stores the new value
    // and also writes it back to the box to keep the two equal; it reads m_replaceAllBox through
    // this at click time, when the assignment is long done.
    m_replaceAllBox = new NolkCheckbox(m_replaceAll, s.meetingReplaceSpeakerAll(meetingSegmentSpeakerLabel(m_segment)),
                                       [this](bool value) {
                                           m_replaceAll = value;
                                           m_replaceAllBox->setValue(value);
                                       });
    m_replaceAllBox->setObjectName(kReplaceAllKey.toString());
    m_replaceAllBox->setShape(NolkCheckboxShape::circle);
    m_replaceAllBox->setSize(NolkCheckboxSize::compact);
    m_replaceAllBox->setFocusPolicy(Qt::StrongFocus);
    footerLayout->addWidget(m_replaceAllBox);
    m_apply = new NolkButton(s.meetingApplySpeakerName());
    m_apply->setObjectName(kApplyKey.toString());
    m_apply->setSize(NolkControlSize::sm);
    m_apply->setVariant(NolkButtonVariant::primary);
    m_apply->setFocusPolicy(Qt::StrongFocus);
    footerLayout->addWidget(m_apply, 0, Qt::AlignRight);

    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(s.meetingEditSpeakerTitle());
    panel.message = s.meetingEditSpeakerDescription();
    panel.closeLabel = s.meetingEditSpeakerClose();
    // The route is held by a QPointer, so a close request after the route is gone does nothing.
    panel.onClose = [this] {
        if (m_route)
            m_route->dismiss();
    };
    panel.body = body;
    panel.footer = footer;
    panel.width = NolkDesktopDialogWidth::compact;
    panel.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(panel), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    // Puts the widgets into the loading state: spinner shown, list and field hidden. It
    // dereferences the banner box, spinner, list, field and button, so it has to come after all of
    // them are created.
    refresh();
    // Kept last because _load has no suspension point when there is no loader: it can then run to
    // its end, including rebuildList and refresh, before the constructor returns.
    spawn(kMeetingSpeakerDialogTag, u"load"_s, _load());
}

MeetingSpeakerDialog::~MeetingSpeakerDialog()
{
    // The timeout handler uses members of this dialog, so the timer is stopped while they still
    // exist.
    m_bannerTimer->stop();
}

// Two kinds have a text of their own; any other value, an empty one included, counts as
// recognized.
QString MeetingSpeakerDialog::_sourceLabel(const MeetingSpeakerCandidate &candidate)
{
    const S s = S::current();
    if (candidate.kind == u"CURRENT_USER"_s)
        return s.meetingSpeakerSourceParticipant();
    if (candidate.kind == u"CUSTOM_IN_RECORDING"_s)
        return s.meetingSpeakerSourceUserCreated();
    return s.meetingSpeakerSourceRecognized();
}

bool MeetingSpeakerDialog::nameApplicable() const
{
    // Both checks use the trimmed text, the same form _submit sends: three spaces count as empty,
    // and spaces around a name do not count towards the limit.
    const QString name = m_field->text().trimmed();
    return !name.isEmpty() && isMeetingSpeakerNameWithinLimit(name);
}

QCoro::Task<> MeetingSpeakerDialog::_load()
{
    MeetingSpeakerListResult result;
    if (m_services.speakerLoader) {
        // The dialog can be destroyed while the reply is pending. The guard sits in the coroutine
        // frame, not in the dialog, so it can still be read afterwards; members may be touched
        // only once it has been checked.
        const QPointer<MeetingSpeakerDialog> guard(this);
        QCoro::Task<MeetingSpeakerListResult> loading = m_services.speakerLoader(m_meetingId);
        result = co_await std::move(loading);
        if (!guard)
            co_return;
    } else {
        result.resMessage = S::current().meetingSessionExpired();
    }
    m_loading = false;
    // List and error are taken over independently, so a reply that carries both shows the
    // candidates under the error banner.
    m_candidates = result.candidates;
    m_loadError = result.resMessage;
    m_selectedSpeakerId.reset();
    // Preselects the segment's present speaker. If that speaker is not among the candidates, the
    // selection stays empty and no row is marked.
    for (const MeetingSpeakerCandidate &candidate : std::as_const(m_candidates)) {
        if (candidate.speakerId == m_segment.speakerId) {
            m_selectedSpeakerId = candidate.speakerId;
            break;
        }
    }
    rebuildList();
    refresh();
}

// Takes the candidate by value: the rebuild below discards the tapped row along with the handler
// that held its copy, while the coroutine still needs the data for the save.
QCoro::Task<> MeetingSpeakerDialog::_applyCandidate(MeetingSpeakerCandidate candidate)
{
    // Tested before the selection and the field change, so a tap during a running save leaves both
    // as they are.
    if (m_submitting)
        co_return;
    m_selectedSpeakerId = candidate.speakerId;
    // The picked candidate replaces any typed name; with the field empty, refresh also takes the
    // action away from Apply.
    m_field->setText(QString());
    rebuildList();
    refresh();
    QCoro::Task<> submitting = _submit(std::move(candidate));
    // Nothing may touch a member after this wait, since a successful save closes the dialog.
    co_await std::move(submitting);
}

QCoro::Task<> MeetingSpeakerDialog::_applyManualName()
{
    if (!nameApplicable() || m_submitting)
        co_return;
    QCoro::Task<> submitting = _submit();
    co_await std::move(submitting);
}

// With a candidate given, only the update is sent. Without one, the typed name is first added as a
// new candidate, and the update then uses the candidate that came back.
QCoro::Task<> MeetingSpeakerDialog::_submit(std::optional<MeetingSpeakerCandidate> selected)
{
    // The flag is set below before the first wait, so a second submit arriving while the server is
    // answering ends here.
    if (m_submitting)
        co_return;
    // Ends the countdown of an earlier failure, whose banner goes away with the refresh below.
    m_bannerTimer->stop();
    m_submitting = true;
    m_saveFailed = false;
    // Rows take their disabled state when they are built, so the list is rebuilt whenever
    // m_submitting changes while the dialog stays open.
    rebuildList();
    refresh();
    const QString name = m_field->text().trimmed();
    const QPointer<MeetingSpeakerDialog> guard(this);
    if (!selected) {
        for (const MeetingSpeakerCandidate &candidate : std::as_const(m_candidates)) {
            // The comparison is exact and case-sensitive: with a candidate "Ann", typing " Ann "
            // is trimmed and matches, while "ann" does not and goes on to be added.
            if (candidate.speakerName == name) {
                // The name is taken: nothing is sent.
                m_submitting = false;
                rebuildList();
                _showSaveFailedBanner();
                co_return;
            }
        }
        MeetingSpeakerCandidateResult added;
        if (m_services.speakerAdder) {
            QCoro::Task<MeetingSpeakerCandidateResult> adding = m_services.speakerAdder(m_meetingId, name);
            added = co_await std::move(adding);
            if (!guard)
                co_return;
        }
        // An error message counts as failure even when a candidate came with it.
        if (!added.candidate || added.resMessage) {
            m_submitting = false;
            rebuildList();
            _showSaveFailedBanner();
            co_return;
        }
        selected = added.candidate;
    }
    // Starts out as a failure, so a missing updater takes the same path as a refused save.
    MeetingActionResult updated = MeetingActionResult::failure(S::current().meetingActionFailed());
    if (m_services.speakerUpdater) {
        MeetingSpeakerUpdateArgs args {.meetingId = m_meetingId,
                                       .replaceAll = m_replaceAll,
                                       .segmentId = m_segment.segmentId,
                                       .speaker = *selected};
        QCoro::Task<MeetingActionResult> updating = m_services.speakerUpdater(std::move(args));
        updated = co_await std::move(updating);
        if (!guard)
            co_return;
    }
    // m_submitting stays true on success, so no further save can start while the route closes. The
    // result is built from the coroutine's own copy of the candidate.
    if (updated.isSuccess()) {
        if (m_route)
            m_route->popWith(MeetingSpeakerEditResult {*selected, m_replaceAll});
        co_return;
    }
    m_submitting = false;
    rebuildList();
    _showSaveFailedBanner();
}

void MeetingSpeakerDialog::_showSaveFailedBanner()
{
    // Restarting gives each failure the full 3000 ms, whatever was left of an earlier countdown.
    m_bannerTimer->stop();
    m_saveFailed = true;
    refresh();
    // On the runtime clock, so a test's fake clock ends it.
    m_bannerTimer->start(kBannerDuration);
}

void MeetingSpeakerDialog::rebuildList()
{
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    // Later: the row that was tapped may still be in its own click.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        const MeetingSpeakerCandidate &candidate = m_candidates.at(i);
        NolkCompactContactRow::Params row;
        row.name = candidate.speakerName;
        row.avatar = new MeetingSpeakerAvatar(candidate.speakerAvatar, candidate.speakerId, candidate.speakerName);
        row.detail = _sourceLabel(candidate);
        // An empty selection compares unequal to any id, so no row is selected then.
        row.selected = m_selectedSpeakerId == candidate.speakerId;
        // The last row gets no divider: with three candidates, rows 0 and 1 have one, and for row
        // 2 the test 3 < 3 fails.
        row.showDivider = i + 1 < m_candidates.size();
        row.disabled = m_submitting;
        // Captures a copy of the candidate, not the reference, so the handler does not depend on
        // m_candidates staying unchanged.
        row.onTap
            = [this, candidate] { spawn(kMeetingSpeakerDialogTag, u"apply candidate"_s, _applyCandidate(candidate)); };
        auto *view = new NolkCompactContactRow(std::move(row));
        view->setObjectName(kOptionKeyPrefix + candidate.speakerId);
        view->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(view);
    }
}

void MeetingSpeakerDialog::refresh()
{
    const S s = S::of(this);
    // A failed save outranks a load error; when its time is up the value falls from 1 back to 2 if
    // a load error is still held.
    const int banner = m_saveFailed ? 1 : (m_loadError ? 2 : 0);
    // refresh runs on each edit of the name, so the banner is recreated only when its kind
    // changes.
    if (banner != m_bannerShown) {
        m_bannerShown = banner;
        delete m_banner;
        m_banner = nullptr;
        if (banner == 1) {
            m_banner = new NolkBanner(s.meetingSpeakerSaveFailedTitle(), NolkTone::danger, std::nullopt,
                                      u"assets/icons/nolk/warning.svg"_s);
            m_banner->setObjectName(kSaveFailedKey.toString());
        } else if (banner == 2) {
            m_banner = new NolkBanner(*m_loadError, NolkTone::danger, std::nullopt, u"assets/icons/nolk/warning.svg"_s);
            m_banner->setObjectName(kLoadFailedKey.toString());
        }
        if (m_banner)
            m_bannerBox->layout()->addWidget(m_banner);
    }
    // Hidden when empty, so that the column leaves no spacing for it.
    m_bannerBox->setVisible(m_banner != nullptr);
    m_spinner->setVisible(m_loading);
    m_list->setVisible(!m_loading);
    m_field->setVisible(!m_loading);
    m_apply->setLoading(m_submitting);
    // Without an action the button is off: a name within the limit turns it on.
    m_apply->setOnPressed(nameApplicable() ? std::function<void()>(
                              [this] { spawn(kMeetingSpeakerDialogTag, u"apply name"_s, _applyManualName()); })
                                           : std::function<void()>());
}

QCoro::Task<std::optional<MeetingSpeakerEditResult>> showMeetingSpeakerDialog(QWidget *context, QString meetingId,
                                                                              MeetingTranscriptSegment segment,
                                                                              MeetingSpeakerDialogServices services)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    // The captures are copied into the dialog rather than moved out, so the builder keeps its
    // values after a call.
    NolkDialogBuilder build = [meetingId = std::move(meetingId), segment = std::move(segment),
                               services = std::move(services)](NolkDialogRoute &route) -> QWidget * {
        return new MeetingSpeakerDialog(route, meetingId, segment, services);
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<MeetingSpeakerEditResult>> shown
        = showNolkDialog<MeetingSpeakerEditResult>(context, std::move(build), options);
    co_return co_await std::move(shown);
}

} // namespace nolk
