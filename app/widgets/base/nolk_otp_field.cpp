/*
 * Shows a one-time code as a row of painted cells while a hidden line edit takes focus, typing and
 * pasting. An edit is reduced to digits and handed to the owner's callback; the cells change only
 * when the owner passes the value back through setValue() or setState(). Cells are painted from
 * m_params.value and never from the edit, so an owner that ignores the callback leaves the row
 * unchanged. m_editText remembers the last text reported or set, which keeps one value from being
 * reported twice.
 */
#include "app/widgets/base/nolk_otp_field.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

// The cell row over the hidden edit; a press focuses the edit.
class NolkOtpCells final : public NolkPressable {
public:
    explicit NolkOtpCells(NolkOtpField *field)
        : NolkPressable(field)
        , m_field(field)
    {
        setObjectName(u"nolk-otp-cells"_s);
        setIsButton(true);
        setClickCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const QSize cell = m_field->cellSize();
        const int n = m_field->length();
        // A fixed width, not worked out from the cells: six cells of 50 leave 60 for five gaps, 12
        // each.
        if (m_large)
            return QSize(360, cell.height());
        // Six cells 40 wide with a spacing of 8 need 240 + 40 = 280.
        return QSize(n * cell.width() + std::max(0, n - 1) * m_field->cellSpacing(), cell.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    void setLarge(bool large) { m_large = large; }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors c = nolk(this);
        const NolkTypeScale type = nolkType(this);
        const QSize cell = m_field->cellSize();
        const int spacing = m_field->cellSpacing();
        const qreal radius = nolkShape(this).containerCard();
        const qreal digitSize = type.headingPage.fontSize.value_or(18);
        NolkTextStyle digit = type.bodyDefault;
        digit.fontFamily = type.monoFamily;
        digit.fontFamilyFallback = NolkFontFallbacks::mono();
        digit.fontSize = digitSize;
        // Drops the line height that came with the body style, since the font size has just been
        // replaced.
        digit.height = std::nullopt;
        const bool error = m_field->errorText().has_value();
        // The code reads left to right in every interface.
        for (int i = 0; i < m_field->length(); ++i) {
            // Half a unit in and one unit smaller, so the border 1 wide stays within its cell.
            // With cells of 50 and a spacing of 12, cell 2 starts at 124.5 and is 49 wide.
            const QRectF box(i * (cell.width() + spacing) + 0.5, 0.5, cell.width() - 1, cell.height() - 1);
            // Caps the corner at half the shorter side, where the cell is already fully rounded.
            const qreal r = std::min(radius, std::min(box.width(), box.height()) / 2);
            painter.setPen(QPen(m_field->cellBorderColor(i), 1));
            painter.setBrush(c.backgroundSurface);
            painter.drawRoundedRect(box, r, r);
            const QChar ch = m_field->cellCharacter(i);
            if (!ch.isNull()) {
                NolkTextPainter::draw(painter, box, QString(ch), digit, error ? c.statusDangerText : c.textPrimary,
                                      Qt::AlignCenter, 1);
            } else if (m_field->showsCaret(i)) {
                const qreal h = digitSize + 2;
                // Without the save and restore, the caret's opacity would carry over to the cells
                // painted after it.
                painter.save();
                painter.setOpacity(m_field->caretOpacity());
                painter.fillRect(QRectF(box.center().x() - 0.5, box.center().y() - h / 2, 1, h), c.actionAccent);
                painter.restore();
            }
        }
    }

private:
    NolkOtpField *m_field;
    bool m_large = false;
};

NolkOtpField::NolkOtpField(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_edit(new QLineEdit)
    , m_cells(nullptr)
    , m_error(new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular))
    , m_caret(new QVariantAnimation(this))
{
    setObjectName(u"nolk-otp-field"_s);
    // At least one cell always exists, so length - 1 is a valid index in isCellCurrent().
    m_params.length = std::max(1, m_params.length);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto *stack = new QWidget;
    stack->setObjectName(u"nolk-otp-stack"_s);
    m_cells = new NolkOtpCells(this);
    // Moves the cells out of the field and into the stack, which they share with the edit. The
    // stack belongs to the field, so the cells' pointer back to it stays valid while they live.
    m_cells->setParent(stack);
    m_cells->setLarge(m_params.large);
    // The hidden edit: 1 x 1, under the cells, nothing of it drawn.
    m_edit->setParent(stack);
    m_edit->setObjectName(u"nolk-otp-edit"_s);
    m_edit->setGeometry(0, 0, 1, 1);
    m_edit->setFrame(false);
    m_edit->setLayoutDirection(Qt::LeftToRight);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setStyleSheet(u"QLineEdit{background:transparent;border:none;padding:0;margin:0;color:transparent;"_s
                          u"selection-background-color:transparent;selection-color:transparent;font-size:1px;}"_s);
    // Done before textChanged is connected, so the initial value is not reported to the owner as
    // an edit.
    m_edit->setText(m_params.value);
    m_editText = m_params.value;
    m_edit->installEventFilter(this);
    m_edit->lower();
    // Every change but the owner's own: typing, pasting and text set through the accessibility bus.
    connect(m_edit, &QLineEdit::textChanged, this, &NolkOtpField::onEdited);
    m_cells->setOnPressed([this] { m_edit->setFocus(Qt::MouseFocusReason); });
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(m_cells);
    column->addWidget(stack, 0, Qt::AlignLeading);
    column->addWidget(m_error);
    // Focus given to the field itself goes on to the hidden edit, which is where typing has to
    // arrive.
    setFocusProxy(m_edit);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_caret->setDuration(1000);
    // Fades in and out once a second: opacity is 0 at the start, 0.5 after 250 ms, 1 after 500 ms
    // and 0 again at the end.
    m_caret->setKeyValueAt(0.0, 0.0);
    m_caret->setKeyValueAt(0.5, 1.0);
    m_caret->setKeyValueAt(1.0, 0.0);
    m_caret->setLoopCount(-1);
    connect(m_caret, &QVariantAnimation::valueChanged, m_cells, [this] { m_cells->update(); });
    applyMetrics();
    refresh();
}

NolkOtpField::~NolkOtpField() = default;

void NolkOtpField::onEdited(const QString &text)
{
    // Digits first, then the length: a pasted "12-34 56" keeps all six digits.
    QString digits;
    // Keeps ASCII digits only, so digits of other scripts are dropped as well. With length 6,
    // "12-34 5678" becomes "12345678" and is then cut to "123456".
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    digits.truncate(m_params.length);
    if (digits != text) {
        // Writing the cleaned text back would emit textChanged and enter this method again.
        const QSignalBlocker block(m_edit);
        m_edit->setText(digits);
        m_edit->setCursorPosition(int(digits.size()));
    }
    // Typing a letter after "12" cleans back to "12", which the owner already has, so nothing is
    // reported.
    if (digits == m_editText)
        return;
    m_editText = digits;
    // The local copy keeps the callable alive even if the call destroys this field, and no member
    // is touched afterwards.
    if (const auto onChanged = m_params.onChanged)
        onChanged(digits);
}

void NolkOtpField::setValue(const QString &value)
{
    setState(value, m_params.errorText);
}

void NolkOtpField::setErrorText(std::optional<QString> errorText)
{
    setState(m_params.value, std::move(errorText));
}

void NolkOtpField::setState(const QString &value, std::optional<QString> errorText)
{
    // Must be computed before the members are overwritten, as it compares old with new. Going from
    // "123456" without an error to "" with one is a match; a further error on top of an existing
    // one is not. setValue() and setErrorText() each keep one half unchanged, so only a direct
    // setState() call can meet the condition.
    const bool clearedWithFirstError = !m_params.value.isEmpty() && value.isEmpty() && errorText && !m_params.errorText;
    m_params.value = value;
    m_params.errorText = std::move(errorText);
    // A change made by the owner, not by typing.
    if (value != m_edit->text()) {
        // The owner's own change must not come back as an edit. Updating m_editText as well makes
        // the next edit compare against this value. The digit filter and the length limit are not
        // applied here.
        const QSignalBlocker block(m_edit);
        m_edit->setText(value);
        m_edit->setCursorPosition(int(value.size()));
        m_editText = value;
    }
    refresh();
    // The code cleared together with a first error: back to the field for a new try.
    if (clearedWithFirstError) {
        const QPointer<NolkOtpField> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

QChar NolkOtpField::cellCharacter(int index) const
{
    // A null QChar marks an empty cell and is also the answer for an index out of range.
    return index >= 0 && index < m_params.value.size() ? m_params.value.at(index) : QChar();
}

bool NolkOtpField::hasCodeFocus() const
{
    return m_edit->hasFocus();
}

bool NolkOtpField::isCellCurrent(int index) const
{
    if (!hasCodeFocus())
        return false;
    const int n = int(m_params.value.size());
    // A full code keeps its last cell current: with length 6, two digits make index 2 current and
    // six digits index 5. showsCaret() is false for a full code, so that cell gets the focus
    // border without a caret.
    if (n >= m_params.length)
        return index == m_params.length - 1;
    return index == n;
}

bool NolkOtpField::showsCaret(int index) const
{
    const int n = int(m_params.value.size());
    return hasCodeFocus() && n < m_params.length && index == n;
}

QColor NolkOtpField::cellBorderColor(int index) const
{
    const NolkColors c = nolk(this);
    // An error colours every cell and hides which one has the focus.
    if (m_params.errorText)
        return c.statusDanger;
    return isCellCurrent(index) ? c.borderFocus : c.borderDefault;
}

QSize NolkOtpField::cellSize() const
{
    if (m_params.large)
        return QSize(50, 58);
    return QSize(static_cast<int>(nolkSpace(this).sectionSpacious()),
                 static_cast<int>(nolkGeometry(this).navigationMinimal()));
}

int NolkOtpField::cellSpacing() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    return static_cast<int>(m_params.large ? space.insetControl() : space.stackRelated());
}

bool NolkOtpField::isCaretBlinking() const
{
    return m_caret->state() == QAbstractAnimation::Running;
}

qreal NolkOtpField::caretOpacity() const
{
    return isCaretBlinking() ? m_caret->currentValue().toReal() : 0.0;
}

NolkPressable *NolkOtpField::tapTarget() const
{
    return m_cells;
}

void NolkOtpField::onFocusChanged()
{
    if (hasCodeFocus()) {
        // A blink that is already running is left alone, so a repeated call does not restart the
        // fade.
        if (m_caret->state() != QAbstractAnimation::Running)
            m_caret->start();
    } else {
        m_caret->stop();
        m_caret->setCurrentTime(0);
    }
    refresh();
}

// Brings everything derived from m_params up to date: the spoken progress on both the cells and
// the edit, the error line and the painted row. Whatever changes m_params, the focus or the
// language must end here.
void NolkOtpField::refresh()
{
    const QString label = S::of(this).otpA11yProgress(m_params.value.size());
    m_cells->setSemanticLabel(label);
    m_edit->setAccessibleName(label);
    m_error->setText(m_params.errorText.value_or(QString()));
    m_error->setVisible(m_params.errorText.has_value());
    m_cells->update();
}

void NolkOtpField::applyMetrics()
{
    layout()->setSpacing(static_cast<int>(nolkSpace(this).stackRelated()));
    // The stack gets the same fixed size as the cells. Both sizes come from theme metrics, so they
    // are set again on a theme event.
    m_cells->setFixedSize(m_cells->sizeHint());
    m_cells->parentWidget()->setFixedSize(m_cells->sizeHint());
}

bool NolkOtpField::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    if (event->type() == QEvent::LanguageChange)
        refresh();
    // The flag limits autofocus to the first show, so hiding and showing the field again does not
    // pull the focus back.
    if (event->type() == QEvent::Show && m_params.autofocus && !m_autofocusDone) {
        m_autofocusDone = true;
        const QPointer<NolkOtpField> self(this);
        // After the first frame, and only if still there.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_edit->setFocus(Qt::OtherFocusReason);
        });
    }
    return QWidget::event(event);
}

bool NolkOtpField::eventFilter(QObject *watched, QEvent *event)
{
    // Queued so that the edit handles the focus event before its state is read. onFocusChanged()
    // asks for the current focus, so a quick out and in still ends in the right state.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(this, &NolkOtpField::onFocusChanged, Qt::QueuedConnection);
    // Never consumes the event; the edit needs its focus events to accept input.
    return false;
}

} // namespace nolk
