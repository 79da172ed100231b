/*
 * Turns a blocking kind into a finished widget tree in two stages: a plain lookup yields the
 * kind's texts, icon and tone, and the panel's constructor lays them out. The tile, title and
 * message are built first for every kind, then the path splits. A hand-off gets a bare centred
 * column and returns early, while the other kinds get a padded card with an eyebrow, a detail box
 * and a wrapping button row. Texts and spacings are read once during construction, so showing
 * another kind or another loading state takes a new panel.
 */
#include "app/pages/meeting/record/meeting_record_blocking_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The trailing slash matters, because icon file names are appended to this directly.
const QString kBlockingIconDir = u"assets/icons/nolk/"_s;

// The icon on the tone's soft tile.
class MeetingRecordBlockingTile final : public QWidget {
public:
    MeetingRecordBlockingTile(QString icon, NolkTone tone)
        : m_icon(std::move(icon))
        , m_tone(tone)
    {
        setObjectName(u"meeting-record-blocking-icon"_s);
    }
    // The edge is read from the theme's spacing on each call and used for both sides. The
    // constructor adds the tile with a horizontal alignment, so it keeps this width instead of
    // being stretched across the column.
    QSize sizeHint() const override
    {
        const int edge = nolkPx(nolkSpace(this).heroDefault());
        return {edge, edge};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        QColor soft = colors.statusWarningSoft;
        // The warning pair is the starting value, so a tone other than accent or success is
        // painted as a warning.
        QColor strong = colors.statusWarning;
        if (m_tone == NolkTone::accent) {
            soft = colors.actionAccentSoft;
            strong = colors.actionAccent;
        } else if (m_tone == NolkTone::success) {
            soft = colors.statusSuccessSoft;
            strong = colors.statusSuccess;
        }
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(soft);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // Centres a 28 by 28 square in the tile. With a width of 56 the left edge is 56 / 2.0 - 14
        // = 14, and dividing by 2.0 keeps the half pixel of an odd width: 57 gives 14.5.
        const QRectF icon(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        NolkIcon::paint(painter, icon, kBlockingIconDir + m_icon, strong, false);
    }

private:
    QString m_icon;
    NolkTone m_tone;
};

// The label is returned without a parent; it gets one when the caller adds it to a layout, so each
// path through the constructor has to add what it creates here.
NolkText *blockingText(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
                       QStringView key)
{
    auto *label = new NolkText(text, variant, tone, weight);
    label->setObjectName(key.toString());
    label->setTextAlign(Qt::AlignHCenter);
    return label;
}

// Leaves the press handler unset, because the caller decides from the panel's parameters whether a
// press may do anything.
NolkButton *blockingButton(const QString &label, NolkButtonVariant variant, QStringView key)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key.toString());
    button->setVariant(variant);
    button->setSize(NolkControlSize::sm);
    button->setWeight(NolkTextWeight::semibold);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// Each result is filled by position: eyebrow, title, message, detail, primary label, secondary
// label, icon, tone. The first seven are all QString, so two swapped entries would still compile
// and simply show up in the wrong place.
MeetingRecordBlockingCopy meetingRecordBlockingCopyFor(const S &t, MeetingRecordBlockingKind kind)
{
    switch (kind) {
    // The empty secondary label makes the constructor leave out the second button.
    case MeetingRecordBlockingKind::finalizing:
        return {t.meetingBlockingSaveEyebrow(),
                t.meetingFinalizingTitle(),
                t.meetingFinalizingMessage(),
                t.meetingFinalizingDetail(),
                t.meetingFinalizingPrimary(),
                QString(),
                u"folder.svg"_s,
                NolkTone::accent};
    // The only kind without an eyebrow and a detail; the constructor's hand-off branch returns
    // before it would build widgets for them.
    case MeetingRecordBlockingKind::handoff:
        return {QString(), t.meetingHandoffTitle(), t.meetingHandoffMessage(), QString(), t.meetingHandoffClose(),
                QString(), u"check.svg"_s,          NolkTone::success};
    case MeetingRecordBlockingKind::finalizeFailed:
        return {t.meetingBlockingSaveEyebrow(),
                t.meetingFinalizeFailedTitle(),
                t.meetingFinalizeFailedMessage(),
                t.meetingFinalizeFailedDetail(),
                t.meetingRetry(),
                t.meetingFinalizeFailedLater(),
                u"warning.svg"_s,
                NolkTone::warning};
    case MeetingRecordBlockingKind::audioStartFailed:
        return {t.meetingBlockingRecordEyebrow(),
                t.meetingAudioStartFailedTitle(),
                t.meetingAudioStartFailedMessage(),
                t.meetingAudioStartFailedDetail(),
                t.meetingRetry(),
                t.meetingCancel(),
                u"mic.svg"_s,
                NolkTone::warning};
    case MeetingRecordBlockingKind::permissionDenied:
        return {t.meetingBlockingRecordEyebrow(),
                t.meetingPermissionDeniedTitle(),
                t.meetingPermissionDeniedMessage(),
                t.meetingPermissionDeniedDetail(),
                t.meetingPermissionOpenSettings(),
                t.meetingPermissionSkip(),
                u"shield.svg"_s,
                NolkTone::warning};
    case MeetingRecordBlockingKind::localStartBlocked:
        return {t.meetingBlockingRecordEyebrow(),
                t.meetingLocalStartBlockedTitle(),
                t.meetingLocalStartBlockedMessage(),
                t.meetingLocalStartBlockedDetail(),
                t.meetingRetry(),
                t.meetingCancel(),
                u"warning.svg"_s,
                NolkTone::warning};
    case MeetingRecordBlockingKind::localSavePaused:
        return {t.meetingBlockingRecordEyebrow(),
                t.meetingLocalSavePausedTitle(),
                t.meetingLocalSavePausedMessage(),
                t.meetingLocalSavePausedDetail(),
                t.meetingRetry(),
                t.meetingLocalSavePausedSecondary(),
                u"warning.svg"_s,
                NolkTone::warning};
    }
    // Reached only by a value that matches no case. The result has empty texts, an empty icon name
    // and the struct's default warning tone.
    return {};
}

// The parameters are moved into the member first, so the body has to read m_params; the argument
// is left in a moved-from state.
MeetingRecordBlockingPanel::MeetingRecordBlockingPanel(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    const S texts = S::current();
    const MeetingRecordBlockingCopy copy = meetingRecordBlockingCopyFor(texts, m_params.kind);
    // Only a missing override falls back to the kind's own message. An override that holds an
    // empty string is used as it is and leaves the message blank.
    const QString message = m_params.message.value_or(copy.message);
    const NolkSpaceMetrics space = nolkSpace(this);

    auto *outer = new QVBoxLayout(this);
    const int pad = nolkPx(space.sectionDefault());
    outer->setContentsMargins(pad, pad, pad, pad);
    // Together with the equal stretch added after the content or card, this keeps the block
    // vertically centred.
    outer->addStretch(1);

    // Created without a parent because its place depends on the kind: a hand-off puts it straight
    // into the outer layout, the others hand it to the card.
    auto *content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MeetingRecordBlockingTile(copy.icon, copy.tone), 0, Qt::AlignHCenter);

    auto *title
        = blockingText(copy.title, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold, kTitleKey);
    title->setHeading(true);
    auto *messageText
        = blockingText(message, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, kMessageKey);
    messageText->setMaximumWidth(kMessageMaxWidth);

    // This branch ignores primaryLoading and onSecondary, and secondaryButton() stays null. Its
    // button also carries its own object name, so a lookup by kPrimaryKey does not find it.
    if (m_params.kind == MeetingRecordBlockingKind::handoff) {
        column->addSpacing(nolkPx(space.pageGutter()));
        column->addWidget(title);
        column->addSpacing(nolkPx(space.stackRelated()));
        column->addWidget(messageText, 0, Qt::AlignHCenter);
        column->addSpacing(nolkPx(space.pageGutter()));
        m_primary = blockingButton(copy.primaryLabel, NolkButtonVariant::primary, kHandoffCloseKey);
        if (m_params.primaryEnabled)
            m_primary->setOnPressed(m_params.onPrimary);
        column->addWidget(m_primary, 0, Qt::AlignHCenter);
        outer->addWidget(content, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        return;
    }

    column->addSpacing(nolkPx(space.insetCard()));
    auto *eyebrow = new NolkMonoLabel(copy.eyebrow, NolkTextTone::tertiary, NolkTextWeight::medium);
    eyebrow->setObjectName(kEyebrowKey.toString());
    eyebrow->setTextAlign(Qt::AlignHCenter);
    column->addWidget(eyebrow);
    column->addSpacing(nolkPx(space.stackRelated()));
    column->addWidget(title);
    column->addSpacing(nolkPx(space.stackRelated()));
    column->addWidget(messageText, 0, Qt::AlignHCenter);
    column->addSpacing(nolkPx(space.insetCard()));

    auto *detailRow = new QWidget;
    auto *detailLayout = new QHBoxLayout(detailRow);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(nolkPx(space.stackRelated()));
    auto *shield = new NolkIcon(kBlockingIconDir + u"shield.svg"_s);
    shield->setIconSize(16);
    shield->setColor(nolk(this).textSecondary);
    // Top alignment keeps the shield level with the start of the detail when that text is taller
    // than the icon.
    detailLayout->addWidget(shield, 0, Qt::AlignTop);
    auto *detail
        = new NolkText(copy.detail, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    detail->setObjectName(kDetailKey.toString());
    detailLayout->addWidget(detail, 1);
    auto *detailBox = new NolkSurface(NolkSurfaceVariant::subtle, detailRow);
    const int inset = nolkPx(space.insetControl());
    detailBox->setPadding(QMargins(inset, inset, inset, inset));
    column->addWidget(detailBox);
    column->addSpacing(nolkPx(space.insetCard()));

    // The buttons wrap onto a second run when a language makes them too wide together.
    auto *buttonRow = new QWidget;
    buttonRow->setObjectName(kButtonsKey.toString());
    const int related = nolkPx(space.stackRelated());
    auto *buttons = new MeetingRecordWrapLayout(related, related, buttonRow);
    buttons->setCentred(true);
    m_primary = blockingButton(copy.primaryLabel, NolkButtonVariant::primary, kPrimaryKey);
    m_primary->setLoading(m_params.primaryLoading);
    // A press reaches onPrimary only when the button is enabled and not loading. With
    // primaryEnabled true and primaryLoading true no handler is attached, so pressing again during
    // a running retry does not start a second one.
    if (m_params.primaryEnabled && !m_params.primaryLoading)
        m_primary->setOnPressed(m_params.onPrimary);
    buttons->addWidget(m_primary);
    // Without a label m_secondary stays null, as for finalizing, so users of secondaryButton()
    // must check it.
    if (!copy.secondaryLabel.isEmpty()) {
        m_secondary = blockingButton(copy.secondaryLabel, NolkButtonVariant::secondary, kSecondaryKey);
        // Attached whatever the primary's state, so the way out stays available while the primary
        // is loading.
        m_secondary->setOnPressed(m_params.onSecondary);
        buttons->addWidget(m_secondary);
    }
    column->addWidget(buttonRow);

    auto *card = new NolkSurface(NolkSurfaceVariant::elevated, content);
    const int cardPad = nolkPx(space.pageGutter());
    card->setPadding(QMargins(cardPad, cardPad, cardPad, cardPad));
    // This limit covers the card with its padding, so the content inside gets less than its own
    // equal limit: a padding of 24 would leave 600 - 48 = 552. The limit on the content itself is
    // what bounds a hand-off, which has no card.
    card->setMaximumWidth(kMaxWidth);
    card->setObjectName(u"meeting-record-blocking-card"_s);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

} // namespace nolk
