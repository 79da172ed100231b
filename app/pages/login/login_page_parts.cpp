/*
 * Supplies the small custom-drawn widgets of the login screens: a logo that reports a long press,
 * a selectable row with its radio mark, and a label whose text mixes plain runs with tappable
 * ones. The callers pass in callbacks, and the widgets only decide when to run them. Colours are
 * looked up from the theme at paint time, except in the label, which writes them into its HTML and
 * so has to rebuild that HTML when the theme changes. Links in the label carry a position among
 * the tappable runs, so building the text and resolving a click must count the runs alike.
 */
#include "app/pages/login/login_page_parts.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/clock/timer.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kLoginWordmarkAsset = u"assets/icons/nolk/nolk-logo-default.svg"_s;
constexpr qreal kLoginWordmarkHeight = 40;
// The wordmark asset is square.
constexpr qreal kLoginWordmarkWidth = 40;

} // namespace

LoginBrandWordmark::LoginBrandWordmark(QWidget *parent)
    : QWidget(parent)
    , m_pressTimer(new Timer(this))
{
    setObjectName(u"login-brand-wordmark"_s);
    setAccessibleName(u"NOLK"_s);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(std::chrono::milliseconds(kLongPressMs));
    // The handler is read when the timer fires, not when the press starts, so one swapped in
    // during a press is the one that runs.
    connect(m_pressTimer, &Timer::timeout, this, [this] {
        if (m_onLongPress)
            m_onLongPress();
    });
}

// An empty function switches the gesture off and also cancels a press already being timed.
void LoginBrandWordmark::setOnLongPress(std::function<void()> onLongPress)
{
    m_onLongPress = std::move(onLongPress);
    if (!m_onLongPress)
        m_pressTimer->stop();
}

QSize LoginBrandWordmark::sizeHint() const
{
    return QSizeF(kLoginWordmarkWidth, kLoginWordmarkHeight).toSize();
}

void LoginBrandWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is fixed at the top left and matches sizeHint(), so extra room from a layout doesn't
    // scale the mark.
    const QRectF box(0, 0, kLoginWordmarkWidth, kLoginWordmarkHeight);
    NolkIcon::paint(painter, box, kLoginWordmarkAsset, nolkColors(this).textPrimary, false);
}

void LoginBrandWordmark::mousePressEvent(QMouseEvent *event)
{
    // The countdown starts only for the left button and only with a handler set. The single-shot
    // timer then fires once, unless a release stops it first.
    if (event->button() == Qt::LeftButton && m_onLongPress)
        m_pressTimer->start();
    QWidget::mousePressEvent(event);
}

void LoginBrandWordmark::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressTimer->stop();
    QWidget::mouseReleaseEvent(event);
}

LoginEnvRadioMark::LoginEnvRadioMark(bool selected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
{
    setFixedSize(22, 22);
}

void LoginEnvRadioMark::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    const QColor color = m_selected ? colors.actionAccent : colors.textSecondary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its outline, so the 1.5 px ring is inset by half its width: 0.75 + 20.5
    // + 0.75 fills the 22 px widget exactly, without clipping.
    painter.drawEllipse(QRectF(0.75, 0.75, 20.5, 20.5));
    if (!m_selected)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot spans 6 to 16 on both axes, which centres it on 11, the middle of the ring.
    painter.drawEllipse(QRectF(6, 6, 10, 10));
}

LoginEnvRow::LoginEnvRow(const QString &label, const QString &description, bool selected,
                         std::function<void()> onPressed, QWidget *parent)
    : NolkPressable(parent)
    , m_selected(selected)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    setSemanticLabel(label);
    setAccessibleName(label);
    setSelectedState(selected);
    setFocusPolicy(Qt::StrongFocus);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, int(space.inlineTight()), 0, int(space.inlineTight()));
    line->setSpacing(int(space.insetControl()));
    line->addWidget(new LoginEnvRadioMark(selected), 0, Qt::AlignVCenter);
    auto *texts = new QWidget;
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *title = new NolkText(label, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    // The texts let the mouse through, so hover and clicks on them reach the row itself.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(title);
    auto *subtitle
        = new NolkText(description, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(subtitle);
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(texts, 1);
    setOnPressed(std::move(onPressed));
}

// Hover, press and keyboard focus share one fill; an idle row paints no background.
void LoginEnvRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    if (!hovered && !pressed && !hasFocus())
        return;
    QColor fill = nolkColors(this).backgroundSubtle;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), nolkShape(this).controlDefault(), nolkShape(this).controlDefault());
}

void LoginEnvRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keyboard activation goes through the same semantic press action that accessibility tools
    // use. While the row isn't interactive, these keys fall through to the base class like others
    // do.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && isInteractive()) {
        performSemanticAction(QAccessibleActionInterface::pressAction());
        event->accept();
        return;
    }
    NolkPressable::keyPressEvent(event);
}

void LoginEnvRow::focusInEvent(QFocusEvent *event)
{
    NolkPressable::focusInEvent(event);
    // The fill in paintControl() depends on hasFocus(), so a focus change needs a repaint.
    update();
}

void LoginEnvRow::focusOutEvent(QFocusEvent *event)
{
    NolkPressable::focusOutEvent(event);
    update();
}

LoginLinkText::LoginLinkText(Style style, QWidget *parent)
    : QLabel(parent)
    , m_style(style)
{
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, QLabel emits linkActivated instead of handing the link to the
    // system, which lets the handler below map it to a run.
    setOpenExternalLinks(false);
    if (style.centred)
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(this, &QLabel::linkActivated, this, [this](const QString &link) {
        bool ok = false;
        // Links have the form "run:N", so dropping four characters leaves the index: "run:1" gives
        // 1. Text that isn't a number is ignored.
        const int index = link.mid(4).toInt(&ok);
        if (ok)
            activateLink(index);
    });
}

void LoginLinkText::setRuns(QList<LoginTextRun> runs)
{
    m_runs = std::move(runs);
    render();
}

// The index counts tappable runs only. With runs plain, link, plain, link, index 1 picks the
// fourth run. A negative or too large index runs nothing and returns false.
bool LoginLinkText::activateLink(int index)
{
    int seen = 0;
    for (const LoginTextRun &run : m_runs) {
        if (!run.onTap)
            continue;
        if (seen++ == index) {
            run.onTap();
            return true;
        }
    }
    return false;
}

bool LoginLinkText::event(QEvent *event)
{
    // Font and colours are fixed into the label by render(), so both a theme change and the first
    // polish must build it again.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        render();
    return QLabel::event(event);
}

void LoginLinkText::render()
{
    const NolkColors colors = nolkColors(this);
    const NolkTypeScale type = nolkType(this);
    const NolkTextStyle style = m_style.micro ? type.supportingMicro : type.supportingCaption;
    setFont(style.font());
    const QColor textColor = m_style.tertiary ? colors.textTertiary : colors.textSecondary;
    // Links differ in colour from the text around them only when the style is both tertiary and
    // linksSecondary; otherwise the two colours are equal.
    const QColor linkColor = m_style.linksSecondary ? colors.textSecondary : textColor;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColor);
    setPalette(palette);
    // Every run is escaped: catalogue texts are never read as markup.
    QString html = u"<p style=\"line-height:%1%\">"_s.arg(qRound(type.rhythmBody * 100));
    int link = 0;
    QStringList names;
    for (const LoginTextRun &run : m_runs) {
        const QString text = run.text.toHtmlEscaped();
        if (!run.onTap) {
            html += text;
            continue;
        }
        // The number goes up only for tappable runs, in step with activateLink(). Colour and text
        // are filled in by one arg() call, so a run that itself contains something like "%2" isn't
        // taken for a placeholder.
        html += u"<a href=\"run:%1\" style=\"color:%2; text-decoration:none\">%3</a>"_s.arg(link++).arg(
            linkColor.name(), text);
    }
    html += u"</p>"_s;
    setText(html);
    QString plain;
    for (const LoginTextRun &run : m_runs)
        plain += run.text;
    // The accessible name is joined from the unescaped runs, so screen readers get the words
    // without tags or entities.
    setAccessibleName(plain);
}

} // namespace nolk
