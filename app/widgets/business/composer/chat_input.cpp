/*
 * Builds and runs the chat composer: a rounded surface with an edit tip, an attachment strip, a
 * growing text field and a toolbar whose send and stop buttons swap places. Text changes,
 * attachments and the generating flag all end in refreshToolbar(), which decides what shows and
 * what can be tapped, while send() checks the same conditions again because Enter reaches it
 * without the button. Sizes, colours and strings are set in applyMetrics(), which runs again on
 * theme and language changes. A controller reaches the composer through a plain back pointer that
 * the composer sets and clears. Keys pressed elsewhere in the window arrive through an event
 * filter on the application.
 */
#include "app/widgets/business/composer/chat_input.h"
#include "app/widgets/business/composer/chat_input_field.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "app/widgets/business/composer/composer_attachment_menu.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kChatInputSendIcon = u"assets/icons/nolk/send-up.svg"_s;
const QString kChatInputMicIcon = u"assets/icons/nolk/mic.svg"_s;
const QString kChatInputPencilIcon = u"assets/icons/nolk/pencil.svg"_s;
const QString kChatInputCloseIcon = u"assets/icons/nolk/close.svg"_s;
// Opacity targets for a button that can be tapped; at rest it is 1.0, and press wins over hover.
constexpr qreal kChatInputPressedOpacity = 0.78;
constexpr qreal kChatInputHoveredOpacity = 0.88;
constexpr qreal kChatInputStopSquare = 15;
constexpr int kChatInputFieldInset = 6;

// The input surface: a rounded card with the composer's floating shadow.
class ChatInputSurface final : public QWidget {
public:
    explicit ChatInputSurface(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"chat-input-surface"_s);
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const bool dark = colors.brightness == Brightness::Dark;
        const qreal r = nolkShape(this).containerSection();
        // Leaves 4 at each side, 2 above and 6 below for the shadow. A 200 by 100 widget gets a
        // card of 192 by 92 at (4, 2).
        const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -6);
        // Two shadows, (0, 4) blur 14 and (0, 1) blur 3, as rings of falling alpha.
        const auto shadow = [&](qreal opacity, qreal dy, qreal blur) {
            // One ring for about every 2 of blur: 14 gives 7 rings that grow by 7 down to 1, and 3
            // gives 2 rings that grow by 1.5 and 0.75. The rings overlap, so the alpha builds up
            // towards the card; at opacity 0.12 each of the 7 adds 0.12 / 7 * 0.5, about 0.0086.
            const int steps = std::max(1, int(std::ceil(blur / 2)));
            for (int i = steps; i >= 1; --i) {
                QColor c = colors.textPrimary;
                c.setAlphaF(opacity / steps * 0.5);
                const qreal grow = blur / 2 * i / steps;
                painter.setPen(Qt::NoPen);
                painter.setBrush(c);
                painter.drawRoundedRect(box.translated(0, dy).adjusted(-grow, -grow, grow, grow), r + grow, r + grow);
            }
        };
        shadow(dark ? 0.30 : 0.12, 4, 14);
        shadow(dark ? 0.18 : 0.06, 1, 3);
        // The card goes on last, since the rings are filled shapes that also cover its area. The
        // pen is still off from the shadow passes.
        painter.setBrush(colors.backgroundSurface);
        painter.drawRoundedRect(box, r, r);
    }
};

} // namespace

// --- controller ---

void ChatInputController::setEditContent(const QList<Attachment> &attachments, const QString &messageId,
                                         const QString &text)
{
    // A controller that no composer is bound to drops the call; nothing is kept for a composer
    // that binds later. The two methods below work the same way.
    if (m_state)
        m_state->setEditContent(attachments, messageId, text);
}

void ChatInputController::cancelActiveVoiceInput()
{
    if (m_state)
        m_state->cancelActiveVoiceInput();
}

void ChatInputController::keepUnsentText(const QString &text)
{
    if (m_state)
        m_state->keepUnsentText(text);
}

// --- circle button ---

ChatComposerCircleButton::ChatComposerCircleButton(QWidget *parent)
    : NolkPressable(parent)
{
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Made here: its child-added event reaches event() before it is set.
    m_fade = new Timer(this);
    // Ticks about 60 times a second, but only while a fade runs: fadeTowardsState() starts it and
    // the handler below stops it.
    m_fade->setInterval(std::chrono::milliseconds(16));
    connect(m_fade, &Timer::timeout, this, [this] {
        // The tick that finds the fade finished still repaints after stopping, so the last frame
        // shows the exact target and not the step before it.
        if (fadeProgress() >= 1)
            m_fade->stop();
        update();
    });
}

void ChatComposerCircleButton::setOnTap(std::function<void()> onTap)
{
    // The handler goes in first because the cursor is chosen by asking whether there is one.
    // Having a handler or not can also change the target opacity, hence the fade.
    setOnPressed(std::move(onTap));
    setClickCursor(hasOnPressed() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    fadeTowardsState();
    update();
}

void ChatComposerCircleButton::setFill(const QColor &fill)
{
    // refreshToolbar() sets the fill on each run, mostly to the same colour, and such calls end
    // here without a repaint.
    if (m_fill == fill)
        return;
    m_fill = fill;
    // The first fill shows at once; later ones fade in.
    if (!m_fillTo.isValid())
        m_fillFrom = m_fillTo = fill;
    // For the first fill both ends already equal it, so only a changed opacity can start a fade
    // here.
    fadeTowardsState();
    update();
}

qreal ChatComposerCircleButton::fadeProgress() const
{
    // The monotonic clock keeps a change of the system time from making the fade jump. The clamp
    // holds the result at 1 once the duration has passed, and that value is what stops the timer.
    const auto elapsed = Clock::current().monotonic() - m_fadeStartedAt;
    return std::clamp(qreal(elapsed.count()) / qreal(kFadeDuration.count()), qreal(0), qreal(1));
}

QColor ChatComposerCircleButton::shownFill() const
{
    const qreal t = fadeProgress();
    // A finished fade returns the target itself, so no rounding from the mix remains. An invalid
    // end has no channels to mix and also gives the target.
    if (t >= 1 || !m_fillFrom.isValid() || !m_fillTo.isValid())
        return m_fillTo;
    // Both ends are turned into RGB first so that the channels match. Alpha is mixed as well: a
    // channel going from 0.2 to 0.6 stands at 0.4 halfway.
    const QColor from = m_fillFrom.toRgb();
    const QColor to = m_fillTo.toRgb();
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

qreal ChatComposerCircleButton::shownOpacity() const
{
    return m_opacityFrom + (m_opacityTo - m_opacityFrom) * fadeProgress();
}

void ChatComposerCircleButton::fadeTowardsState()
{
    // Compares with the targets, not with what is shown, so an event in the middle of a fade that
    // changes nothing lets the fade run on instead of starting it again.
    const qreal opacity = currentOpacity();
    if (opacity == m_opacityTo && m_fill == m_fillTo)
        return;
    // From wherever the last fade has got to.
    const QColor fillNow = shownFill();
    // Both shown values must be read before the targets and the start time below are overwritten,
    // since they are computed from them. A press while a hover fade from 1.0 to 0.88 shows 0.94
    // thus starts a new fade from 0.94 to 0.78, without a jump.
    m_opacityFrom = shownOpacity();
    m_fillFrom = fillNow;
    m_opacityTo = opacity;
    m_fillTo = m_fill;
    m_fadeStartedAt = Clock::current().monotonic();
    m_fade->start();
}

bool ChatComposerCircleButton::event(QEvent *event)
{
    // Hover and press change with the events the pressable handles.
    const bool handled = NolkPressable::event(event);
    // The timer is still null while the constructor creates it. Paint and timer events are passed
    // over because they accompany a fade and do not change hover or press.
    if (m_fade && event->type() != QEvent::Paint && event->type() != QEvent::Timer)
        fadeTowardsState();
    return handled;
}

void ChatComposerCircleButton::setPaintMark(PaintMark paintMark)
{
    // The mark is called on each paint, after the circle is filled and at the same faded opacity,
    // so it can read the current colours and state itself.
    m_paintMark = std::move(paintMark);
    update();
}

qreal ChatComposerCircleButton::currentOpacity() const
{
    // This is the value a fade aims for; shownOpacity() gives the one on screen. A button that is
    // not enabled stays at 1.0 whatever the pointer does and shows its state by its fill and mark.
    if (!isEnabledButton())
        return 1.0;
    if (pressed())
        return kChatInputPressedOpacity;
    return hovered() ? kChatInputHoveredOpacity : 1.0;
}

QSize ChatComposerCircleButton::sizeHint() const
{
    const int d = nolkPx(nolkGeometry(this).controlCompact());
    return QSize(d, d);
}

void ChatComposerCircleButton::leaveEvent(QEvent *event)
{
    NolkPressable::leaveEvent(event);
    cancelPress();
}

// The hover and press arguments go unused because shownOpacity() already carries both, spread over
// the fade.
void ChatComposerCircleButton::paintControl(QPainter &painter, bool, bool)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shownOpacity());
    // The circle takes the shorter side and is centred on the longer one: in 40 by 36 it is 36
    // across and starts at x = 2.
    const qreal d = std::min(width(), height());
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shownFill());
    painter.drawEllipse(circle);
    if (m_paintMark)
        m_paintMark(painter, circle);
    // Back to full opacity so that the focus ring does not fade along with the button.
    painter.setOpacity(1.0);
    paintFocusRing(painter, circle, d / 2);
}

// --- composer ---

ChatInput::ChatInput(ChatInputParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"chat-input-root"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // Both build steps come before everything else here: the connections and refreshes below use
    // the widgets without null checks, and refreshToolbar() also refreshes the voice bars.
    buildLayout();
    buildVoiceBars();
    m_mic->setOnPressed([this] { startRecording(); });
    // The last composer to bind a controller receives its calls; an earlier one keeps its
    // reference but is no longer reached.
    if (m_params.controller)
        m_params.controller->m_state = this;
    connect(m_field, &QPlainTextEdit::textChanged, this, &ChatInput::onTextChanged);
    connect(m_field->document(), &QTextDocument::undoAvailable, this, [this](bool available) {
        // The paste snapshot undoes a paste only while the history has nothing of its own.
        if (available)
            m_pasteUndoSnapshot.reset();
    });
    // On the application rather than the field, so that paste and the space hold also work while
    // the field has no focus.
    qApp->installEventFilter(this);
    applyMetrics();
    refreshEditTip();
    refreshAttachments();
    refreshToolbar();
}

ChatInput::~ChatInput()
{
    // The filter goes first so that no key event can reach a composer that is partly torn down.
    qApp->removeEventFilter(this);
    // Another composer may have bound the same controller since; its pointer must then stay.
    if (m_params.controller && m_params.controller->m_state == this)
        m_params.controller->m_state = nullptr;
    // The shared microphone stops with the composer, recording or not.
    m_dictation.reset();
    for (const std::shared_ptr<ChatInputAttachment> &item : std::as_const(m_attachments))
        dropOwnedFiles(*item);
}

// Sets up structure and wiring only; the metrics, colours and most of the texts follow in
// applyMetrics(). The order in which widgets are added to the column is their order from top to
// bottom.
void ChatInput::buildLayout()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_root = new QWidget(this);
    m_root->setObjectName(u"chat-input-padding"_s);
    outer->addWidget(m_root);
    auto *padding = new QVBoxLayout(m_root);
    m_surface = new ChatInputSurface(m_root);
    padding->addWidget(m_surface);

    m_column = new QVBoxLayout(m_surface);

    m_editTip = new QWidget(m_surface);
    m_editTip->setObjectName(u"chat-input-edit-tip"_s);
    {
        auto *row = new QHBoxLayout(m_editTip);
        row->setContentsMargins(0, 0, 0, 0);
        auto *pencil = new NolkIcon(kChatInputPencilIcon, m_editTip);
        // applyMetrics() finds this icon, the label and the close button by their object names and
        // uses them without a null check, so a name has to change in both places.
        pencil->setObjectName(u"chat-input-edit-tip-icon"_s);
        auto *label
            = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium, m_editTip);
        label->setObjectName(u"chat-input-edit-tip-label"_s);
        label->setMaxLines(1);
        label->setEllipsis(true);
        auto *close = new ChatComposerCircleButton(m_editTip);
        close->setObjectName(u"chat-input-edit-close"_s);
        close->setOnTap([this] { clearEdit(); });
        row->addWidget(pencil, 0, Qt::AlignVCenter);
        row->addWidget(label, 1, Qt::AlignVCenter);
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    m_column->addWidget(m_editTip);

    m_stripSlot = new QWidget(m_surface);
    m_stripSlot->setObjectName(u"chat-input-attachments-slot"_s);
    auto *stripLayout = new QVBoxLayout(m_stripSlot);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_stripSlot);

    // This block takes the column's spare height, which exists when the surface's minimum height
    // exceeds its content. The field inside keeps its own fixed height at the top, and the stretch
    // below it fills the rest.
    m_fieldBlock = new QWidget(m_surface);
    m_fieldBlock->setObjectName(u"chat-input-field-block"_s);
    auto *fieldLayout = new QVBoxLayout(m_fieldBlock);
    fieldLayout->setContentsMargins(kChatInputFieldInset, 0, kChatInputFieldInset, 0);
    m_field = new Field(this);
    m_field->setParent(m_fieldBlock);
    fieldLayout->addWidget(m_field, 0, Qt::AlignTop);
    fieldLayout->addStretch(1);
    m_column->addWidget(m_fieldBlock, 1);
    new NolkAdaptiveInputDirection(m_field, this);

    m_toolbar = new QWidget(m_surface);
    m_toolbar->setObjectName(u"chat-input-toolbar"_s);
    auto *toolbar = new QHBoxLayout(m_toolbar);
    toolbar->setContentsMargins(0, 0, 0, 0);
    m_menu = new ComposerAttachmentMenu([this] { pickFiles(); }, m_toolbar);
    m_menu->setProviderContainer(m_params.container);
    toolbar->addWidget(m_menu, 0, Qt::AlignVCenter);
    toolbar->addStretch(1);
    // Has no parent until addLayout() below gives it to the toolbar's layout. It is a member
    // because applyMetrics() sets its spacing.
    m_endRow = new QHBoxLayout;
    m_mic = new NolkIconButton(kChatInputMicIcon, QString(), m_toolbar);
    m_mic->setObjectName(u"chat-input-mic-button"_s);
    m_mic->setSize(NolkControlSize::sm);
    m_endRow->addWidget(m_mic, 0, Qt::AlignVCenter);

    m_send = new ChatComposerCircleButton(m_toolbar);
    m_send->setObjectName(u"chat-input-send-button"_s);
    // Colours, size and enabled state are read at paint time, so a repaint is enough to show a new
    // theme or a blocked send.
    m_send->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        const NolkColors colors = nolk(m_send);
        const qreal size = nolkType(m_send).bodyLarge.fontSize.value_or(16);
        const QRectF icon(circle.center().x() - size / 2, circle.center().y() - size / 2, size, size);
        NolkIcon::paint(painter, icon, kChatInputSendIcon,
                        m_send->isEnabledButton() ? colors.textInverse : colors.textDisabled, false);
    });
    m_endRow->addWidget(m_send, 0, Qt::AlignVCenter);

    m_stop = new ChatComposerCircleButton(m_toolbar);
    m_stop->setObjectName(u"chat-input-stop-button"_s);
    m_stop->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        const NolkColors colors = nolk(m_stop);
        // One less than the theme's detail radius, held at 0 so that a radius under 1 does not
        // turn negative.
        const qreal r = std::max<qreal>(0, nolkShape(m_stop).detail() - 1);
        const QRectF square(circle.center().x() - kChatInputStopSquare / 2,
                            circle.center().y() - kChatInputStopSquare / 2, kChatInputStopSquare, kChatInputStopSquare);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_stop->isEnabledButton() ? colors.textInverse : colors.textDisabled);
        painter.drawRoundedRect(square, r, r);
    });
    m_endRow->addWidget(m_stop, 0, Qt::AlignVCenter);
    toolbar->addLayout(m_endRow);
    m_column->addWidget(m_toolbar);
}

// Runs many times over a composer's life, so it only sets values and creates no widgets.
void ChatInput::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkColors colors = nolk(this);
    const int bottomSafe = m_params.useBottomSafeArea ? nolkPx(nolkGeometry(this).safeBottom()) : 0;
    layout()->setContentsMargins(0, 0, 0, bottomSafe);
    const int side = nolkPx(space.insetControl());
    const int stack = nolkPx(space.stackRelated());
    m_root->layout()->setContentsMargins(side, stack, side, stack);
    // The amounts added below match the gap ChatInputSurface leaves around its card. With an inset
    // of 12 the margins are 16, 14, 16 and 18, which puts the content 12 from the card's edge on
    // each side.
    const int card = nolkPx(space.insetCard());
    // The surface leaves room for its own shadow around the card.
    m_column->setContentsMargins(card + 4, card + 2, card + 4, card + 6);
    m_column->setSpacing(nolkPx(space.insetControl()));
    m_surface->setMinimumHeight(kMinSurfaceHeight);
    m_endRow->setSpacing(stack);

    // Strings are looked up on each pass, which is how a language change reaches the tooltips and
    // the labels for screen readers.
    const S s = S::of(this);
    m_mic->setSemanticLabel(s.chatTapOrHoldMic());
    m_mic->setToolTip(s.chatTapOrHoldMic());
    m_send->setToolTip(s.chatSendMessage());
    m_send->setSemanticLabel(s.chatSendMessage());
    m_stop->setToolTip(s.chatStopGeneration());
    m_stop->setSemanticLabel(s.chatStopGeneration());

    const qreal compact = nolkGeometry(this).controlCompact();
    auto *pencil = m_editTip->findChild<NolkIcon *>(u"chat-input-edit-tip-icon"_s);
    pencil->setIconSize(nolkIconSize(this).inlineSize());
    pencil->setColor(colors.actionAccent);
    pencil->setFixedSize(nolkPx(compact), nolkPx(compact));
    auto *label = m_editTip->findChild<NolkText *>(u"chat-input-edit-tip-label"_s);
    label->setText(s.chatEditBadge());
    label->setColor(colors.actionAccent);
    auto *close = m_editTip->findChild<ChatComposerCircleButton *>(u"chat-input-edit-close"_s);
    close->setFill(colors.backgroundSubtle);
    close->setToolTip(s.chatExitEdit());
    close->setSemanticLabel(s.chatExitEdit());
    // The button owns this function, so the captured pointer does not outlive the button it points
    // to.
    close->setPaintMark([close](QPainter &painter, const QRectF &circle) {
        const qreal size = nolkIconSize(close).inlineSize();
        NolkIcon::paint(painter, QRectF(circle.center().x() - size / 2, circle.center().y() - size / 2, size, size),
                        kChatInputCloseIcon, nolk(close).textSecondary, false);
    });

    QFont font = m_field->font();
    const NolkTextStyle body = nolkType(this).bodyDefault;
    if (!body.fontFamily.isEmpty())
        font.setFamilies(QStringList {body.fontFamily} + body.fontFamilyFallback);
    font.setPixelSize(nolkPx(body.fontSize.value_or(14)));
    m_field->setFont(font);
    QPalette palette = m_field->palette();
    // Records the text colour this pass used. event() compares it with the theme's when the
    // composer is shown, to find out whether a theme change was missed.
    m_styledText = colors.textPrimary;
    palette.setColor(QPalette::Text, colors.textPrimary);
    palette.setColor(QPalette::PlaceholderText, colors.textDisabled);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, colors.backgroundSelection);
    // Bare: the application's sheet frames and pads every text edit, which
    // in a field one line high leaves no room for the text.
    m_field->setStyleSheet(nolkBareEditStyleSheet(u"QPlainTextEdit"_s, body, colors.textPrimary,
                                                  colors.backgroundSelection, colors.textSelection, QMargins()));
    // After the sheet, which derives the hint's colour from the text's.
    m_field->setPalette(palette);
    // The caret widens with the text: size 14 gives about 1.28 before conversion to pixels and 24
    // gives 2.2. It is held at 1 or more so that it does not vanish.
    m_field->setCursorWidth(std::max(1, nolkPx(body.fontSize.value_or(14) * 1.1 / 12)));
    m_field->setPlaceholderText(m_params.hintText);
    // A screen reader has no hint to read once the field holds text.
    m_field->setAccessibleName(m_params.hintText);
    m_fieldBlock->setMinimumHeight(kMinFieldHeight);
    // Has to follow the font and the style sheet, since the height is computed from the field's
    // font metrics.
    updateFieldHeight();
    // The fills of send and stop come from the theme too, and they are set in there.
    refreshToolbar();
}

bool ChatInput::event(QEvent *event)
{
    // A page built before it joins the window polishes its composer with the
    // built-in theme, and moving into the window tells only the page.
    const bool themeMissed = event->type() == QEvent::Show && nolk(this).textPrimary != m_styledText;
    // The three cases share one full pass, because applyMetrics() reads colours, sizes and strings
    // afresh.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange || themeMissed)
        applyMetrics();
    return QWidget::event(event);
}

void ChatInput::setGenerating(bool generating)
{
    if (m_params.isGenerating == generating)
        return;
    m_params.isGenerating = generating;
    refreshToolbar();
}

void ChatInput::setOnStop(std::function<void()> onStop)
{
    m_params.onStop = std::move(onStop);
    // Whether a stop handler exists decides if the stop button can be tapped and how it is filled,
    // so the toolbar must be refreshed.
    refreshToolbar();
}

void ChatInput::setHintText(const QString &hint)
{
    m_params.hintText = hint;
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
}

void ChatInput::setController(std::shared_ptr<ChatInputController> controller)
{
    if (controller == m_params.controller)
        return;
    // The old controller is released only if it still points here, as in the destructor. Otherwise
    // it would keep calling this composer after the switch.
    if (m_params.controller && m_params.controller->m_state == this)
        m_params.controller->m_state = nullptr;
    m_params.controller = std::move(controller);
    if (m_params.controller)
        m_params.controller->m_state = this;
}

void ChatInput::setUseBottomSafeArea(bool use)
{
    m_params.useBottomSafeArea = use;
    applyMetrics();
}

QPlainTextEdit *ChatInput::textField() const
{
    return m_field;
}

QString ChatInput::text() const
{
    return m_field->toPlainText();
}

QList<Attachment> ChatInput::attachments() const
{
    QList<Attachment> list;
    for (const std::shared_ptr<ChatInputAttachment> &item : m_attachments)
        list.append(item->attachment);
    return list;
}

int ChatInput::imageCount() const
{
    return int(std::count_if(m_attachments.begin(), m_attachments.end(),
                             [](const auto &item) { return item->attachment.type == AttachmentType::image; }));
}

int ChatInput::fileCount() const
{
    return int(std::count_if(m_attachments.begin(), m_attachments.end(),
                             [](const auto &item) { return item->attachment.type == AttachmentType::file; }));
}

bool ChatInput::hasUploadingAttachments() const
{
    // Pending counts as uploading, so an attachment blocks sending from the moment it is added
    // until its upload ends.
    return std::any_of(m_attachments.begin(), m_attachments.end(), [](const auto &item) {
        return item->attachment.status == UploadStatus::pending || item->attachment.status == UploadStatus::uploading;
    });
}

bool ChatInput::hasFailedAttachments() const
{
    return std::any_of(m_attachments.begin(), m_attachments.end(),
                       [](const auto &item) { return item->attachment.status == UploadStatus::error; });
}

void ChatInput::refreshToolbar()
{
    const NolkColors colors = nolk(this);
    // Stop takes precedence over send, so the two never show together. With neither generation nor
    // content both are hidden.
    const bool showStop = m_params.isGenerating;
    const bool showSend = !showStop && (m_hasText || !m_attachments.isEmpty());
    // The send and stop buttons take each other's place: one that goes while it
    // has the keyboard hands it to the field, not to the next control on the page.
    if ((m_stop->hasFocus() && !showStop) || (m_send->hasFocus() && !showSend))
        m_field->setFocus(Qt::OtherFocusReason);
    m_stop->setVisible(showStop);
    m_send->setVisible(showSend);
    // Without a handler the stop button still shows during generation, but it takes no taps and
    // has the subtle fill.
    if (m_params.onStop) {
        m_stop->setOnTap(m_params.onStop);
        m_stop->setFill(colors.actionAccent);
    } else {
        m_stop->setOnTap(nullptr);
        m_stop->setFill(colors.backgroundSubtle);
    }
    // One unfinished or failed upload is enough: with two attachments uploaded and a third failed,
    // send stays visible but cannot be tapped.
    const bool sendDisabled = hasUploadingAttachments() || hasFailedAttachments();
    if (sendDisabled) {
        m_send->setOnTap(nullptr);
        m_send->setFill(colors.backgroundSubtle);
    } else {
        m_send->setOnTap([this] { send(); });
        m_send->setFill(colors.actionAccent);
    }
    m_menu->setHasAttachments(!m_attachments.isEmpty());
    refreshVoiceBars();
}

void ChatInput::refreshEditTip()
{
    m_editTip->setVisible(m_editingMessageId.has_value());
}

void ChatInput::onTextChanged()
{
    // Text of only spaces and line breaks counts as empty, as it does in send(), so it does not
    // bring up the send button.
    const bool hasText = !m_field->toPlainText().trimmed().isEmpty();
    const Qt::LayoutDirection direction = nolkAdaptiveInputTextDirection(layoutDirection(), m_field->toPlainText());
    // The toolbar is refreshed only when one of these flips, not on each keystroke. The new values
    // are stored first because refreshToolbar() reads m_hasText.
    if (hasText != m_hasText || direction != m_textDirection) {
        m_hasText = hasText;
        m_textDirection = direction;
        refreshToolbar();
    }
    // Emptying the field in edit mode without attachments leaves edit mode.
    if (m_editingMessageId && !hasText && m_attachments.isEmpty()) {
        m_editingMessageId.reset();
        refreshEditTip();
    }
    updateFieldHeight();
}

void ChatInput::updateFieldHeight()
{
    const QFontMetricsF metrics(m_field->font());
    const qreal line = metrics.lineSpacing();
    int lines = 0;
    QAbstractTextDocumentLayout *layout = m_field->document()->documentLayout();
    // Counts laid-out lines, so a paragraph wrapped over three lines counts three. A block without
    // a layout, or with no lines in it yet, counts as one.
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    Q_UNUSED(layout);
    // The height follows the text up to kMaxVisibleLines and then stays. With a line spacing of
    // 16.8, three lines make 50.4, rounded up to 51, plus 2, so 53.
    lines = std::clamp(lines, 1, kMaxVisibleLines);
    m_field->setFixedHeight(int(std::ceil(lines * line)) + 2);
}

// --- keys ---

bool ChatInput::handleInputKeyEvent(QKeyEvent *event)
{
    // Returning true tells the caller that the key is dealt with; false leaves it to the caller.
    // Return and the keypad's Enter are treated alike.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter belongs to an input method while it composes: nothing is sent or inserted.
    if (m_field->isComposing())
        return true;
    // A held Enter acts once: its repeats, like its release, are handed back and do not send
    // again.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    // Only Shift makes a new line; Enter with another modifier alone, such as Ctrl, sends.
    if (event->modifiers() & Qt::ShiftModifier)
        insertNewlineAtSelection();
    else
        send();
    // Also true when send() refused, for example during an upload, so a blocked Enter does not
    // slip a line break into the text.
    return true;
}

void ChatInput::insertNewlineAtSelection()
{
    QTextCursor cursor = m_field->textCursor();
    if (cursor.isNull()) {
        cursor = QTextCursor(m_field->document());
        cursor.movePosition(QTextCursor::End);
    }
    // Replaces the selection if there is one, and goes through the document's own history, so a
    // normal undo takes it back.
    cursor.insertText(u"\n"_s);
    m_field->setTextCursor(cursor);
    // After the frame, so that the new line is laid out.
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<ChatInput>(this)] {
            if (guard)
                guard->m_field->ensureCursorVisible();
        },
        Qt::QueuedConnection);
}

void ChatInput::capturePasteUndoSnapshot()
{
    const QTextCursor cursor = m_field->textCursor();
    // Anchor and position are kept apart so that a selection comes back with its direction.
    m_pasteUndoSnapshot = Snapshot {m_field->toPlainText(), cursor.anchor(), cursor.position()};
}

void ChatInput::composerPaste()
{
    // Must be taken before the clipboard is handled, while the field still holds the text from
    // before the paste.
    capturePasteUndoSnapshot();
    pasteClipboardImage([guard = QPointer<ChatInput>(this)] {
        if (guard)
            guard->m_field->defaultPaste();
    });
}

void ChatInput::composerUndo()
{
    if (restorePasteUndoSnapshotIfNeeded())
        return;
    m_field->defaultUndo();
}

bool ChatInput::restorePasteUndoSnapshotIfNeeded()
{
    // The document's own history goes first; the snapshot serves only when there is nothing left
    // in it.
    if (m_field->document()->isUndoAvailable())
        return false;
    if (!m_pasteUndoSnapshot)
        return false;
    const Snapshot snapshot = *m_pasteUndoSnapshot;
    // Used up even if the text turns out unchanged. In that case the method returns false and
    // composerUndo() falls through to the field's normal undo.
    m_pasteUndoSnapshot.reset();
    if (m_field->toPlainText() == snapshot.text)
        return false;
    m_field->setPlainText(snapshot.text);
    QTextCursor cursor = m_field->textCursor();
    const int length = int(snapshot.text.size());
    // The anchor is set first and the caret then moved with the anchor kept: a saved anchor of 5
    // and position of 2 give a selection running backwards from 5 to 2. The clamps keep both
    // inside the text.
    cursor.setPosition(std::clamp(snapshot.anchor, 0, length));
    cursor.setPosition(std::clamp(snapshot.position, 0, length), QTextCursor::KeepAnchor);
    m_field->setTextCursor(cursor);
    return true;
}

void ChatInput::pastePageText()
{
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard without text, such as one with only a picture, leaves both the field and the
    // focus as they are.
    if (text.isEmpty())
        return;
    // The cursor is always valid here; a caret at the end stands in for none.
    QTextCursor cursor = m_field->textCursor();
    if (cursor.isNull()) {
        cursor = QTextCursor(m_field->document());
        cursor.movePosition(QTextCursor::End);
    }
    cursor.insertText(text);
    m_field->setTextCursor(cursor);
    // The paste began with the focus outside the field; moving it here lets the user type on after
    // the pasted text.
    m_field->setFocus(Qt::OtherFocusReason);
}

bool ChatInput::hasForeignEditableTextFocus() const
{
    return hasEditableTextFocus(m_field);
}

bool ChatInput::fieldIsComposing() const
{
    return m_field->isComposing();
}

bool ChatInput::fieldHadCaret() const
{
    return m_field->hadCaret();
}

bool ChatInput::handlePageWidePasteKeyEvent(QKeyEvent *event)
{
    // A composer on a hidden page still gets the application's events, so it must not take a paste
    // meant for the visible one.
    if (!isVisible() || !event->matches(QKeySequence::Paste))
        return false;
    // The focused field handles its own paste, and another text input with focus keeps the one
    // meant for it.
    if (m_field->hasFocus() || hasForeignEditableTextFocus())
        return false;
    capturePasteUndoSnapshot();
    pasteClipboardImage([guard = QPointer<ChatInput>(this)] {
        if (guard)
            guard->pastePageText();
    });
    return true;
}

bool ChatInput::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Key events also go to objects that are not widgets, such as native window objects, so the
    // type is checked before the cast.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Each key event once: at the focus widget, or at the window when nothing has focus.
        QWidget *focus = QApplication::focusWidget();
        const bool primary = focus ? widget == focus : widget == widget->window();
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys in other windows, dialogs included, are left alone.
        if (primary && widget->window() == window()) {
            // Paste is tried on press only, while the space hold gets presses and releases, since
            // it needs both ends. Returning true keeps the key from its target.
            if (type == QEvent::KeyPress && handlePageWidePasteKeyEvent(key))
                return true;
            if (handlePageWideSpaceHoldKeyEvent(key))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInput::showFieldContextMenu(const QPoint &globalPos)
{
    // The caller owns the menu Qt returns here. Since popup() does not wait for the menu to close,
    // the delete-on-close attribute is what frees it.
    QMenu *menu = m_field->createStandardContextMenu(m_field->viewport()->mapFromGlobal(globalPos));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QString pasteText;
    for (QAction *action : menu->actions()) {
        // This is the name Qt gives its own paste action. It is replaced so that a paste from the
        // menu also takes the undo snapshot and the image path, and its text is kept because Qt
        // has already translated it.
        if (action->objectName() == u"edit-paste"_s) {
            pasteText = action->text();
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    // Ours, last, whatever the clipboard holds: it may hold a picture only.
    QAction *paste = menu->addAction(pasteText.isEmpty() ? QKeySequence(QKeySequence::Paste).toString() : pasteText);
    paste->setObjectName(u"chat-input-paste"_s);
    connect(paste, &QAction::triggered, this, [this, menu] {
        menu->close();
        composerPaste();
    });
    menu->popup(globalPos);
}

// --- sending and edit mode ---

void ChatInput::send()
{
    const QString trimmed = m_field->toPlainText().trimmed();
    // Enter calls this directly, so a disabled or hidden send button is no protection and the
    // conditions are tested again. A refused send leaves text and attachments untouched.
    if (m_params.isGenerating || hasUploadingAttachments() || hasFailedAttachments())
        return;
    if (trimmed.isEmpty() && m_attachments.isEmpty())
        return;
    ChatSendOptions options;
    for (const std::shared_ptr<ChatInputAttachment> &item : std::as_const(m_attachments)) {
        if (item->attachment.status == UploadStatus::success)
            options.attachments.append(item->attachment);
    }
    options.deepThinking = false;
    options.webSearch = false;
    // Copied before the field is cleared, because clearing it can leave edit mode through
    // onTextChanged() and lose the id.
    options.originalMessageId = m_editingMessageId;
    // The handler receives the trimmed text, so "  hi " arrives as "hi", and it runs before the
    // field and the attachments are cleared.
    if (m_params.onSend)
        m_params.onSend(trimmed, std::move(options));
    m_field->clear();
    for (const std::shared_ptr<ChatInputAttachment> &item : std::as_const(m_attachments))
        dropOwnedFiles(*item);
    m_attachments.clear();
    m_editingMessageId.reset();
    refreshEditTip();
    refreshAttachments();
    // Clearing the field ran while the attachments were still listed, and a send of attachments
    // alone does not flip m_hasText. Only this refresh sees both empty and hides the send button.
    refreshToolbar();
    m_field->setFocus(Qt::OtherFocusReason);
}

void ChatInput::setEditContent(const QList<Attachment> &attachments, const QString &messageId, const QString &text)
{
    // Replaces the current draft, text and attachments alike; nothing of it is kept for when
    // editing ends.
    m_editingMessageId = messageId;
    for (const std::shared_ptr<ChatInputAttachment> &item : std::as_const(m_attachments))
        dropOwnedFiles(*item);
    m_attachments.clear();
    for (const Attachment &attachment : attachments)
        m_attachments.append(std::make_shared<ChatInputAttachment>(ChatInputAttachment {attachment, {}}));
    refreshEditTip();
    refreshAttachments();
    // The attachments must be in place by now: setting the text runs onTextChanged(), which leaves
    // edit mode on blank text without attachments. A message of pictures only would otherwise lose
    // its id here.
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    // Needed even though the text was just set, since onTextChanged() skips the toolbar when only
    // the attachments have changed.
    refreshToolbar();
    m_field->setFocus(Qt::OtherFocusReason);
}

void ChatInput::clearEdit()
{
    m_field->clear();
    // Without attachments, clearing the text has already ended edit mode; this covers the case
    // where some were still listed. The draft from before the edit does not come back.
    m_editingMessageId.reset();
    for (const std::shared_ptr<ChatInputAttachment> &item : std::as_const(m_attachments))
        dropOwnedFiles(*item);
    m_attachments.clear();
    refreshEditTip();
    refreshAttachments();
    refreshToolbar();
}

void ChatInput::keepUnsentText(const QString &text)
{
    // Blank text is not worth keeping, and text equal to the field's content is already there, so
    // it is not doubled.
    if (text.trimmed().isEmpty() || m_field->toPlainText() == text)
        return;
    // What the user typed since stays before it.
    const QString current = m_field->toPlainText();
    // With "new" in the field and "old" to keep, the result is "new", a line break, then "old"; a
    // blank field is simply replaced. Setting the text this way also empties the field's undo
    // history.
    m_field->setPlainText(current.trimmed().isEmpty() ? text : current + u'\n' + text);
    m_field->moveCursor(QTextCursor::End);
}

void ChatInput::showToast(const QString &text, bool danger)
{
    NolkToastOptions options;
    if (danger)
        options.tone = NolkTone::danger;
    showNolkToast(this, text, std::move(options));
}

} // namespace nolk
