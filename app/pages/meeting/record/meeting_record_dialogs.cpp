/*
 * Shows the dialogs of the record window as coroutines that finish with the user's answer. A show
 * function hands over a builder, the builder makes a panel around a body, and a button pops a
 * result through the route to the awaiting caller. The stop and limit dialogs share one body
 * class, whose discard button asks again and then awaits the caller's action before it pops.
 * MeetingRecordWindowViews puts these dialogs behind the session's interface and gives a neutral
 * answer once its window is gone. A dialog can vanish during a wait, so callbacks and coroutines
 * hold guarded pointers.
 */
#include "app/pages/meeting/record/meeting_record_dialogs.h"

#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_input_device_selection.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One of the stacked buttons, given in the order shown from top to bottom. A button with a result
// closes the dialog with it. The one without a result does not close anything by itself: its final
// value is the body's m_discardResult, popped only after the discard has succeeded.
struct MeetingRecordEndButtonSpec {
    QString label;
    NolkButtonVariant variant;
    QStringView key;
    std::optional<QVariant> result; // none: the discard flow
};

// The body of the stop and limit dialogs: a message and stacked buttons, one
// of which discards after a second confirmation. While the discard runs no
// button works and the dialog cannot be closed.
class MeetingRecordEndDialogBody final : public QWidget {
public:
    // The text and buttons become children of this widget through its layout and go with it.
    // discardResult is kept apart from the button list because it may be popped only after
    // onDiscard has reported success.
    MeetingRecordEndDialogBody(NolkDialogRoute &route, const QString &message,
                               const QList<MeetingRecordEndButtonSpec> &buttons, QVariant discardResult,
                               MeetingRecordDiscardAction onDiscard)
        : m_route(&route)
        , m_discardResult(std::move(discardResult))
        , m_onDiscard(std::move(onDiscard))
    {
        const NolkSpaceMetrics space = nolkSpace(&route);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(nolkPx(space.stackRelated()));
        auto *text = new NolkText(message, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        text->setObjectName(u"meeting-record-end-dialog-message"_s);
        column->addWidget(text);
        column->addSpacing(nolkPx(space.inlineTight()));
        for (const MeetingRecordEndButtonSpec &spec : buttons) {
            auto *button = new NolkButton(spec.label);
            button->setObjectName(spec.key.toString());
            button->setVariant(spec.variant);
            button->setSize(NolkControlSize::sm);
            button->setWeight(NolkTextWeight::semibold);
            button->setFullWidth(true);
            button->setFocusPolicy(Qt::StrongFocus);
            column->addWidget(button);
            // The button is stored next to its result, not wired here, because applyActions()
            // builds the press handler from both and has to do so again whenever m_discarding
            // changes.
            m_buttons.append({button, spec.result});
        }
        applyActions();
    }

    // The panel makes its close button anew when it rebuilds: it is looked up each time.
    void setPanel(NolkDesktopDialogPanel *panel)
    {
        // The panel takes the finished body as a parameter, so it is made later than the body and
        // cannot be a constructor argument. Running applyActions() again brings the new panel's
        // close button in line with the current state.
        m_panel = panel;
        applyActions();
    }
    bool discarding() const { return m_discarding; }

    // The way out for the result buttons and for the stop dialog's close button. A result that
    // arrives while a discard runs is dropped, so the dialog cannot close under the running
    // action. For the same reason runDiscard() has to clear m_discarding before it calls this.
    void pop(const QVariant &result)
    {
        if (!m_discarding && m_route)
            m_route->pop(result);
    }

private:
    struct Entry {
        QPointer<NolkButton> button;
        std::optional<QVariant> result;
    };

    // Derives the state of the buttons from m_discarding, so it must run after each change of that
    // flag or of m_panel. While a discard runs, the handlers are empty, the discard button shows
    // its loading state and the close button is hidden; afterwards the same loop puts the handlers
    // back.
    void applyActions()
    {
        for (const Entry &entry : std::as_const(m_buttons)) {
            if (!entry.button)
                continue;
            if (!entry.result) {
                entry.button->setLoading(m_discarding);
                entry.button->setOnPressed(m_discarding ? std::function<void()>() : [this] { startDiscard(); });
                continue;
            }
            // Copied out so that the lambda owns its value: entry is only a reference to the list
            // element of this pass.
            const QVariant result = *entry.result;
            entry.button->setOnPressed(m_discarding ? std::function<void()>() : [this, result] { pop(result); });
        }
        // m_panel stays null for the limit dialog, which never calls setPanel(), and a panel may
        // have no close button, so both are checked.
        if (m_panel && m_panel->closeButton())
            m_panel->closeButton()->setVisible(!m_discarding);
    }

    void setDiscarding(bool discarding)
    {
        m_discarding = discarding;
        applyActions();
    }

    // A press handler cannot wait, so the flow is spawned as a coroutine of its own. It gets a
    // guarded pointer instead of this, because the dialog may be gone before the flow ends.
    void startDiscard()
    {
        if (m_discarding)
            return;
        spawn(u"MeetingRecordDialogs", u"discard"_s, runDiscard(QPointer<MeetingRecordEndDialogBody>(this)));
    }

    // Asks, locks the dialog, runs the action, unlocks, then pops. It is static and reaches the
    // body only through self, since the coroutine can outlive the widget; self and the route are
    // therefore checked again after each wait. If the action returns false, the dialog stays open
    // with its buttons working again, and the user can retry or choose otherwise.
    static QCoro::Task<> runDiscard(QPointer<MeetingRecordEndDialogBody> self)
    {
        const S texts = S::current();
        NolkConfirmationDialogOptions options;
        options.title = texts.meetingRecordStopDiscardConfirmTitle();
        options.message = texts.meetingRecordStopDiscardConfirmBody();
        options.confirmLabel = texts.meetingRecordStopDiscardConfirm();
        options.cancelLabel = texts.meetingRecordStopDiscardCancel();
        options.confirmVariant = NolkButtonVariant::danger;
        options.barrierDismissible = false;
        QCoro::Task<std::optional<bool>> asked = showNolkConfirmationDialog(self, std::move(options));
        const std::optional<bool> answer = co_await std::move(asked);
        // An empty optional does not equal true, so a confirmation closed without an answer stops
        // here just like a refusal. The m_discarding test covers two confirmations answered one
        // after the other: the second must not run the action again.
        if (!self || !self->m_route || answer != true || self->m_discarding)
            co_return;
        self->setDiscarding(true);
        // Copied into the coroutine frame because the body, and m_onDiscard with it, may be
        // destroyed while the action is still running. With an empty action discarded stays false,
        // so the dialog is only unlocked and not closed.
        const MeetingRecordDiscardAction action = self->m_onDiscard;
        bool discarded = false;
        if (action) {
            QCoro::Task<bool> run = action();
            discarded = co_await std::move(run);
        }
        if (!self || !self->m_route)
            co_return;
        // Unlocking comes first, as pop() ignores results while m_discarding is set; in the other
        // order a successful discard would leave the dialog open.
        self->setDiscarding(false);
        if (discarded)
            self->pop(self->m_discardResult);
    }

    // Becomes null when the route is destroyed; pop() then does nothing, and runDiscard() ends at
    // its next check.
    QPointer<NolkDialogRoute> m_route;
    QVariant m_discardResult;
    MeetingRecordDiscardAction m_onDiscard;
    QList<Entry> m_buttons;
    QPointer<NolkDesktopDialogPanel> m_panel;
    bool m_discarding = false;
};

// Shared by the stop and limit dialogs, so that a stray click beside either one is not taken for
// an answer.
NolkDialogOptions endDialogOptions()
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    return options;
}

} // namespace

// The end button pops endAndTranscribe, the cancel button and the panel's close button pop
// cancelled, and discard is popped by the body after its own flow. onDiscard is captured by value
// and copied into the body, so the body does not depend on this frame.
QCoro::Task<MeetingRecordStopDialogResult> MeetingRecordStopDialog::show(QWidget *context,
                                                                         MeetingRecordDiscardAction onDiscard)
{
    NolkDialogBuilder build = [onDiscard](NolkDialogRoute &route) -> QWidget * {
        const S texts = S::current();
        const QList<MeetingRecordEndButtonSpec> buttons {
            {texts.meetingRecordStopEndAndTranscribe(), NolkButtonVariant::primary, kEndKey,
             QVariant::fromValue(MeetingRecordStopDialogResult::endAndTranscribe)},
            {texts.meetingRecordStopDiscard(), NolkButtonVariant::danger, kDiscardKey, std::nullopt},
            {texts.meetingCancel(), NolkButtonVariant::secondary, kCancelKey,
             QVariant::fromValue(MeetingRecordStopDialogResult::cancelled)},
        };
        auto *body
            = new MeetingRecordEndDialogBody(route, texts.meetingRecordStopMessage(), buttons,
                                             QVariant::fromValue(MeetingRecordStopDialogResult::discard), onDiscard);
        const QPointer<MeetingRecordEndDialogBody> guard(body);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(texts.meetingRecordStopTitle());
        // Closing goes through the body's pop() and not straight to the route, so that it is
        // ignored while a discard runs. The panel keeps this callback, hence the guard on the
        // body.
        panel.onClose = [guard] {
            if (guard)
                guard->pop(QVariant::fromValue(MeetingRecordStopDialogResult::cancelled));
        };
        panel.closeLabel = texts.meetingCancel();
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        body->setPanel(content);
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<MeetingRecordStopDialogResult>> shown
        = showNolkDialog<MeetingRecordStopDialogResult>(context, std::move(build), endDialogOptions());
    const std::optional<MeetingRecordStopDialogResult> result = co_await std::move(shown);
    // No result means that none of the buttons closed the dialog. It is read as cancelled, the one
    // answer that neither ends nor discards the recording.
    co_return result.value_or(MeetingRecordStopDialogResult::cancelled);
}

// Takes the limit from the session's own constant, so the text cannot drift from the value the
// session declares. The cast only changes the unit for the formatter and loses nothing: a limit of
// 6 hours is 21,600,000 ms and becomes 21,600,000,000 µs.
QString MeetingRecordMaxDurationDialog::messageText()
{
    const S texts = S::current();
    const auto limit = std::chrono::milliseconds(MeetingRecordPageState::kMaxSessionDurationMs);
    return texts.meetingRecordMaxDurationMessage(
        formatArchiveDuration(texts, std::chrono::duration_cast<std::chrono::microseconds>(limit)));
}

QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
MeetingRecordMaxDurationDialog::show(QWidget *context, MeetingRecordDiscardAction onDiscard)
{
    // Unlike the stop dialog this panel gets no onClose handler and no cancel button, which leaves
    // ending and discarding as the only choices. That is also why the body is not given its panel:
    // there is no close action to hide during a discard.
    NolkDialogBuilder build = [onDiscard](NolkDialogRoute &route) -> QWidget * {
        const S texts = S::current();
        const QList<MeetingRecordEndButtonSpec> buttons {
            {texts.meetingRecordStopEndAndTranscribe(), NolkButtonVariant::primary, kEndKey,
             QVariant::fromValue(MeetingRecordMaxDurationDialogResult::endAndTranscribe)},
            {texts.meetingRecordStopDiscard(), NolkButtonVariant::danger, kDiscardKey, std::nullopt},
        };
        auto *body = new MeetingRecordEndDialogBody(route, messageText(), buttons,
                                                    QVariant::fromValue(MeetingRecordMaxDurationDialogResult::discard),
                                                    onDiscard);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(texts.meetingRecordMaxDurationTitle());
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>> shown
        = showNolkDialog<MeetingRecordMaxDurationDialogResult>(context, std::move(build), endDialogOptions());
    // The empty result is passed on and not turned into one of the two choices, so the caller has
    // to decide what an unanswered limit means.
    co_return co_await std::move(shown);
}

QCoro::Task<> MeetingResumeBehindServerDialog::show(QWidget *context, QString message)
{
    const NolkDialogBuilder build = [message](NolkDialogRoute &route) -> QWidget * {
        const S texts = S::current();
        const QPointer<NolkDialogRoute> guard(&route);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(texts.meetingResumeClientBehindServerTitle());
        panel.message = message;
        NolkDesktopDialogAction confirm;
        confirm.label = texts.commonConfirm();
        confirm.key = kConfirmKey.toString();
        // The popped value is not read by show(), which returns nothing; it only closes the
        // dialog.
        confirm.onPressed = [guard] {
            if (guard)
                guard->pop(QVariant(true));
        };
        panel.primaryAction = confirm;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = false;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Resolved from the same width constant as panel.width, so the frame and the panel inside it
    // agree. Change both together.
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    co_await NolkDialogRoute::present(context, build, setup);
}

// Works on a snapshot: devices is copied into the builder, so a device plugged in while the dialog
// is open does not appear in it. The answer is a whole InputDevice from that snapshot, not just an
// id.
QCoro::Task<std::optional<InputDevice>> MeetingMicInputDeviceDialog::show(QWidget *context, QList<InputDevice> devices,
                                                                          std::optional<InputDevice> currentDevice,
                                                                          std::optional<QString> defaultDeviceId)
{
    // The preselected row comes from the resolver, which also weighs the default device, and not
    // directly from currentDevice. It may find nothing, and then no device id is passed to the
    // list.
    const std::optional<InputDevice> display = resolveDisplayInputDevice(devices, currentDevice, defaultDeviceId);
    const QString selectedId = display ? display->id : QString();
    NolkDialogBuilder build = [devices, selectedId](NolkDialogRoute &route) -> QWidget * {
        const S texts = S::current();
        const QPointer<NolkDialogRoute> guard(&route);
        const NolkSpaceMetrics space = nolkSpace(&route);
        QWidget *body = nullptr;
        if (devices.isEmpty()) {
            auto *empty = new NolkText(texts.meetingMicInputEmpty(), NolkTextVariant::body, NolkTextTone::secondary,
                                       NolkTextWeight::regular);
            empty->setObjectName(kEmptyKey.toString());
            auto *box = new QWidget;
            auto *column = new QVBoxLayout(box);
            const int pad = nolkPx(space.insetControl());
            column->setContentsMargins(0, pad, 0, pad);
            column->addWidget(empty);
            body = box;
        } else {
            QList<NolkSingleSelectOption<QString>> options;
            for (const InputDevice &device : devices) {
                // A label made only of spaces counts as missing. For example, a device with the
                // label "  " and the id "usb-1" is listed under "usb-1" rather than under a blank
                // name.
                const QString label = device.label.trimmed();
                options.append({device.id, texts.meetingMicInputLabeled(label.isEmpty() ? device.id : label)});
            }
            auto *list = new NolkSingleSelectList<QString>(
                options, selectedId,
                [guard, devices](const QString &id) {
                    // The list reports just an id, so the device is looked up in the captured
                    // snapshot. The first match wins if an id occurs twice, and an id that is not
                    // in the list leaves the dialog open.
                    for (const InputDevice &device : devices) {
                        if (device.id == id) {
                            if (guard)
                                guard->popWith(device);
                            return;
                        }
                    }
                },
                texts.meetingMicInputPickerTitle(), NolkSingleSelectDensity::compact);
            list->setObjectName(kListKey.toString());
            body = list;
        }
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(texts.meetingMicInputPickerTitle());
        // dismiss() carries no device, so the caller can tell closing the picker from choosing the
        // device that was already selected.
        panel.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        panel.closeLabel = texts.commonClose();
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<InputDevice>> shown = showNolkDialog<InputDevice>(context, std::move(build), options);
    co_return co_await std::move(shown);
}

// The window is held through a guarded pointer, so this object may outlive it. The methods that
// open a dialog test that pointer first and, without a window, return the answer that changes
// nothing.
MeetingRecordWindowViews::MeetingRecordWindowViews(QWidget *context,
                                                   MeetingPointsInsufficientDialogFn pointsInsufficient)
    : m_context(context)
    , m_pointsInsufficient(std::move(pointsInsufficient))
{
}

QCoro::Task<MeetingPointsGateDialogResult>
MeetingRecordWindowViews::showPointsInsufficient(MeetingPointsInsufficientVariant variant)
{
    // pointsInsufficient is optional in the constructor. Calling an empty std::function would
    // throw, so a missing function counts as cancel, the same as a missing window.
    if (!m_context || !m_pointsInsufficient)
        co_return MeetingPointsGateDialogResult::cancel;
    QCoro::Task<MeetingPointsGateDialogResult> shown = m_pointsInsufficient(m_context, variant);
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<InputDevice>>
MeetingRecordWindowViews::showMicInputDeviceDialog(QList<InputDevice> devices, std::optional<InputDevice> current,
                                                   std::optional<QString> defaultId)
{
    if (!m_context)
        co_return std::nullopt;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<InputDevice>> shown
        = MeetingMicInputDeviceDialog::show(m_context, std::move(devices), std::move(current), std::move(defaultId));
    co_return co_await std::move(shown);
}

QCoro::Task<MeetingRecordStopDialogResult>
MeetingRecordWindowViews::showStopDialog(MeetingRecordDiscardAction onDiscard)
{
    if (!m_context)
        co_return MeetingRecordStopDialogResult::cancelled;
    QCoro::Task<MeetingRecordStopDialogResult> shown = MeetingRecordStopDialog::show(m_context, std::move(onDiscard));
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
MeetingRecordWindowViews::showMaxDurationDialog(MeetingRecordDiscardAction onDiscard)
{
    if (!m_context)
        co_return std::nullopt;
    QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>> shown
        = MeetingRecordMaxDurationDialog::show(m_context, std::move(onDiscard));
    co_return co_await std::move(shown);
}

QCoro::Task<> MeetingRecordWindowViews::showResumeBehindServerDialog(QString message)
{
    if (!m_context)
        co_return;
    // A message that is empty or only white space would give a dialog without text, so the general
    // service error stands in. Any other message is shown as it came, untrimmed.
    const QString shown = message.trimmed().isEmpty() ? S::current().meetingRecordServiceError() : message;
    co_await MeetingResumeBehindServerDialog::show(m_context, shown);
}

QCoro::Task<std::optional<QString>> MeetingRecordWindowViews::showTranslationLanguageDialog(QString currentTarget)
{
    if (!m_context)
        co_return std::nullopt;
    // A code that cannot be parsed does not block the dialog: it then opens on a
    // default-constructed target.
    const MeetingTranslationTarget target
        = meeting_translation_target::tryParse(currentTarget).value_or(MeetingTranslationTarget {});
    const std::optional<MeetingTranslationTarget> chosen
        = co_await MeetingTranslationLanguageDialog::show(m_context, target);
    if (!chosen)
        co_return std::nullopt;
    co_return meeting_translation_target::apiCode(*chosen);
}

QCoro::Task<bool> MeetingRecordWindowViews::showConfirmation(MeetingRecordConfirmation confirmation)
{
    if (!m_context)
        co_return false;
    NolkConfirmationDialogOptions options;
    options.title = confirmation.title;
    options.message = confirmation.message;
    options.confirmLabel = confirmation.confirmLabel;
    // An empty label leaves the option's own default in place instead of overwriting it with a
    // blank button text.
    if (!confirmation.cancelLabel.isEmpty())
        options.cancelLabel = confirmation.cancelLabel;
    options.confirmVariant = confirmation.dangerConfirm ? NolkButtonVariant::danger : NolkButtonVariant::primary;
    options.barrierDismissible = false;
    QCoro::Task<std::optional<bool>> asked = showNolkConfirmationDialog(m_context, std::move(options));
    const std::optional<bool> answer = co_await std::move(asked);
    // Only an explicit yes confirms: an empty optional does not equal true, so a dialog closed
    // without an answer returns false.
    co_return answer == true;
}

void MeetingRecordWindowViews::dismissDialogs()
{
    // Not tied to m_context, so unlike the other methods it needs no check for the window.
    dismissAllNolkDialogs();
}

} // namespace nolk
