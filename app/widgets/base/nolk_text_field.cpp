/*
 * Builds a themed text input: a label, a box painted with an animated border around a line edit or
 * a plain text edit, and a caption for errors or help. Edits flow from textChanged through
 * applyFormatters, which may rewrite the text, to onChanged; setText goes round both by raising
 * m_formatting. Theme events rerun applyMetrics, focus changes rerun refreshBorder, and a helper
 * object keeps the edit's direction in step with its text. The edit must be built before the
 * caption, metrics or enabled state are applied, as these use it directly.
 */
#include "app/widgets/base/nolk_text_field.h"

#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

bool isRtlUnit(char16_t u)
{
    return (u >= 0x0591 && u <= 0x07FF) || (u >= 0xFB1D && u <= 0xFDFD) || (u >= 0xFE70 && u <= 0xFEFC);
}

bool isLtrUnit(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x00D6)
        || (u >= 0x00D8 && u <= 0x00F6) || (u >= 0x00F8 && u <= 0x02B8) || (u >= 0x0300 && u <= 0x0590)
        || (u >= 0x0800 && u <= 0x1FFF) || (u >= 0x2C00 && u <= 0xFB1C) || (u >= 0xFDFE && u <= 0xFE6F) || u >= 0xFEFD;
}

QString css(const QColor &color)
{
    // Alpha is written as a share of 1 with three decimals: alpha 128 becomes 0.502.
    return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 3);
}

// The standard easing of the design language: cubic (0.2, 0) (0, 1).
Qt::InputMethodHints hintsOf(NolkInputType type)
{
    // These hints steer an on-screen keyboard and do not check the text; filtering is left to the
    // input formatters.
    switch (type) {
    case NolkInputType::text: return Qt::ImhNone;
    case NolkInputType::multiline: return Qt::ImhMultiLine;
    case NolkInputType::phone: return Qt::ImhDialableCharactersOnly;
    case NolkInputType::emailAddress: return Qt::ImhEmailCharactersOnly;
    case NolkInputType::number: return Qt::ImhDigitsOnly;
    case NolkInputType::numberSigned: return Qt::ImhFormattedNumbersOnly;
    case NolkInputType::numberDecimal: return Qt::ImhFormattedNumbersOnly;
    case NolkInputType::url: return Qt::ImhUrlCharactersOnly;
    case NolkInputType::visiblePassword: return Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    }
    return Qt::ImhNone;
}

} // namespace

// Only a right-to-left ambient looks at the text; its first letter with a direction decides. There
// "12 abc" passes over the digits and the space and gives left to right, while an empty text or
// one of digits alone stays right to left.
Qt::LayoutDirection nolkAdaptiveInputTextDirection(Qt::LayoutDirection ambient, const QString &text)
{
    if (ambient != Qt::RightToLeft)
        return ambient;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isRtlUnit(u))
            return Qt::RightToLeft;
        if (isLtrUnit(u))
            return Qt::LeftToRight;
    }
    return Qt::RightToLeft;
}

// The padding is written in style sheet order, top, right, bottom, left, while QMargins takes left
// first: QMargins(0, 8, 12, 8) becomes 8px 12px 8px 0px. A style without a font size gets 14.
// nolkStyleSheetFontSize has to return a whole declaration without its closing semicolon, as the
// next piece begins with one.
QString nolkBareEditStyleSheet(const QString &className, const NolkTextStyle &style, const QColor &text,
                               const QColor &selection, const QColor &selectionText, const QMargins &padding)
{
    return className
        + u"{background:transparent;border:none;margin:0;padding:%1px %2px %3px %4px;color:"_s.arg(padding.top())
              .arg(padding.right())
              .arg(padding.bottom())
              .arg(padding.left())
        + css(text) + u";selection-background-color:"_s + css(selection) + u";selection-color:"_s + css(selectionText)
        + u";font-family:\""_s + style.fontFamily + u"\";"_s + nolkStyleSheetFontSize(style.fontSize.value_or(14))
        + u";font-weight:"_s + QString::number(style.fontWeight) + u";}"_s;
}

// ---- NolkAdaptiveInputDirection

NolkAdaptiveInputDirection::NolkAdaptiveInputDirection(QWidget *edit, QWidget *ambientOf,
                                                       std::function<Qt::LayoutDirection(Qt::LayoutDirection)> adjust)
    : QObject(edit)
    , m_edit(edit)
    , m_ambientOf(ambientOf)
    , m_adjust(std::move(adjust))
{
    // An edit of another type gets no connection, so its direction is computed here and after a
    // change of the ambient alone. The helper is the edit's child and is deleted with it.
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        connect(line, &QLineEdit::textChanged, this, &NolkAdaptiveInputDirection::recompute);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(edit))
        connect(plain, &QPlainTextEdit::textChanged, this, &NolkAdaptiveInputDirection::recompute);
    if (m_ambientOf)
        m_ambientOf->installEventFilter(this);
    recompute();
}

QString NolkAdaptiveInputDirection::currentText() const
{
    if (auto *line = qobject_cast<QLineEdit *>(m_edit.data()))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_edit.data()))
        return plain->toPlainText();
    return {};
}

void NolkAdaptiveInputDirection::recompute()
{
    if (!m_edit)
        return;
    // The ambient is taken from m_ambientOf, not from the edit, because apply gives the edit a
    // direction of its own; read from there, the last result would feed the next one.
    const Qt::LayoutDirection ambient
        = m_ambientOf ? m_ambientOf->layoutDirection() : QGuiApplication::layoutDirection();
    Qt::LayoutDirection direction = nolkAdaptiveInputTextDirection(ambient, currentText());
    // The adjustment has the last word, which is how a pinned field stays left to right whatever
    // is typed.
    if (m_adjust)
        direction = m_adjust(direction);
    apply(direction);
}

void NolkAdaptiveInputDirection::apply(Qt::LayoutDirection direction)
{
    // The attribute is unset until a direction is set explicitly. Testing it makes the first call
    // go through even when the inherited direction already matches, as the alignment and text
    // option below are not set yet.
    const bool first = !m_edit->testAttribute(Qt::WA_SetLayoutDirection);
    const bool changed = first || direction != m_direction || m_edit->layoutDirection() != direction;
    m_direction = direction;
    if (!changed)
        return;
    m_edit->setLayoutDirection(direction);
    // A line edit aligns its text by the text's own direction; the start
    // side of the computed direction is made absolute so it holds.
    if (auto *line = qobject_cast<QLineEdit *>(m_edit.data()))
        line->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                           | (direction == Qt::LeftToRight ? Qt::AlignLeft : Qt::AlignRight));
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_edit.data())) {
        QTextOption option = plain->document()->defaultTextOption();
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeading);
        plain->document()->setDefaultTextOption(option);
    }
}

bool NolkAdaptiveInputDirection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ambientOf && event->type() == QEvent::LayoutDirectionChange)
        recompute();
    return false;
}

// ---- the box

class NolkTextFieldBox final : public QWidget {
public:
    explicit NolkTextFieldBox(NolkTextField *field)
        : QWidget(field)
        , m_field(field)
        , m_blend(new QVariantAnimation(this))
        , m_row(new QHBoxLayout(this))
    {
        setObjectName(u"nolk-text-field-box"_s);
        setAttribute(Qt::WA_NoSystemBackground);
        m_blend->setDuration(180);
        m_blend->setEasingCurve(nolkStandardEasing());
        connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_shown = value.value<QColor>();
            update();
        });
    }

    QHBoxLayout *row() const { return m_row; }
    QColor shownBorder() const { return m_shown; }

    // An unchanged target returns early, so repeated calls leave a running blend alone. With no
    // valid shown colour there is nothing to blend from, and the new one is shown at once.
    void setBorder(const QColor &color, bool animate)
    {
        if (color == m_target)
            return;
        m_target = color;
        m_blend->stop();
        if (!animate || !m_shown.isValid()) {
            m_shown = color;
            update();
            return;
        }
        // The blend begins at the colour on screen, so a change of target halfway causes no jump.
        m_blend->setStartValue(m_shown);
        m_blend->setEndValue(color);
        m_blend->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path; the half-pixel inset puts it on whole pixels inside
        // the widget. A box of 200 by 36 gives a path of 199 by 35, so the radius is capped at
        // 17.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = std::min(m_field->boxRadius(), std::min(box.width(), box.height()) / 2);
        painter.setPen(QPen(m_shown.isValid() ? m_shown : m_target, 1));
        painter.setBrush(m_field->fillColor());
        painter.drawRoundedRect(box, r, r);
    }

private:
    NolkTextField *m_field;
    QVariantAnimation *m_blend;
    QHBoxLayout *m_row;
    QColor m_target;
    QColor m_shown;
};

// ---- NolkTextField

NolkTextField::NolkTextField(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"nolk-text-field"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_label = new NolkText(m_params.label.value_or(QString()), NolkTextVariant::label, NolkTextTone::primary,
                           NolkTextWeight::medium);
    m_label->setVisible(m_params.label.has_value());
    column->addWidget(m_label);
    m_box = new NolkTextFieldBox(this);
    column->addWidget(m_box, m_params.expands ? 1 : 0);
    m_caption = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    column->addWidget(m_caption);
    if (m_params.leading)
        m_box->row()->addWidget(m_params.leading, 0, isSingleLine() ? Qt::AlignVCenter : Qt::AlignTop);
    buildEdit();
    if (m_params.trailing)
        m_box->row()->addWidget(m_params.trailing, 0, isSingleLine() ? Qt::AlignVCenter : Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, m_params.expands ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    // This and the calls below all use the edit, so they come after buildEdit.
    setFocusProxy(edit());
    refreshCaption();
    applyMetrics();
    // The field is not visible yet, so the first border colour is set without a blend.
    refreshBorder();
    setEnabledState(m_params.enabled);
}

NolkTextField::~NolkTextField() = default;

bool NolkTextField::pinnedLtr(bool forceLtr, std::optional<NolkInputType> keyboardType)
{
    if (forceLtr)
        return true;
    if (!keyboardType)
        return false;
    // The types listed are held left to right in a right-to-left interface too. Signed and decimal
    // numbers and URLs are not among them and follow their text.
    switch (*keyboardType) {
    case NolkInputType::phone:
    case NolkInputType::emailAddress:
    case NolkInputType::number:
    case NolkInputType::visiblePassword: return true;
    default: return false;
    }
}

// Makes either m_line or m_plain, and text(), setText and the metrics branch on which one is set.
// The initial text goes in through the constructor, before textChanged is connected, so it passes
// no formatter and calls no onChanged.
void NolkTextField::buildEdit()
{
    const bool pinned = pinnedLtr(m_params.forceLtr, m_params.keyboardType);
    const auto adjust = [pinned](Qt::LayoutDirection d) { return pinned ? Qt::LeftToRight : d; };
    QWidget *editWidget = nullptr;
    if (isSingleLine()) {
        m_line = new QLineEdit(m_params.text);
        m_line->setObjectName(u"nolk-text-field-edit"_s);
        m_line->setFrame(false);
        m_line->setInputMethodHints(hintsOf(m_params.keyboardType.value_or(NolkInputType::text)));
        // Every change but the field's own setText: typing, pasting and text
        // set through the accessibility bus reach the formatters and onChanged alike.
        connect(m_line, &QLineEdit::textChanged, this, [this] { applyFormatters(); });
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (const auto onSubmitted = m_params.onSubmitted)
                onSubmitted(m_line->text());
        });
        editWidget = m_line;
    } else {
        m_plain = new QPlainTextEdit(m_params.text);
        m_plain->setObjectName(u"nolk-text-field-edit"_s);
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->document()->setDocumentMargin(0);
        // A bar that is always there keeps the text width the same whether or not the text
        // overflows, so lines do not rewrap when it starts to scroll.
        m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_plain->setInputMethodHints(hintsOf(m_params.keyboardType.value_or(NolkInputType::multiline)));
        m_plain->viewport()->setAutoFillBackground(false);
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] {
            // Formatters first: they may replace the text, and the height is then fitted to what
            // was kept.
            applyFormatters();
            fitMultiline();
        });
        editWidget = m_plain;
    }
    m_lastText = m_params.text;
    editWidget->installEventFilter(this);
    m_box->row()->addWidget(editWidget, 1);
    m_direction = new NolkAdaptiveInputDirection(editWidget, this, adjust);
}

QWidget *NolkTextField::edit() const
{
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_plain);
}

QWidget *NolkTextField::box() const
{
    return m_box;
}

QString NolkTextField::text() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

// Sets the text as the program's own: m_formatting makes the change handler return early, so
// neither formatters nor onChanged run. A multi-line edit is still refitted, since its handler
// calls fitMultiline either way. Setting the same text does nothing, which leaves the cursor where
// it is.
void NolkTextField::setText(const QString &text)
{
    if (text == this->text())
        return;
    m_formatting = true;
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
    m_formatting = false;
    m_lastText = text;
}

// Each formatter gets the last kept text and the result of the one before. With a formatter that
// drops letters, a last text of 12 and an edit to 12a, kept is 12: the edit is rewritten, and
// onChanged stays silent because nothing changed.
void NolkTextField::applyFormatters()
{
    if (m_formatting)
        return;
    const QString edited = text();
    QString kept = edited;
    for (const auto &formatter : std::as_const(m_params.inputFormatters))
        kept = formatter(m_lastText, kept);
    if (kept != edited) {
        // Rewriting the edit fires textChanged again; the flag makes that nested call return at
        // once.
        m_formatting = true;
        if (m_line) {
            m_line->setText(kept);
        } else {
            m_plain->setPlainText(kept);
            // setPlainText leaves the cursor at the start, while QLineEdit::setText puts it at the
            // end.
            m_plain->moveCursor(QTextCursor::End);
        }
        m_formatting = false;
    }
    if (kept == m_lastText)
        return;
    // Stored before the callback: should onChanged call setText, the newer text it stores is not
    // overwritten here.
    m_lastText = kept;
    // The callback runs from a local copy, so it stays whole if the call changes m_params.
    if (const auto onChanged = m_params.onChanged)
        onChanged(kept);
}

void NolkTextField::setErrorText(std::optional<QString> errorText)
{
    m_params.errorText = std::move(errorText);
    refreshCaption();
    refreshBorder();
}

void NolkTextField::setSupportingText(std::optional<QString> supportingText)
{
    m_params.supportingText = std::move(supportingText);
    refreshCaption();
}

void NolkTextField::setEnabledState(bool enabled)
{
    m_params.enabled = enabled;
    edit()->setEnabled(enabled);
    if (enabled) {
        // The box owns its effect, and setGraphicsEffect deletes the one it replaces, so switching
        // back and forth leaves none behind. The dimming covers the edit and icons inside the box,
        // not the label or caption.
        m_box->setGraphicsEffect(nullptr);
    } else {
        auto *dim = new QGraphicsOpacityEffect(m_box);
        dim->setOpacity(0.42);
        m_box->setGraphicsEffect(dim);
    }
}

// An unset maxLines means no limit and so a multi-line field; expands does too, whatever maxLines
// says.
bool NolkTextField::isSingleLine() const
{
    return !m_params.expands && m_params.maxLines && *m_params.maxLines <= 1;
}

bool NolkTextField::isCompactSingleLine() const
{
    return m_params.size == NolkTextFieldSize::compact && isSingleLine();
}

bool NolkTextField::hasEditFocus() const
{
    return edit() && edit()->hasFocus();
}

// An error outranks focus, so a field in error keeps its danger border while being edited.
QColor NolkTextField::borderColor() const
{
    const NolkColors c = nolk(this);
    if (m_params.errorText)
        return c.statusDanger;
    if (hasEditFocus())
        return c.borderFocus;
    if (isCompactSingleLine())
        return c.borderStrong;
    return c.borderDefault;
}

qreal NolkTextField::boxRadius() const
{
    // An explicit radius comes first, then the rectangular shape, which therefore also overrides
    // the compact and single-line choices below.
    if (m_params.radius)
        return *m_params.radius;
    const NolkShapeMetrics shape = nolkShape(this);
    if (m_params.shape == NolkTextFieldShape::rectangular)
        return shape.controlDefault();
    if (isCompactSingleLine())
        return shape.containerCard();
    if (isSingleLine())
        return shape.statusPill();
    return shape.containerCard();
}

// The auth size matters on a single line alone; a multi-line field is at least 82 high at any
// size, compact included.
int NolkTextField::boxMinimumHeight() const
{
    const NolkGeometryMetrics geometry = nolkGeometry(this);
    if (isCompactSingleLine())
        return nolkPx(geometry.controlCompact());
    if (isSingleLine())
        return m_params.size == NolkTextFieldSize::auth ? nolkPx(geometry.navigationMinimal()) : 36;
    return 82;
}

QMargins NolkTextField::boxPadding() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int left = nolkPx(isCompactSingleLine() ? space.insetControl() : space.insetCard());
    return QMargins(left, 0, isSingleLine() ? left : 0, 0);
}

QColor NolkTextField::fillColor() const
{
    return m_params.fillColor.value_or(nolk(this).backgroundSurface);
}

Qt::LayoutDirection NolkTextField::editDirection() const
{
    return m_direction ? m_direction->direction() : Qt::LeftToRight;
}

// Falls back from the semantic label to the visible label to the hint. A label that is set but
// empty still counts, so the hint is not used then.
QString NolkTextField::accessibleNameOf() const
{
    if (m_params.semanticLabel)
        return *m_params.semanticLabel;
    if (m_params.label)
        return *m_params.label;
    return m_params.hint.value_or(QString());
}

// An error takes the place of the supporting text, and setErrorText with no value brings the
// supporting text back. What is shown also becomes the edit's accessible description, so assistive
// tools can read it with the field. The colours are taken from the theme as it is now, so
// applyMetrics ends by calling this.
void NolkTextField::refreshCaption()
{
    const bool error = m_params.errorText.has_value();
    const std::optional<QString> shown = error ? m_params.errorText : m_params.supportingText;
    m_caption->setText(shown.value_or(QString()));
    m_caption->setColor(error ? nolk(this).statusDangerText : nolk(this).textTertiary);
    m_caption->setVisible(shown.has_value());
    edit()->setAccessibleName(accessibleNameOf());
    edit()->setAccessibleDescription(shown.value_or(QString()));
    edit()->setProperty("nolkError", error);
}

void NolkTextField::refreshBorder()
{
    m_box->setBorder(borderColor(), isVisible());
}

void NolkTextField::applyMetrics()
{
    const NolkColors c = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkTypeScale type = nolkType(this);
    const bool compact = isCompactSingleLine();
    layout()->setSpacing(nolkPx(compact ? space.inlineTight() : space.stackRelated()));
    m_box->row()->setContentsMargins(boxPadding());
    m_box->row()->setSpacing(nolkPx(space.stackRelated()));
    m_box->setMinimumHeight(boxMinimumHeight());
    if (m_params.expands)
        m_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    for (QWidget *side : {m_params.leading, m_params.trailing}) {
        // The cast gives null for a missing side and for other widgets, so only icons are resized
        // and recoloured.
        if (auto *icon = qobject_cast<NolkIcon *>(side)) {
            icon->setIconSize(nolkIconSize(this).control());
            icon->setColor(c.textTertiary);
        }
    }
    NolkTextStyle style = compact ? type.controlLabel : type.bodyDefault;
    if (m_params.fontWeight)
        style.fontWeight = *m_params.fontWeight;
    const int vertical = nolkPx(compact ? space.inlineTight() : space.stackRelated());
    const QMargins content(0, vertical, isSingleLine() ? 0 : nolkPx(space.insetCard()), vertical);
    QWidget *e = edit();
    QString sheet = nolkBareEditStyleSheet(m_line ? u"QLineEdit"_s : u"QPlainTextEdit"_s, style, c.textPrimary,
                                           c.backgroundSelection, c.textSelection, content);
    if (m_plain) {
        const int thickness = nolkPx(space.stackRelated());
        const int margin = nolkPx(space.inlineTight());
        // A radius of more than half the thickness is cut to that half: with a thickness of 8 it
        // is at most 4.
        const int radius = std::min(nolkPx(nolkShape(this).containerCard()), thickness / 2);
        sheet += u"QScrollBar:vertical{background:transparent;width:%1px;margin:%2px %2px %2px 0;}"_s
                     .arg(thickness + margin)
                     .arg(margin)
            + u"QScrollBar::handle:vertical{background:"_s + css(c.borderStrong)
            + u";border-radius:%1px;min-height:24px;}"_s.arg(radius)
            + u"QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"_s
              u"QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"_s;
    }
    e->setStyleSheet(sheet);
    QFont font = style.font();
    e->setFont(font);
    QPalette palette = e->palette();
    palette.setColor(QPalette::PlaceholderText, compact ? c.textDisabled : c.textTertiary);
    palette.setColor(QPalette::Text, c.textPrimary);
    e->setPalette(palette);
    if (m_line)
        m_line->setPlaceholderText(m_params.hint.value_or(QString()));
    else
        m_plain->setPlaceholderText(m_params.hint.value_or(QString()));
    fitMultiline();
    refreshCaption();
}

// Sizes the edit to its laid-out lines, held between minLines and maxLines. With 3 and 5, an empty
// text counts as 3 and one of 8 lines as 5; a maximum below the minimum is raised to it.
void NolkTextField::fitMultiline()
{
    if (!m_plain || m_params.expands)
        return;
    const QFontMetricsF metrics(m_plain->font());
    const qreal line = metrics.lineSpacing();
    int lines = 0;
    // A block not laid out yet reports no lines and counts as one.
    for (QTextBlock block = m_plain->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int minimum = m_params.minLines.value_or(1);
    lines = std::max(lines, minimum);
    if (m_params.maxLines)
        lines = std::min(lines, std::max(*m_params.maxLines, minimum));
    const int vertical = nolkPx(nolkSpace(this).stackRelated());
    // Three lines of 17.5 with a padding of 8 make 53 + 16 = 69, which the box minimum then raises
    // to 82.
    const int height = static_cast<int>(std::ceil(lines * line)) + 2 * vertical;
    m_plain->setFixedHeight(std::max(height, boxMinimumHeight()));
}

bool NolkTextField::event(QEvent *event)
{
    if (nolkIsThemeEvent(event)) {
        applyMetrics();
        refreshBorder();
    }
    // Focus is taken at the first show alone, so hiding and showing the field again does not pull
    // it back.
    if (event->type() == QEvent::Show && m_params.autofocus && !m_autofocusDone) {
        m_autofocusDone = true;
        edit()->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::event(event);
}

bool NolkTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        // After the change: the border follows focus.
        QMetaObject::invokeMethod(this, &NolkTextField::refreshBorder, Qt::QueuedConnection);
    // Setting the height causes another resize, which ends there: the same line count gives the
    // same height, and no new resize follows.
    if (watched == edit() && event->type() == QEvent::Resize && m_plain)
        fitMultiline();
    return false;
}

// ---- NolkTextArea, NolkSearchField

NolkTextField::Params NolkTextArea::fieldParams(AreaParams a)
{
    Params p;
    p.label = std::move(a.label);
    p.hint = std::move(a.hint);
    p.enabled = a.enabled;
    p.autofocus = a.autofocus;
    p.onChanged = std::move(a.onChanged);
    p.expands = a.expands;
    if (a.expands) {
        p.minLines = std::nullopt;
        p.maxLines = std::nullopt;
    } else {
        p.minLines = a.minLines;
        // Without a maximum the area stays at its minimum: minLines 4 gives 4 to 4, and longer
        // text scrolls. With both at 1 the field counts as single-line and gets a line edit.
        p.maxLines = a.maxLines.value_or(a.minLines);
    }
    return p;
}

NolkTextArea::NolkTextArea(AreaParams params, QWidget *parent)
    : NolkTextField(fieldParams(std::move(params)), parent)
{
    setObjectName(u"nolk-text-area"_s);
}

namespace {

// The icon is made without a parent and passes to the box when the field's constructor adds it to
// the row.
NolkTextField::Params searchParams(std::optional<QString> hint, NolkTextFieldSize size, NolkTextFieldShape shape,
                                   bool enabled)
{
    NolkTextField::Params p;
    p.hint = std::move(hint);
    p.leading = new NolkIcon(u"assets/icons/nolk/search.svg"_s);
    p.maxLines = 1;
    p.size = size;
    p.shape = shape;
    p.enabled = enabled;
    return p;
}

} // namespace

NolkSearchField::NolkSearchField(std::optional<QString> hint, NolkTextFieldSize size, NolkTextFieldShape shape,
                                 bool enabled, QWidget *parent)
    : NolkTextField(searchParams(std::move(hint), size, shape, enabled), parent)
{
    setObjectName(u"nolk-search-field"_s);
}

// ---- NolkInlineTextField

NolkInlineTextField::NolkInlineTextField(QString label, std::optional<QString> hint, bool enabled, QWidget *parent)
    : QWidget(parent)
    , m_labelText(std::move(label))
    , m_hint(std::move(hint))
    , m_enabled(enabled)
    , m_label(new NolkText(m_labelText, NolkTextVariant::body, NolkTextTone::tertiary, NolkTextWeight::regular))
    , m_edit(new QLineEdit)
{
    setObjectName(u"nolk-inline-text-field"_s);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    m_edit->setObjectName(u"nolk-inline-text-field-edit"_s);
    m_edit->setFrame(false);
    m_edit->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_edit->setEnabled(enabled);
    m_edit->setAccessibleName(m_labelText);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_label);
    row->addWidget(m_edit, 1);
    // Applies a direction right away, which replaces the alignment set above with an absolute one.
    m_direction = new NolkAdaptiveInputDirection(m_edit, this);
    setFocusProxy(m_edit);
    if (!enabled) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.42);
        setGraphicsEffect(dim);
    }
    applyMetrics();
}

QString NolkInlineTextField::text() const
{
    return m_edit->text();
}

void NolkInlineTextField::setText(const QString &text)
{
    m_edit->setText(text);
}

// The fixed label width lines the edits up when several rows are stacked; a label too long for it
// ends in an ellipsis.
void NolkInlineTextField::applyMetrics()
{
    const NolkColors c = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int inset = nolkPx(space.insetCard());
    layout()->setContentsMargins(inset, 0, inset, 0);
    layout()->setSpacing(inset);
    setMinimumHeight(nolkPx(nolkGeometry(this).minimumTarget()));
    m_label->setFixedWidth(nolkPx(nolkGeometry(this).navigationShell()));
    const NolkTextStyle style = nolkType(this).bodyDefault;
    const int vertical = nolkPx(space.stackRelated());
    m_edit->setStyleSheet(nolkBareEditStyleSheet(u"QLineEdit"_s, style, c.textPrimary, c.backgroundSelection,
                                                 c.textSelection, QMargins(0, vertical, 0, vertical)));
    m_edit->setFont(style.font());
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::PlaceholderText, c.textTertiary);
    m_edit->setPalette(palette);
    m_edit->setPlaceholderText(m_hint.value_or(QString()));
}

bool NolkInlineTextField::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

} // namespace nolk
