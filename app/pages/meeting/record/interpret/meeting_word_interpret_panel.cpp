/*
 * Shows the interpretation of a selected piece of text: a header, a chip quoting the selection,
 * and below it the streamed answer, a loading row or an error with a retry link. The panel reads
 * the request's state from the controller: refresh() sets which rows show, applyTexts() sets the
 * localized texts and applyMetrics() the sizes and colours. Nothing here subscribes to the
 * controller, so refresh() has to be called after a change. The floating host slides and fades the
 * panel in, and the overlay gives the host its resting place.
 */
#include "app/pages/meeting/record/interpret/meeting_word_interpret_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/interpret/meeting_loading_dots.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr qreal kAnswerFontSize = 14;
constexpr qreal kAnswerLineHeight = 1.3;
constexpr int kSelectedTextMaxLines = 4;
constexpr std::chrono::milliseconds kFrameInterval {16};

// The height is only a first value: the panel makes its gaps with 0 and sizes them in
// applyMetrics().
QWidget *gap(qreal height)
{
    auto *spacer = new QWidget;
    spacer->setFixedHeight(nolkPx(height));
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spacer;
}

void setPixelSize(QWidget *widget, qreal size)
{
    QFont font = widget->font();
    nolkSetFontPixelSize(font, size);
    widget->setFont(font);
}

// Body text in the heading rhythm, which the chip's quotation uses.
class HeadingRhythmText final : public NolkText {
public:
    HeadingRhythmText()
        : NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular)
    {
    }

protected:
    NolkTextStyle baseStyle() const override
    {
        const NolkTypeScale scale = nolkType(this);
        NolkTextStyle style = scale.bodyDefault;
        style.height = scale.rhythmHeading;
        return style;
    }
};

// The answer: selectable plain text that is as tall as its lines, inside the panel's scrolling list.
class AnswerText final : public QTextEdit {
public:
    AnswerText()
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // The text does not scroll by itself: both bars are off and fitHeight() fixes the height,
        // so the outer scroll area does the scrolling.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        // Appended text changes the document size without a resize of the widget, so the height
        // has to follow this signal as well as resizeEvent().
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
    }

    void fitHeight()
    {
        document()->setTextWidth(viewport()->width());
        // Rounded up, so a height of 33.2 gives 34 and the last line is not cut.
        const int height = int(std::ceil(document()->size().height()));
        // The test ends the loop: setting the height causes a resize, which calls this again and
        // then finds nothing to change. The height is kept at 1 or more.
        if (height != this->height())
            setFixedHeight(std::max(height, 1));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }
};

// Merges only the line height into every block, so other block formatting stays. 1.3 becomes 130
// percent.
void applyLineHeight(QTextDocument *document)
{
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kAnswerLineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

// --- loading row ----------------------------------------------------------------

MeetingWordInterpretLoadingRow::MeetingWordInterpretLoadingRow(QWidget *parent)
    : QWidget(parent)
    , m_square(new QWidget)
    , m_dots(new MeetingLoadingDots)
    , m_label(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular))
{
    // Both loading rows of the panel carry this object name, so a lookup by name may find the
    // hidden one; visibleLoadingRow() picks the one that shows.
    setObjectName(MeetingWordInterpretPanel::kLoadingKey.toString());
    auto *square = new QHBoxLayout(m_square);
    square->setContentsMargins(0, 0, 0, 0);
    square->addWidget(m_dots, 0, Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_square, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    applyMetrics();
}

void MeetingWordInterpretLoadingRow::setLabel(const QString &label)
{
    m_label->setText(label);
    setAccessibleName(label);
}

// The constructor may measure before the row has a parent. Qt sends Polish before the first show,
// so the sizes are taken again then, and on each theme change.
bool MeetingWordInterpretLoadingRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        applyMetrics();
    return QWidget::event(event);
}

void MeetingWordInterpretLoadingRow::applyMetrics()
{
    const int edge = nolkPx(nolkIconSize(this).prominent());
    m_square->setFixedSize(edge, edge);
    layout()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
}

// --- inline error ---------------------------------------------------------------

MeetingWordInterpretInlineError::MeetingWordInterpretInlineError(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel)
{
    setObjectName(MeetingWordInterpretPanel::kErrorKey.toString());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_label);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::RichText);
    // The mouse reaches the link through the label; the keyboard goes to the outer widget instead,
    // which is why the label takes no focus.
    m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_label->setFocusPolicy(Qt::NoFocus);
    connect(m_label, &QLabel::linkActivated, this, [this](const QString &link) {
        if (link == kRetryLink && m_onRetry)
            m_onRetry();
    });
}

// An empty onRetry gives a plain message: render() then writes no link and takes the widget out of
// the Tab order.
void MeetingWordInterpretInlineError::setError(const QString &message, std::function<void()> onRetry)
{
    m_message = message;
    m_onRetry = std::move(onRetry);
    render();
}

bool MeetingWordInterpretInlineError::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // Focus changes render again too, as the underline is part of the HTML; a language change does
    // because the retry word is looked up in render().
    if (nolkIsThemeEvent(event) || type == QEvent::Polish || type == QEvent::LanguageChange || type == QEvent::FocusIn
        || type == QEvent::FocusOut)
        render();
    return QWidget::event(event);
}

void MeetingWordInterpretInlineError::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Stands in for the link when the keyboard is used. Without a retry the key goes on to the
    // base class.
    if (m_onRetry && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        m_onRetry();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingWordInterpretInlineError::render()
{
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, colors.textSecondary);
    m_label->setPalette(palette);
    setPixelSize(m_label, type.bodyDefault.fontSize.value_or(14));
    // The message is the server's or the catalogue's text: escaped, never read as markup.
    QString html
        = u"<p style=\"line-height:%1%;margin:0\">"_s.arg(qRound(type.rhythmHeading * 100)) + m_message.toHtmlEscaped();
    // Built beside the HTML from the plain text, so screen readers get no markup or escapes.
    QString accessible = m_message;
    if (m_onRetry) {
        const QString retry = S::of(this).meetingRetry();
        if (!m_message.endsWith(u' '))
            html += u' ';
        // Underlined while the line has the keyboard focus.
        html += u"<a href=\"%1\" style=\"color:%2;text-decoration:%3\">%4</a>"_s.arg(
            kRetryLink, colors.statusWarningText.name(), hasFocus() ? u"underline"_s : u"none"_s,
            retry.toHtmlEscaped());
        accessible += u' ' + retry;
    }
    html += u"</p>"_s;
    m_label->setText(html);
    m_label->setAccessibleName(accessible);
    setAccessibleName(accessible);
    setFocusPolicy(m_onRetry ? Qt::StrongFocus : Qt::NoFocus);
}

// --- panel ----------------------------------------------------------------------

MeetingWordInterpretPanel::MeetingWordInterpretPanel(WordInterpretController *controller, std::function<void()> onClose,
                                                     std::function<void()> onRetry,
                                                     MeetingWordInterpretPanelVariant variant, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onClose(std::move(onClose))
    , m_onRetry(std::move(onRetry))
    , m_variant(variant)
{
    setObjectName(kKey.toString());
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto *icon = new NolkIcon(u"assets/icons/nolk/doc.svg"_s);
    icon->setObjectName(u"meeting-word-interpret-icon"_s);
    m_title = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setHeading(true);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_close = new NolkIconButton(NolkIcons::close, QString());
    m_close->setObjectName(kCloseKey.toString());
    m_close->setSize(NolkControlSize::xs);
    m_close->setOnPressed([this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(icon, 0, Qt::AlignVCenter);
    // A spacer of no width, kept as item 1 of the header; applyMetrics() finds it there and gives
    // it its width.
    header->addSpacing(0);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // applyMetrics() finds this gap and the one below the chip as items 1 and 3 of the column, so
    // a row put in before them would break the lookup.
    column->addWidget(gap(0));

    m_chip = new QWidget;
    m_chip->setObjectName(kSelectedTextKey.toString());
    // The chip paints no ground of its own; the panel's paintEvent() draws it behind the chip.
    m_chip->setAttribute(Qt::WA_StyledBackground, false);
    auto *chip = new QVBoxLayout(m_chip);
    m_chipLabel = new NolkText(QString(), NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::regular);
    m_selected = new HeadingRhythmText;
    m_selected->setMaxLines(kSelectedTextMaxLines);
    m_selected->setEllipsis(true);
    chip->addWidget(m_chipLabel);
    chip->addWidget(m_selected);
    column->addWidget(m_chip);
    column->addWidget(gap(0));

    // The lone rows stand in the column while there is no answer; the trailing pair made below
    // sits in the scrolling list, under an answer already there.
    m_loneLoading = new MeetingWordInterpretLoadingRow;
    m_loneError = new MeetingWordInterpretInlineError;
    column->addWidget(m_loneLoading);
    column->addWidget(m_loneError);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"meeting-word-interpret-result"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_answer = new AnswerText;
    m_answer->setObjectName(kAnswerKey.toString());
    m_trailLoadingGap = gap(0);
    m_trailLoading = new MeetingWordInterpretLoadingRow;
    m_trailErrorGap = gap(0);
    m_trailError = new MeetingWordInterpretInlineError;
    listColumn->addWidget(m_answer);
    listColumn->addWidget(m_trailLoadingGap);
    listColumn->addWidget(m_trailLoading);
    listColumn->addWidget(m_trailErrorGap);
    listColumn->addWidget(m_trailError);
    // Keeps the answer at the top when the list is shorter than the view.
    listColumn->addStretch(1);
    m_scroll->setWidget(list);
    // The scroll area fills what it holds; the panel's own ground shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // Without an answer the rows keep to the top and the rest stays empty.
    m_filler = new QWidget;
    m_filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_filler, 1);

    applyMetrics();
    applyTexts();
    refresh();
}

MeetingWordInterpretPanel::~MeetingWordInterpretPanel() = default;

// Trims, then adds typographic quotes unless a matching pair is there: word becomes “word”, "word"
// stays as it is, and blank text gives an empty string, with no quotes around nothing.
QString MeetingWordInterpretPanel::quoted(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const bool typographic = trimmed.startsWith(u'“') && trimmed.endsWith(u'”');
    // A single " both starts and ends the text; the length test keeps it from counting as a pair,
    // so it becomes “"”.
    const bool straight = trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"');
    if (typographic || straight)
        return trimmed;
    return u"“"_s + trimmed + u"”"_s;
}

MeetingWordInterpretLoadingRow *MeetingWordInterpretPanel::visibleLoadingRow() const
{
    // isHidden() tells what refresh() asked for, even while the panel itself is not on screen;
    // isVisible() would be false then.
    if (!m_loneLoading->isHidden())
        return m_loneLoading;
    // refresh() leaves the trailing rows as they were when there is no content, so they count only
    // while the scroll area shows.
    if (!m_scroll->isHidden() && !m_trailLoading->isHidden())
        return m_trailLoading;
    return nullptr;
}

MeetingWordInterpretInlineError *MeetingWordInterpretPanel::visibleError() const
{
    if (!m_loneError->isHidden())
        return m_loneError;
    if (!m_scroll->isHidden() && !m_trailError->isHidden())
        return m_trailError;
    return nullptr;
}

void MeetingWordInterpretPanel::refresh()
{
    // Without a controller the panel keeps its header and chip and shows no result rows.
    if (!m_controller) {
        for (QWidget *row : {static_cast<QWidget *>(m_loneLoading), static_cast<QWidget *>(m_loneError),
                             static_cast<QWidget *>(m_scroll)})
            row->hide();
        m_filler->show();
        return;
    }
    const WordInterpretController &controller = *m_controller;
    const bool hasContent = !controller.content().trimmed().isEmpty();
    const bool failed = controller.status() == MeetingWordInterpretStatus::failed;
    // Failed wins over isLoading(), and streaming and failed are values of the same status, so
    // loading and failed are not both true.
    const bool loading
        = controller.status() == MeetingWordInterpretStatus::streaming || (controller.isLoading() && !failed);
    // A server message of only whitespace counts as none; the text then comes from the error kind.
    const std::optional<QString> &server = controller.serverErrorMessage();
    const QString errorText = server && !server->trimmed().isEmpty()
        ? *server
        : WordInterpretController::errorMessage(S::of(this), controller.errorKind());
    std::function<void()> retry;
    if (controller.retryable())
        retry = [this] {
            if (m_onRetry)
                m_onRetry();
        };

    m_selected->setText(quoted(controller.selectedText()));
    m_selected->setAccessibleName(controller.selectedText());
    // No more than one of the lone rows shows: loading while the request runs, the error after a
    // failure, neither when idle.
    m_loneLoading->setVisible(!hasContent && loading);
    m_loneError->setVisible(!hasContent && !loading && failed);
    if (!hasContent && !loading && failed)
        m_loneError->setError(errorText, retry);
    m_scroll->setVisible(hasContent);
    // Text that arrived before a failure stays readable, with the error below it.
    if (hasContent) {
        setAnswer(controller.content());
        m_trailLoadingGap->setVisible(loading);
        m_trailLoading->setVisible(loading);
        m_trailErrorGap->setVisible(failed);
        m_trailError->setVisible(failed);
        if (failed)
            m_trailError->setError(errorText, retry);
    } else {
        // Clears the old answer, so the next one is not taken for its continuation.
        setAnswer(QString());
    }
    // The floating card keeps its height; the docked column only takes what its rows need.
    m_filler->setVisible(!hasContent);
}

void MeetingWordInterpretPanel::setAnswer(const QString &content)
{
    // Comes first, so a refresh that changes only the status does not touch the document or the
    // selection.
    if (content == m_shownContent)
        return;
    if (!m_shownContent.isEmpty() && content.startsWith(m_shownContent)) {
        // A streamed answer grows at its end: append, so a selection the user made stays.
        QTextCursor cursor(m_answer->document());
        cursor.movePosition(QTextCursor::End);
        // With "Hel" shown and "Hello" coming in, only "lo" is inserted.
        cursor.insertText(content.mid(m_shownContent.size()));
    } else {
        m_answer->setPlainText(content);
    }
    m_shownContent = content;
    // Replacing the text drops the block formats, so the line height is set again after each
    // change.
    applyLineHeight(m_answer->document());
}

bool MeetingWordInterpretPanel::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        applyMetrics();
    if (event->type() == QEvent::LanguageChange) {
        // A fallback error text is made in refresh() from the catalogue, so new labels alone would
        // leave it in the old language.
        applyTexts();
        refresh();
    }
    return QWidget::event(event);
}

void MeetingWordInterpretPanel::paintEvent(QPaintEvent *)
{
    // The chip's fill: accentSoft laid over the surface.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal radius = nolkPx(nolkShape(this).detail());
    QPainterPath path;
    // The chip lies directly in the panel's layout, so its geometry is already in the panel's
    // coordinates.
    path.addRoundedRect(QRectF(m_chip->geometry()), radius, radius);
    painter.fillPath(path, colors.backgroundSurface);
    painter.fillPath(path, colors.actionAccentSoft);
}

void MeetingWordInterpretPanel::applyTexts()
{
    const S texts = S::of(this);
    m_title->setText(texts.meetingWordInterpret());
    m_close->setToolTip(texts.commonCloseDialog());
    m_close->setAccessibleName(texts.commonCloseDialog());
    m_chipLabel->setText(texts.meetingSelectedContent());
    m_loneLoading->setLabel(texts.meetingInterpreting());
    m_trailLoading->setLabel(texts.meetingInterpreting());
    m_answer->setAccessibleName(texts.meetingWordInterpret());
    setAccessibleName(texts.meetingWordInterpret());
}

// Sets absolute values, so it can run repeatedly: from the constructor, on polish and on theme
// changes. It relies on the column order made in the constructor.
void MeetingWordInterpretPanel::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    auto *column = static_cast<QVBoxLayout *>(layout());
    const int control = nolkPx(space.insetControl());
    // The floating card needs margins all round; the other variant has one only at the bottom.
    if (m_variant == MeetingWordInterpretPanelVariant::floating) {
        const int card = nolkPx(space.insetCard());
        column->setContentsMargins(control, card, control, card);
    } else {
        column->setContentsMargins(0, 0, 0, control);
    }
    auto *header = static_cast<QHBoxLayout *>(column->itemAt(0)->layout());
    if (auto *icon = findChild<NolkIcon *>(u"meeting-word-interpret-icon"_s)) {
        icon->setIconSize(nolkIconSize(this).control());
        icon->setColor(colors.textPrimary);
    }
    header->setSpacing(0);
    if (QLayoutItem *spacing = header->itemAt(1); spacing && spacing->spacerItem())
        spacing->spacerItem()->changeSize(nolkPx(space.stackRelated()), 0);
    // A spacer's changed size takes effect only once its layout is invalidated.
    header->invalidate();
    column->itemAt(1)->widget()->setFixedHeight(nolkPx(space.sectionSpacious()));
    column->itemAt(3)->widget()->setFixedHeight(nolkPx(space.pageGutter()));
    const int chipPad = nolkPx(space.insetCard());
    m_chip->layout()->setContentsMargins(chipPad, chipPad, chipPad, chipPad);
    m_chip->layout()->setSpacing(nolkPx(space.stackRelated()));
    m_trailLoadingGap->setFixedHeight(nolkPx(space.pageGutter()));
    m_trailErrorGap->setFixedHeight(nolkPx(space.pageGutter()));

    QPalette palette = m_answer->palette();
    palette.setColor(QPalette::Text, colors.textPrimary);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, colors.textSelection);
    palette.setColor(QPalette::HighlightedText, colors.textPrimary);
    m_answer->setPalette(palette);
    QFont font = m_answer->font();
    if (!type.uiFamily.isEmpty())
        font.setFamily(type.uiFamily);
    nolkSetFontPixelSize(font, nolkPx(kAnswerFontSize));
    m_answer->setFont(font);
    m_answer->document()->setDefaultFont(font);
    applyLineHeight(m_answer->document());
    update();
}

// --- floating host ----------------------------------------------------------------

MeetingWordInterpretFloatingHost::MeetingWordInterpretFloatingHost(MeetingWordInterpretPanel *panel, QWidget *parent)
    : NolkSurface(NolkSurfaceVariant::card, panel, parent)
    , m_panel(panel)
    , m_timer(std::make_unique<Timer>())
{
    setObjectName(u"meeting-word-interpret-floating"_s);
    // No padding here, because the panel's floating variant brings its own margins.
    setPadding(QMargins());
    setFillRole(&NolkColors::backgroundSurface);
    setShadowRole(&NolkEffects::floating);
    setBorderRadius(nolkShape(this).containerCard());
    setClip(true);
    m_timer->setInterval(kFrameInterval);
    connect(m_timer.get(), &Timer::timeout, this, &MeetingWordInterpretFloatingHost::step);
}

MeetingWordInterpretFloatingHost::~MeetingWordInterpretFloatingHost() = default;

bool MeetingWordInterpretFloatingHost::isAnimating() const
{
    return m_timer->isActive();
}

// Takes the final place, not the current one: during the entrance place() adds the offset that is
// still left, so a resize can move the target midway.
void MeetingWordInterpretFloatingHost::setRestGeometry(const QRect &rect)
{
    m_rest = rect;
    place();
}

void MeetingWordInterpretFloatingHost::showEvent(QShowEvent *event)
{
    NolkSurface::showEvent(event);
    if (m_entered)
        return;
    // An opened panel slides in once; rebuilds while it is open stay put.
    m_entered = true;
    // The start state is set and placed before the timer starts, so the first frame is transparent
    // and at full offset rather than at rest.
    m_progress = 0;
    m_startedAt = Clock::current().monotonic();
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    place();
    m_timer->start();
}

void MeetingWordInterpretFloatingHost::step()
{
    const auto elapsed = Clock::current().monotonic() - m_startedAt;
    // Progress follows the clock, not the number of ticks, so a late tick catches up instead of
    // stretching the entrance. The clamp holds it between 0 and 1.
    const double t = std::clamp(double(elapsed.count()) / double(kEntranceDuration.count()), 0.0, 1.0);
    // Halfway in time, t = 0.5 gives 1 - 0.125 = 0.875, so the move starts fast and ends slowly.
    m_progress = 1 - std::pow(1 - t, 3); // ease-out cubic
    if (t >= 1.0) {
        m_timer->stop();
        m_progress = 1;
        // At rest the effect is removed, as it makes Qt draw the whole panel through an offscreen
        // image on each repaint.
        setGraphicsEffect(nullptr); // deletes the effect
        m_opacity = nullptr;
    } else if (m_opacity) {
        m_opacity->setOpacity(m_progress);
    }
    place();
}

void MeetingWordInterpretFloatingHost::place()
{
    if (m_rest.isNull())
        return;
    // The part of the way still to go: at progress 0.875 an eighth of the offset remains. The
    // horizontal part changes sign in a right-to-left layout, the vertical one does not.
    const qreal left = 1 - m_progress;
    const int dx = qRound(kEntranceOffset.x() * left) * (layoutDirection() == Qt::RightToLeft ? -1 : 1);
    setGeometry(m_rest.translated(nolkPx(dx), nolkPx(qRound(kEntranceOffset.y() * left))));
}

// --- overlay --------------------------------------------------------------------

MeetingWordInterpretOverlay::MeetingWordInterpretOverlay(MeetingWordInterpretFloatingHost *host, qreal endInset,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_endInset(endInset)
{
    setObjectName(u"meeting-word-interpret-overlay"_s);
    // The host's geometry is set in overlay coordinates, so the overlay must be its parent before
    // the first layout.
    m_host->setParent(this);
    layoutHost();
}

void MeetingWordInterpretOverlay::setEndInset(qreal endInset)
{
    m_endInset = endInset;
    layoutHost();
}

bool MeetingWordInterpretOverlay::event(QEvent *event)
{
    // The bottom inset comes from the theme and the side from the layout direction, and either can
    // change without a resize of the overlay.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        layoutHost();
    return QWidget::event(event);
}

void MeetingWordInterpretOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutHost();
}

void MeetingWordInterpretOverlay::layoutHost()
{
    // Leaves the end inset free at the trailing side: at 1000 wide with an inset of 300 the host
    // is 700 wide, at x = 0, or at x = 300 in a right-to-left layout.
    const int end = nolkPx(m_endInset);
    const int bottom = nolkPx(nolkSpace(this).insetControl());
    const int width = std::max(0, this->width() - end);
    const int x = layoutDirection() == Qt::RightToLeft ? end : 0;
    m_host->setRestGeometry(QRect(x, 0, width, std::max(0, height() - bottom)));
}

} // namespace nolk
