/*
 * Runs the login screen: a controller holds the current step, the typed values and the errors, and
 * the page turns them into widgets. A step change builds a fresh view through showStep, while
 * other changes go through refresh, which updates the widgets already there. Input travels the
 * other way, from widget callbacks into the controller. One step view exists at a time and moves
 * between a split and a narrow host as the page's width changes. An outer widget builds the page
 * for the current auth service and supplies its sign-in and environment callbacks.
 */
#include "app/pages/login/login_page.h"

#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/login/login_page_parts.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/login_input_rules.h"
#include "app/services/core/protocol_agreement.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QLocale>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kLoginPageTag = u"LoginPage";
// The box less its paddings must still hold the brand column: 607 - 2 * 56 = 495, which leaves 75
// beyond the column's 420.
constexpr int kLoginBrandBoxWidth = 607;
constexpr int kLoginBrandPadding = 56;
constexpr int kLoginBrandColumnWidth = 420;
constexpr int kLoginStepPadding = 90;
constexpr int kLoginNarrowWidth = 360;
constexpr int kLoginShakeMs = 360;
// Left to us: a sample work address as the e-mail field's hint.
const QString kLoginEmailSample = u"name@company.com"_s;

// The developer environment picker's label and description of an environment.
std::pair<QString, QString> loginEnvironmentTexts(const S &s, AppEnvironment::Id id)
{
    switch (id) {
    case AppEnvironment::Id::pro: return {s.authEnvironmentPro(), s.authEnvironmentProDescription()};
    case AppEnvironment::Id::canal: return {s.authEnvironmentCanal(), s.authEnvironmentCanalDescription()};
    case AppEnvironment::Id::pre: return {s.authEnvironmentPre(), s.authEnvironmentPreDescription()};
    case AppEnvironment::Id::dev: return {s.authEnvironmentDev(), s.authEnvironmentDevDescription()};
    }
    // Reached only by a value outside the four cases, which gets two empty texts.
    return {};
}

// A plain box filled with one colour role; without one, with the canvas
// background's overlay colour (the page scaffold over the style's picture).
class LoginFilledBox final : public QWidget {
public:
    // The role is a pointer to a colour member, not a colour, so that every paint looks up the
    // colours then in force. A stored QColor would go stale on a theme change.
    explicit LoginFilledBox(QColor NolkColors::*role, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_role(role)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(
            rect(), m_role ? nolkColors(this).*m_role : NolkStyleMediaContext::nolkCanvasBackgroundOverlayColor(this));
    }

private:
    QColor NolkColors::*m_role;
};

// The phone field's outline: follows the input's focus.
class LoginPhoneBox final : public QWidget {
public:
    using QWidget::QWidget;
    // Written by LoginPage::refresh, which then calls update(); setting the flag alone repaints
    // nothing.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolkColors(this);
        nolkPaintRoundedBox(this, colors.backgroundTransparent, focused ? colors.borderFocus : colors.borderDefault,
                            nolkShape(this).statusPill());
    }
};

// Holds the code cells and moves them sideways by the shake's offset.
class LoginShakeHost final : public QWidget {
public:
    // The child must not be null: it is taken over as a Qt child and asked for its size from then
    // on. The fixed vertical policy makes the child's hint the exact height of the host, so the
    // column neither stretches nor squeezes the code cells.
    explicit LoginShakeHost(QWidget *child)
        : m_child(child)
    {
        child->setParent(this);
        child->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Moves the child at once and leaves the host's own geometry alone, so the neighbours in the
    // column stay still during a shake.
    void setOffset(qreal offset)
    {
        m_offset = offset;
        place();
    }
    // The host has no layout, so QWidget's own hints would be invalid and the column could not
    // reserve the right height. Both hints are therefore the child's.
    QSize sizeHint() const override { return m_child->sizeHint(); }
    QSize minimumSizeHint() const override { return m_child->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The error line under the cells changes their height.
        if (watched == m_child && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::eventFilter(watched, event);
    }

private:
    // The child keeps the host's full size and shifts in x alone, rounded to whole pixels: an
    // offset of -7.6 puts it at -8. A resize in the middle of a shake keeps the offset, because it
    // is read from the member.
    void place() { m_child->setGeometry(qRound(m_offset), 0, width(), height()); }
    QWidget *m_child;
    qreal m_offset = 0;
};

// The badge of an e-mail status step.
class LoginStatusBadge final : public QWidget {
public:
    LoginStatusBadge(QString icon, LoginMagicLinkIconTone tone, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_icon(std::move(icon))
        , m_tone(tone)
    {
        // The size is read once, at construction, while the colours are read at each paint.
        const int edge = int(nolkGeometry(this).navigationMinimal());
        setFixedSize(edge, edge);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolkColors(this);
        // The accent pair is the starting choice, so a tone not tested below, such as waiting,
        // keeps it.
        QColor fill = colors.actionAccentSoft;
        QColor foreground = colors.actionAccent;
        if (m_tone == LoginMagicLinkIconTone::expired) {
            fill = colors.statusWarningSoft;
            foreground = colors.statusWarning;
        } else if (m_tone == LoginMagicLinkIconTone::verified) {
            fill = colors.statusSuccessSoft;
            foreground = colors.statusSuccess;
        }
        nolkPaintRoundedBox(this, fill, std::nullopt, nolkShape(this).controlDefault());
        // Opened after the box helper, which is handed the widget itself, because Qt allows one
        // active painter on a widget at a time. The order also puts the icon on top of the fill.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal icon = nolkIconSize(this).control();
        // Centres the icon: with an edge of 48 and an icon of 20, for example, it starts (48 - 20)
        // / 2 = 14 from the left and the top.
        const QRectF box((width() - icon) / 2, (height() - icon) / 2, icon, icon);
        NolkIcon::paint(painter, box, m_icon, foreground, false);
    }

private:
    QString m_icon;
    LoginMagicLinkIconTone m_tone;
};

// Installs the layout on the owner, which must not have one yet, as Qt refuses a second. The
// spacing is cut to whole pixels, so 6.8 becomes 6.
QVBoxLayout *loginColumn(QWidget *owner, qreal spacing)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(spacing));
    return column;
}

// The label comes back without a parent and belongs to nobody until a layout takes it in, so the
// caller has to add it.
NolkText *loginText(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight)
{
    auto *label = new NolkText(text, variant, tone, weight);
    return label;
}

// The button comes back without a press handler. A builder gives it one when the action is there
// for the whole step; refresh gives and takes it when the action depends on the controller's
// state.
NolkButton *loginButton(const QString &label, NolkButtonVariant variant, NolkControlSize size, const QString &key)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(variant);
    button->setSize(size);
    button->setWeight(NolkTextWeight::semibold);
    button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
    button->setSemanticLabel(label);
    button->setAccessibleName(label);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The three texts have to change together. With the label alone changed, a screen reader would
// still announce the old action while the button shows that it is connecting.
void setButtonLabel(NolkButton *button, const QString &label)
{
    button->setLabel(label);
    button->setSemanticLabel(label);
    button->setAccessibleName(label);
}

// The offset of the shake at `t` in [0, 1] (after the ease-out curve): five
// legs of weights 1, 2, 2, 2, 1 through 0, -8, 8, -6, 4, 0.
qreal loginShakeOffsetAt(qreal t)
{
    static constexpr qreal points[] = {0, -8, 8, -6, 4, 0};
    // Running sums of the weights over their total of 8, that is 1, 3, 5, 7 and 8 eighths. They
    // must keep rising, because the loop divides by the length of a leg.
    static constexpr qreal ends[] = {1.0 / 8, 3.0 / 8, 5.0 / 8, 7.0 / 8, 1.0};
    qreal start = 0;
    for (int leg = 0; leg < 5; ++leg) {
        // The test for the last leg catches a t above 1, which the clamp below then holds at the
        // final offset of 0.
        if (t <= ends[leg] || leg == 4) {
            // At t = 0.25 the second leg runs from 0.125 to 0.375, so local is 0.5 and the offset
            // is -8 + 16 * 0.5 = 0. At t = 0.5 the third leg gives 8 - 14 * 0.5 = 1.
            const qreal local = (t - start) / (ends[leg] - start);
            return points[leg] + (points[leg + 1] - points[leg]) * std::clamp(local, 0.0, 1.0);
        }
        start = ends[leg];
    }
    return 0;
}

QString loginStepKey(LoginStep step)
{
    switch (step) {
    case LoginStep::phone: return u"phone-step"_s;
    case LoginStep::verification: return u"verification-step"_s;
    case LoginStep::email: return u"email-step"_s;
    case LoginStep::emailSent: return u"email-sent-step"_s;
    case LoginStep::emailExpired: return u"email-expired-step"_s;
    case LoginStep::emailVerified: return u"email-verified-step"_s;
    }
    return {};
}

} // namespace

LoginPage::LoginPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"login-page"_s);
    // Reads m_params, not params, whose contents were moved into the member above.
    m_controller = new LoginPageController({m_params.auth, m_params.market, m_params.onSuccess}, this);
    // A step change replaces the view, any other change just refreshes it. The two have to stay
    // apart: rebuilding on each change would throw away the field the user is typing in.
    connect(m_controller, &LoginPageController::stepChanged, this, &LoginPage::showStep);
    connect(m_controller, &LoginPageController::changed, this, &LoginPage::refresh);
    // With `later` the focus waits for another pass of the event loop, so that a view built in
    // this pass is in place before its input is asked to take focus.
    connect(m_controller, &LoginPageController::inputFocusRequested, this, [this](LoginStep step, bool later) {
        if (later)
            focusAfterNextFrame(step);
        else
            focusInput(step);
    });
    connect(m_controller, &LoginPageController::inputFocusReleased, this, &LoginPage::clearInputFocus);
    connect(m_controller, &LoginPageController::codeRejected, this, &LoginPage::runShake);
    connect(m_controller, &LoginPageController::warningRaised, this, &LoginPage::showWarning);
    connect(m_controller, &LoginPageController::noticeRaised, this, &LoginPage::showNotice);
    m_shakeController = new QVariantAnimation(this);
    m_shakeController->setDuration(kLoginShakeMs);
    m_shakeController->setStartValue(0.0);
    m_shakeController->setEndValue(1.0);
    m_shakeController->setEasingCurve(QEasingCurve::OutCubic);
    // The code view may be gone while the animation still runs, hence the test. The cast holds
    // because buildDesktopVerificationStep stores nothing but a LoginShakeHost in m_codeShakeBox.
    connect(m_shakeController, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shakeOffset = loginShakeOffsetAt(value.toReal());
        if (m_codeShakeBox)
            static_cast<LoginShakeHost *>(m_codeShakeBox.data())->setOffset(m_shakeOffset);
    });
    // Covers a lock or unlock while the page is open. A wordmark built after the unlock gets its
    // long press from buildBrandPanel instead, so both places are needed.
    connect(&NolkDevToolsUnlock::listenable(), &NolkDevToolsUnlock::changed, this, [this](bool unlocked) {
        if (m_wordmark)
            m_wordmark->setOnLongPress(unlocked ? std::function<void()>([this] { showEnvPicker(); }) : nullptr);
    });
    // The frame comes first: showStep puts its view into the hosts, and between the stretches,
    // that buildFrame creates.
    buildFrame();
    showStep();
}

LoginPage::~LoginPage()
{
    // The flows end first: nothing they report reaches a page going away.
    disconnect(m_controller, nullptr, this, nullptr);
    // Deleted here and not left to the QObject child cleanup, which runs after the page's own
    // members are destroyed. A flow ending that late could still call back into them.
    delete m_controller;
    // Still valid at this point: the animation is a child of the page and goes later, with the
    // base class.
    m_shakeController->stop();
}

bool LoginPage::isShaking() const
{
    return m_shakeController->state() == QAbstractAnimation::Running;
}

bool LoginPage::showsBrandPanel() const
{
    // isVisibleTo asks whether a widget would show if the page did, so the answer is right even
    // before the window is open. The body is tested too, as the narrow layout hides it and not the
    // brand box itself.
    return m_brandBox && m_brandBox->isVisibleTo(this) && m_body->isVisibleTo(this);
}

// --- frame ---

void LoginPage::buildFrame()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    // The null is the colour role, not a parent: it makes the box paint the canvas overlay colour.
    auto *scaffold = new LoginFilledBox(nullptr);
    scaffold->setObjectName(u"login-scaffold"_s);
    auto *background = new NolkCanvasBackground(scaffold);
    // This is the page's own layout, the one retranslate deletes before it calls buildFrame again.
    auto *outer = loginColumn(this, 0);
    outer->addWidget(background);

    auto *stack = loginColumn(scaffold, 0);
    // At 900 and wider: brand panel and the step view side by side.
    m_body = new QWidget;
    m_body->setObjectName(u"login-split-body"_s);
    // The split body never holds the window wider than the narrow layout needs.
    m_body->setMinimumSize(1, 1);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_brandBox = new LoginFilledBox(&NolkColors::backgroundChrome);
    m_brandBox->setObjectName(u"login-brand-panel"_s);
    m_brandBox->setFixedWidth(kLoginBrandBoxWidth);
    auto *brandLayout = new QVBoxLayout(m_brandBox);
    brandLayout->setContentsMargins(kLoginBrandPadding, kLoginBrandPadding, kLoginBrandPadding, kLoginBrandPadding);
    brandLayout->addStretch(1);
    // No alignment: the column's texts wrap to its width.
    brandLayout->addWidget(buildBrandPanel());
    brandLayout->addStretch(1);
    row->addWidget(m_brandBox);
    m_splitStepHost = new QWidget;
    auto *stepRow = new QVBoxLayout(m_splitStepHost);
    stepRow->setContentsMargins(kLoginStepPadding, 0, kLoginStepPadding, 0);
    // The two stretches keep the place of the step view: placeStepView inserts at index 1, between
    // them, which centres the view vertically. An item added in front of them would shift that
    // index.
    stepRow->addStretch(1);
    stepRow->addStretch(1);
    row->addWidget(m_splitStepHost, 1);
    stack->addWidget(m_body);

    // Narrower: the step view alone, 360 wide, in a vertical scroll view.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"login-narrow-scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the size of the viewport. The outer stretches below then centre a
    // short step, and shrink to nothing when the step is taller than the view, which scrolls
    // instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *scrollContent = new QWidget;
    scrollContent->setAutoFillBackground(false);
    auto *narrow = new QVBoxLayout(scrollContent);
    const int gap = int(space.sectionDefault());
    narrow->setContentsMargins(0, gap, 0, gap);
    m_narrowStepHost = new QWidget;
    m_narrowStepHost->setFixedWidth(kLoginNarrowWidth);
    auto *narrowHost = new QVBoxLayout(m_narrowStepHost);
    narrowHost->setContentsMargins(0, 0, 0, 0);
    // The same pair of stretches as in the split host, so that placeStepView can use index 1 for
    // either host.
    narrowHost->addStretch(1);
    narrowHost->addStretch(1);
    narrow->addStretch(1);
    narrow->addWidget(m_narrowStepHost, 0, Qt::AlignHCenter);
    narrow->addStretch(1);
    scroll->setWidget(scrollContent);
    m_narrowScroll = scroll;
    stack->addWidget(m_narrowScroll);
    // A starting state only: applyLayoutForWidth chooses between the two layouts, and showStep
    // calls it before the first refresh.
    m_narrowScroll->hide();
}

// Runs on each resize and for each new step. While the width stays on one side of
// kSplitMinimumWidth it sets the same values again; crossing it moves the living step view to the
// other host, so typed text and cursor are not lost.
void LoginPage::applyLayoutForWidth()
{
    const bool split = width() >= kSplitMinimumWidth;
    QWidget *host = split ? m_splitStepHost : m_narrowStepHost;
    m_body->setVisible(split);
    m_narrowScroll->setVisible(!split);
    if (m_stepView) {
        // The natural width was stored before any narrowing, so widening the window brings it
        // back. A step of 420 becomes min(420, 360) = 360 in the narrow layout and 420 again in
        // the split one.
        const int natural = m_stepView->property("loginStepWidth").toInt();
        m_stepView->setFixedWidth(split ? natural : std::min(natural, kLoginNarrowWidth));
    }
    if (m_stepView && m_stepView->parentWidget() != host) {
        // A widget given a new parent is hidden and loses the focus in it. The focused input is
        // therefore noted first, and gets the focus back after show(), since a hidden widget
        // cannot take it.
        const bool hadFocus = m_stepView->isAncestorOf(QApplication::focusWidget());
        QWidget *focused = hadFocus ? QApplication::focusWidget() : nullptr;
        m_stepView->setParent(host);
        placeStepView(host);
        m_stepView->show();
        if (focused)
            focused->setFocus();
    }
}

// The host's layout must be a box layout, which buildFrame ensures for both hosts. The insertion
// also makes the view a child of the host.
void LoginPage::placeStepView(QWidget *host)
{
    // Between the two stretches; centred across only, so that wrapped texts get their height.
    static_cast<QBoxLayout *>(host->layout())->insertWidget(1, m_stepView, 0, Qt::AlignHCenter);
}

QWidget *LoginPage::buildBrandPanel()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *panel = new QWidget;
    panel->setObjectName(u"login-brand-column"_s);
    panel->setFixedWidth(kLoginBrandColumnWidth);
    auto *column = loginColumn(panel, 0);
    // Sits in the brand panel, so the long press that opens the environment picker is at hand only
    // while the split layout is shown.
    m_wordmark = new LoginBrandWordmark;
    m_wordmark->setToolTip(s.authSwitchEnvHint());
    if (NolkDevToolsUnlock::isUnlocked())
        m_wordmark->setOnLongPress([this] { showEnvPicker(); });
    column->addWidget(m_wordmark, 0, Qt::AlignLeft);
    column->addSpacing(int(space.sectionDefault()));
    auto *tagline
        = loginText(s.authBrandTagline(), NolkTextVariant::bodyLarge, NolkTextTone::secondary, NolkTextWeight::regular);
    tagline->setObjectName(u"login-brand-tagline"_s);
    column->addWidget(tagline);
    column->addSpacing(int(space.sectionDefault()));
    column->addWidget(buildValuePoint(u"assets/icons/nolk/nav-waveform.svg"_s, s.authBrandFeatureRecordTitle(),
                                      s.authBrandFeatureRecordDesc()));
    column->addSpacing(int(space.insetCard()));
    column->addWidget(buildValuePoint(u"assets/icons/nolk/nav-calendar.svg"_s, s.authBrandFeatureCalendarTitle(),
                                      s.authBrandFeatureCalendarDesc()));
    column->addSpacing(int(space.insetCard()));
    column->addWidget(
        buildValuePoint(u"assets/icons/nolk/sun.svg"_s, s.authBrandFeatureBriefTitle(), s.authBrandFeatureBriefDesc()));
    return panel;
}

QWidget *LoginPage::buildValuePoint(const QString &icon, const QString &title, const QString &description)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *point = new QWidget;
    auto *row = new QHBoxLayout(point);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.insetControl()));
    auto *glyph = new NolkIcon(icon);
    glyph->setIconSize(nolkIconSize(this).inlineSize());
    // The property marks the icon for eventFilter, which colours it on Polish and on theme
    // changes. Without the mark or the filter on the next line, applyThemeColors would not reach
    // it.
    glyph->setProperty("loginSecondaryIcon", true);
    glyph->installEventFilter(this);
    auto *surface = new NolkSurface(NolkSurfaceVariant::elevated, glyph);
    surface->setPadding(QMargins());
    surface->setBorderRadius(nolkShape(this).containerCard());
    surface->setFixedExtent(36, 36);
    row->addWidget(surface, 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *lines = loginColumn(texts, space.inlineTight());
    // Replaces the zero margins that loginColumn set: the small inset on top lowers the title a
    // little against the icon tile beside it.
    lines->setContentsMargins(0, int(space.inlineTight()), 0, 0);
    lines->addWidget(loginText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    lines->addWidget(
        loginText(description, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
    row->addWidget(texts, 1, Qt::AlignTop);
    return point;
}

QWidget *LoginPage::buildHeading(const QString &title, const QString &subtitle)
{
    auto *heading = new QWidget;
    auto *lines = loginColumn(heading, nolkSpace(this).insetControl());
    auto *titleText = loginText(title, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    titleText->setObjectName(u"login-form-heading"_s);
    titleText->setHeading(true);
    lines->addWidget(titleText);
    // An empty subtitle adds no label, so no line spacing is left hanging under the title.
    if (!subtitle.isEmpty())
        lines->addWidget(
            loginText(subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
    return heading;
}

void LoginPage::showStep()
{
    const LoginStep step = m_controller->step();
    // A new step is a new view: nothing of the last one is kept.
    if (m_stepView) {
        // This can run inside a handler of the old view, for instance a press on the link that
        // changes the phone number. Deleting the view on the spot would destroy the sender under
        // its own call, so it is hidden now, which frees its room in the layout, and deleted
        // later.
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    m_stepView = buildStepView();
    m_stepView->setObjectName(loginStepKey(step));
    // The step builders call setFixedWidth, which sets the minimum width as well, so this reads
    // 360 or 420. It has to be stored before applyLayoutForWidth narrows the view.
    m_stepView->setProperty("loginStepWidth", m_stepView->minimumWidth());
    m_stepView->installEventFilter(this);
    QWidget *host = width() >= kSplitMinimumWidth ? m_splitStepHost : m_narrowStepHost;
    placeStepView(host);
    applyLayoutForWidth();
    // The builders leave handlers, loading marks and the visibility of error lines unset, so a new
    // view is complete only after this call.
    refresh();
}

QWidget *LoginPage::buildStepView()
{
    switch (m_controller->step()) {
    case LoginStep::phone: return buildDesktopPhoneStep();
    case LoginStep::verification: return buildDesktopVerificationStep();
    case LoginStep::email: return buildDesktopEmailStep();
    // The three mail states share one builder, which asks the controller for the step again to
    // choose icon, tone and texts.
    case LoginStep::emailSent:
    case LoginStep::emailExpired:
    case LoginStep::emailVerified: return buildDesktopEmailStatusStep();
    }
    // A fallback that is not null, because showStep uses the result without a test.
    return new QWidget;
}

QWidget *LoginPage::buildDesktopEmailStep()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *view = new QWidget;
    view->setFixedWidth(kLoginNarrowWidth);
    auto *column = loginColumn(view, space.sectionDefault());
    column->addWidget(buildHeading(s.authGetStarted(), s.authGetStartedSubtitle()));
    auto *form = new QWidget;
    auto *fields = loginColumn(form, space.insetControl());

    auto *clear = new NolkIconButton(NolkIcons::close, s.authClearEmail());
    clear->setObjectName(u"login-email-clear"_s);
    clear->setSize(NolkControlSize::sm);
    clear->setAccessibleName(s.authClearEmail());
    m_emailClear = clear;
    NolkTextField::Params params;
    params.hint = kLoginEmailSample;
    params.semanticLabel = s.commonEmail();
    params.size = NolkTextFieldSize::auth;
    params.keyboardType = NolkInputType::emailAddress;
    params.fillColor = nolkColors(this).backgroundTransparent;
    params.trailing = clear;
    // The last view took its text with it, so the field is filled with what the controller still
    // holds.
    params.text = m_controller->emailText();
    params.onChanged = [this](const QString &text) { m_controller->setEmailText(text); };
    // Return goes straight to the controller, while canSendEmailLink governs just the button's
    // handler in refresh. sendEmailLink must therefore expect calls at times when the button has
    // no handler.
    params.onSubmitted = [this](const QString &) { m_controller->sendEmailLink(); };
    m_emailField = new NolkTextField(std::move(params));
    m_emailField->setObjectName(u"login-email-field"_s);
    m_emailField->edit()->setObjectName(u"login-email-input"_s);
    clear->setOnPressed([this] {
        if (!m_emailField)
            return;
        m_emailField->setText(QString());
        m_emailField->edit()->setFocus();
        // Stored explicitly, so that the controller learns of the cleared text without depending
        // on setText to report through onChanged.
        m_controller->setEmailText(QString());
    });
    fields->addWidget(m_emailField);

    m_emailSend = loginButton(s.authSendLink(), NolkButtonVariant::primary, NolkControlSize::lg, u"login-email-send"_s);
    m_emailSend->setFullWidth(true);
    fields->addWidget(m_emailSend);

    // In the Cn market neither provider button is created, which is why refresh tests both
    // pointers before it uses them.
    if (m_params.market != AppMarket::Cn) {
        auto *separator = new QWidget;
        auto *line = new QHBoxLayout(separator);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(space.insetControl()));
        line->addWidget(new NolkDivider(Qt::Horizontal), 1, Qt::AlignVCenter);
        line->addWidget(new NolkMonoLabel(s.authOtherMethods(), NolkTextTone::tertiary, NolkTextWeight::medium));
        line->addWidget(new NolkDivider(Qt::Horizontal), 1, Qt::AlignVCenter);
        fields->addWidget(separator);
        m_googleButton = loginButton(s.authContinueWithGoogle(), NolkButtonVariant::secondary, NolkControlSize::lg,
                                     u"login-google"_s);
        m_googleButton->setFullWidth(true);
        m_googleButton->setLeadingIcon(u"assets/icons/nolk/brand-google.svg"_s);
        fields->addWidget(m_googleButton);
        m_appleButton
            = loginButton(s.authContinueWithApple(), NolkButtonVariant::ghost, NolkControlSize::lg, u"login-apple"_s);
        m_appleButton->setFullWidth(true);
        m_appleButton->setLeadingIcon(u"assets/icons/nolk/apple.svg"_s);
        fields->addWidget(m_appleButton);
    }
    fields->addWidget(buildDesktopEmailLegalText());
    column->addWidget(form);
    return view;
}

// The tap action of an agreement link: the page in the browser.
std::function<void()> LoginPage::agreementOpener(ProtocolAgreementSlug slug)
{
    // The returned action may outlive the page it was made for, so it holds a guarded pointer and
    // does nothing once the page is gone.
    const QPointer<LoginPage> self(this);
    return [self, slug] {
        if (self)
            spawn(kLoginPageTag, u"openProtocolAgreement"_s, openProtocolAgreement(self, slug));
    };
}

QWidget *LoginPage::buildDesktopEmailLegalText()
{
    const S s = S::of(this);
    auto *legal = new LoginLinkText({.micro = true, .tertiary = true, .linksSecondary = true, .centred = true});
    legal->setObjectName(u"login-email-legal"_s);
    // The first sentence ends in the locale's full stop; a half-width one takes a
    // blank after it, and Thai ends a sentence with a blank alone.
    const QLocale::Language language = QLocale().language();
    // The language comes from the application's default QLocale and not from S, so the stop
    // follows the former should the two differ. Chinese and Japanese get the full-width stop with
    // no blank, Thai a lone blank, and English a stop plus a blank.
    const QString stop = language == QLocale::Chinese || language == QLocale::Japanese ? u"。"_s
        : language == QLocale::Thai                                                    ? u" "_s
                                                                                       : u". "_s;
    // A run with an opener is a link, one with empty braces is plain text. The order of the runs
    // is fixed here, so a translation can change the words but not the sequence of the parts.
    legal->setRuns({
        {s.authLegalContinuePrefix(), {}},
        {s.authProtocolTermsShort(), agreementOpener(ProtocolAgreementSlug::user)},
        {s.authConsentAnd(), {}},
        {s.authProtocolPrivacy(), agreementOpener(ProtocolAgreementSlug::privacy)},
        {stop, {}},
        {s.authLegalBiometricLink(), agreementOpener(ProtocolAgreementSlug::record)},
        {s.authLegalBiometricSuffix(), {}},
    });
    return legal;
}

QWidget *LoginPage::buildDesktopEmailStatusStep()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    // The starting values are those of the emailSent step. The expired and verified steps replace
    // them below, and verified also drops the back button.
    QString icon = u"assets/icons/nolk/mail-envelope.svg"_s;
    LoginMagicLinkIconTone tone = LoginMagicLinkIconTone::waiting;
    QString title = s.authMagicWaitingTitle();
    QString message = s.authMagicWaitingMessage(m_controller->sentEmail());
    bool hasAction = true;
    const LoginStep step = m_controller->step();
    if (step == LoginStep::emailExpired) {
        icon = NolkIcons::warning;
        tone = LoginMagicLinkIconTone::expired;
        title = s.authMagicExpiredTitle();
        message = s.authMagicExpiredMessage();
    } else if (step == LoginStep::emailVerified) {
        icon = NolkIcons::check;
        tone = LoginMagicLinkIconTone::verified;
        title = s.authMagicVerifiedTitle();
        message = s.authMagicVerifiedMessage();
        hasAction = false;
    }
    auto *view = new QWidget;
    view->setFixedWidth(kLoginBrandColumnWidth);
    auto *column = loginColumn(view, space.pageGutter());
    column->addWidget(new LoginStatusBadge(icon, tone), 0, Qt::AlignHCenter);
    auto *texts = new QWidget;
    auto *lines = loginColumn(texts, space.insetControl());
    auto *titleText = loginText(title, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    titleText->setTextAlign(Qt::AlignHCenter);
    titleText->setHeading(true);
    titleText->setObjectName(u"login-status-title"_s);
    lines->addWidget(titleText);
    m_statusMessage = loginText(message, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    m_statusMessage->setTextAlign(Qt::AlignHCenter);
    // A maximum and not a fixed width: the view is 420 wide in the split layout and 360 in the
    // narrow one, and the message wraps within 360 in both.
    m_statusMessage->setMaximumWidth(kLoginNarrowWidth);
    m_statusMessage->setObjectName(u"login-status-message"_s);
    lines->addWidget(m_statusMessage, 0, Qt::AlignHCenter);
    column->addWidget(texts);
    // Starts empty; refresh fills it and hides it while there is no error, so that it takes no
    // room in the column.
    m_statusError = loginText({}, NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular);
    m_statusError->setTextAlign(Qt::AlignHCenter);
    m_statusError->setObjectName(u"login-status-error"_s);
    column->addWidget(m_statusError);
    if (hasAction) {
        auto *back
            = loginButton(s.authMagicBack(), NolkButtonVariant::ghost, NolkControlSize::sm, u"login-change-email"_s);
        back->setFullWidth(true);
        // Set once here, as going back stays possible for as long as this view has the button.
        // refresh does not touch it.
        back->setOnPressed([this] { m_controller->returnToEmailEntry(); });
        column->addWidget(back);
    }
    return view;
}

// refresh takes m_getCode as the sign that this step is built and then uses both error labels, the
// checkbox and the phone box without testing them. A change here has to keep creating all of them.
QWidget *LoginPage::buildDesktopPhoneStep()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *view = new QWidget;
    view->setFixedWidth(kLoginBrandColumnWidth);
    auto *column = loginColumn(view, space.insetCard());
    column->addWidget(buildHeading(s.authPhoneTitle(), s.authPhoneSubtitle()));
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(space.stackRelated()));
    line->addWidget(buildDesktopPhoneField(), 1, Qt::AlignTop);
    m_getCode
        = loginButton(s.authGetCode(), NolkButtonVariant::primary, NolkControlSize::lg, u"login-get-code-button"_s);
    line->addWidget(m_getCode, 0, Qt::AlignTop);
    column->addWidget(row);
    m_phoneError = loginText({}, NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular);
    m_phoneError->setObjectName(u"login-error"_s);
    column->addWidget(m_phoneError);
    column->addWidget(buildDesktopAgreement());
    // The text is set once; refresh only shows or hides the label, depending on showsConsentError.
    m_consentError
        = loginText(s.authConsentRequired(), NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular);
    m_consentError->setObjectName(u"login-consent-error"_s);
    column->addWidget(m_consentError);
    return view;
}

QWidget *LoginPage::buildDesktopPhoneField()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *box = new LoginPhoneBox;
    box->setObjectName(u"login-phone-field"_s);
    box->setFixedHeight(int(nolkGeometry(this).navigationMinimal()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(int(space.insetCard()), 0, int(space.insetControl()), 0);
    row->setSpacing(int(space.stackRelated()));
    row->addWidget(loginText(u"+86"_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular), 0,
                   Qt::AlignVCenter);
    auto *input = new QLineEdit;
    input->setObjectName(u"login-phone-input"_s);
    input->setFrame(false);
    input->setPlaceholderText(s.authPhoneLabel());
    input->setAccessibleName(s.authPhoneLabel());
    // Keeps the number reading from left to right even when the application's layout runs from
    // right to left.
    input->setLayoutDirection(Qt::LeftToRight);
    input->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Set before textChanged is connected below, so that filling the field does not count as an
    // edit.
    input->setText(m_controller->phoneText());
    input->setAutoFillBackground(false);
    // Typing and text set through the accessibility bus alike; the formatted text coming back is no edit.
    connect(input, &QLineEdit::textChanged, this, [this, input](const QString &text) {
        const QString &current = m_controller->phoneText();
        if (text == current)
            return;
        // The caret before the edit is no longer known, so the stored text is passed with its
        // caret at the end. The new text goes with the input's real caret, from which the
        // formatter works out where the caret belongs after its changes.
        const PhoneEditingValue formatted = ChinaPhoneNumberFormatter::formatEditUpdate(
            {current, int(current.size())}, {text, input->cursorPosition()});
        // Stored before the text is set back, so that the edit it makes is no edit.
        m_controller->setPhoneText(formatted.text);
        // setText puts the caret at the end, so the formatter's caret is set after it. Without
        // that, a digit typed in the middle of the number would throw the caret to the end. A text
        // that needs no change is left alone, caret included.
        if (formatted.text != text) {
            input->setText(formatted.text);
            input->setCursorPosition(formatted.caret);
        }
    });
    connect(input, &QLineEdit::returnPressed, m_controller, &LoginPageController::requestVerificationCode);
    input->installEventFilter(this);
    row->addWidget(input, 1, Qt::AlignVCenter);
    m_phoneBox = box;
    // Must be set before the input is first shown: eventFilter recognises the input by this
    // pointer, and a Polish event that came earlier would leave it without its font and colours.
    m_phoneInput = input;
    return box;
}

QWidget *LoginPage::buildDesktopAgreement()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *agreement = new QWidget;
    agreement->setObjectName(u"login-agreement-row"_s);
    auto *row = new QHBoxLayout(agreement);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.stackRelated()));
    auto *checkbox
        = new NolkCheckbox(m_controller->agreed(), QString(), [this](bool value) { m_controller->setAgreed(value); });
    checkbox->setObjectName(u"login-agreement"_s);
    checkbox->setSemanticLabel(s.authConsentFull());
    checkbox->setAccessibleName(s.authConsentFull());
    checkbox->setLabelTone(NolkTextTone::secondary);
    checkbox->setSize(NolkCheckboxSize::auth);
    checkbox->setShape(NolkCheckboxShape::square);
    checkbox->setFocusPolicy(Qt::StrongFocus);
    const NolkTypeScale type = nolkType(this);
    // Lowers the checkbox to the middle of the first text line. With a font size of 12, a line
    // factor of 1.5 and an icon of 16, the line is 18 high and the push is (18 - 16) / 2 = 1. An
    // icon taller than the line gives 0, never a negative margin.
    const qreal lineHeight = type.supportingCaption.fontSize.value_or(12) * type.rhythmBody;
    const int push = std::max(0, int((lineHeight - nolkIconSize(this).inlineSize()) / 2));
    // The wrapper with its stretch holds the box at the first line when the text beside it wraps
    // to several.
    auto *mark = new QWidget;
    auto *markColumn = loginColumn(mark, 0);
    markColumn->setContentsMargins(0, push, 0, 0);
    markColumn->addWidget(checkbox);
    markColumn->addStretch(1);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *text = new LoginLinkText({});
    text->setObjectName(u"login-agreement-text"_s);
    text->setRuns({
        {s.authConsentAgreePrefix(), {}},
        {s.authProtocolTerms(), agreementOpener(ProtocolAgreementSlug::user)},
        {s.authConsentComma(), {}},
        {s.authProtocolPrivacy(), agreementOpener(ProtocolAgreementSlug::privacy)},
        {s.authConsentAnd(), {}},
        {s.authProtocolBiometric(), agreementOpener(ProtocolAgreementSlug::record)},
    });
    row->addWidget(text, 1, Qt::AlignTop);
    m_agreement = checkbox;
    return agreement;
}

QWidget *LoginPage::buildDesktopVerificationStep()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const S s = S::of(this);
    auto *view = new QWidget;
    view->setFixedWidth(kLoginBrandColumnWidth);
    auto *column = loginColumn(view, space.insetCard());
    auto *heading = new QWidget;
    auto *lines = loginColumn(heading, space.insetControl());
    auto *title = loginText(s.authCodeTitle(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"login-form-heading"_s);
    title->setHeading(true);
    lines->addWidget(title);
    auto *sentRow = new QWidget;
    auto *sent = new QHBoxLayout(sentRow);
    sent->setContentsMargins(0, 0, 0, 0);
    sent->setSpacing(int(space.stackRelated()));
    // Written once, so normalizedPhone must be settled before this step begins; refresh does not
    // renew the text.
    m_codeSentTo = loginText(s.authCodeSentTo(LoginPageController::phoneDisplayOf(m_controller->normalizedPhone())),
                             NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    m_codeSentTo->setObjectName(u"login-code-sent-to"_s);
    sent->addWidget(m_codeSentTo, 0, Qt::AlignVCenter);
    auto *change = new NolkTextLink(s.authChangePhone(), [this] { m_controller->returnToPhoneEntry(); });
    change->setObjectName(u"login-change-phone"_s);
    change->setSemanticLabel(s.authChangePhone());
    change->setAccessibleName(s.authChangePhone());
    change->setFocusPolicy(Qt::StrongFocus);
    sent->addWidget(change, 0, Qt::AlignVCenter);
    sent->addStretch(1);
    lines->addWidget(sentRow);
    column->addWidget(heading);

    NolkOtpField::Params params;
    params.value = m_controller->codeText();
    // Taken from the controller, so that the number of cells and the code length it works with
    // cannot drift apart.
    params.length = LoginPageController::kSmsCodeLength;
    params.autofocus = true;
    params.large = true;
    params.onChanged = [this](const QString &value) { m_controller->setCodeText(value); };
    m_codeField = new NolkOtpField(std::move(params));
    m_codeField->setObjectName(u"login-code-input"_s);
    m_codeField->hiddenEdit()->setAccessibleName(s.authCodeTitle());
    // Only the host goes into the column. If the layout held the field itself, its next pass would
    // put the field back in place and undo the offset of the shake.
    m_codeShakeBox = new LoginShakeHost(m_codeField);
    column->addWidget(m_codeShakeBox);

    auto *resend = new NolkTextLink(
        s.authResend(), [this] { m_controller->resendCode(); }, NolkTextLinkTone::meta);
    resend->setObjectName(u"login-resend-button"_s);
    resend->setSemanticLabel(s.authResend());
    resend->setAccessibleName(s.authResend());
    resend->setFocusPolicy(Qt::StrongFocus);
    // The link and the status line below are alternatives: refresh shows exactly one of them, so
    // the countdown gives way to the link.
    m_resendButton = resend;
    column->addWidget(resend, 0, Qt::AlignLeft);
    m_resendStatus = loginText({}, NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    m_resendStatus->setObjectName(u"login-resend-status"_s);
    column->addWidget(m_resendStatus);
    m_verifying
        = loginText(s.authVerifying(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    m_verifying->setObjectName(u"login-verifying"_s);
    column->addWidget(m_verifying);
    return view;
}

void LoginPage::refresh()
{
    // Copies the controller's state into the view and touches just the widgets of the current
    // step. Pointers of other steps may be null or belong to a view that is waiting to be deleted.
    const S s = S::of(this);
    const LoginPageController &state = *m_controller;
    switch (state.step()) {
    case LoginStep::email: {
        // Null when the controller is already on this step but the view is not built yet. Nothing
        // is lost by leaving, because showStep refreshes again after building.
        if (!m_emailField)
            return;
        m_emailField->setErrorText(state.emailErrorText());
        m_emailClear->setVisible(!state.emailText().isEmpty());
        m_emailSend->setLoading(state.isSendingEmail());
        // Taking the handler away leaves a press with nothing to call, so a second request cannot
        // start from the button while the controller does not allow one.
        if (state.canSendEmailLink())
            m_emailSend->setOnPressed([this] { m_controller->sendEmailLink(); });
        else
            m_emailSend->setOnPressed({});
        const std::optional<LoginThirdPartyProvider> active = state.activeProvider();
        // One provider at a time: while Google is active its button shows the connecting label and
        // the loading mark, and Apple keeps its normal label, but both lose their handlers. With
        // no active provider the comparisons below are false and both handlers return.
        const bool idle = !active.has_value();
        if (m_googleButton) {
            const bool google = active == LoginThirdPartyProvider::google;
            setButtonLabel(m_googleButton, google ? s.authConnectingGoogle() : s.authContinueWithGoogle());
            m_googleButton->setLoading(google);
            m_googleButton->setOnPressed(idle ? std::function<void()>([this] {
                m_controller->startThirdPartyLogin(LoginThirdPartyProvider::google);
            })
                                              : nullptr);
        }
        if (m_appleButton) {
            const bool apple = active == LoginThirdPartyProvider::apple;
            setButtonLabel(m_appleButton, apple ? s.authConnectingApple() : s.authContinueWithApple());
            m_appleButton->setLoading(apple);
            m_appleButton->setOnPressed(idle ? std::function<void()>([this] {
                m_controller->startThirdPartyLogin(LoginThirdPartyProvider::apple);
            })
                                             : nullptr);
        }
        return;
    }
    case LoginStep::emailSent:
    case LoginStep::emailExpired:
    case LoginStep::emailVerified:
        if (m_statusError) {
            // A missing error becomes an empty text, and the next line hides the label. Setting
            // both keeps an old message from coming back.
            m_statusError->setText(state.emailErrorText().value_or(QString()));
            m_statusError->setVisible(state.emailErrorText().has_value());
        }
        return;
    case LoginStep::phone:
        if (!m_getCode)
            return;
        m_getCode->setLoading(state.isRequestingCode());
        if (state.canRequestCode())
            m_getCode->setOnPressed([this] { m_controller->requestVerificationCode(); });
        else
            m_getCode->setOnPressed({});
        m_phoneError->setText(state.errorText().value_or(QString()));
        m_phoneError->setVisible(state.errorText().has_value());
        m_consentError->setVisible(state.showsConsentError());
        // The controller owns the consent: a click reaches it through setAgreed, and the box is
        // then set from it, so a change made elsewhere shows here as well.
        m_agreement->setValue(state.agreed());
        m_agreement->setCheckedState(state.agreed());
        // The flag is read from the input at this moment. eventFilter queues the refresh for a
        // focus change, so the change is complete by now. The cast holds because
        // buildDesktopPhoneField stores a LoginPhoneBox.
        static_cast<LoginPhoneBox *>(m_phoneBox.data())->focused = m_phoneInput && m_phoneInput->hasFocus();
        m_phoneBox->update();
        return;
    case LoginStep::verification: {
        if (!m_codeField)
            return;
        m_codeField->setState(state.codeText(), state.codeErrorText());
        const bool offerResend = state.offersResend();
        m_resendButton->setVisible(offerResend);
        m_resendStatus->setVisible(!offerResend);
        // While a request runs the line says so, otherwise it counts down. It is written even when
        // hidden, so it is up to date once it shows.
        m_resendStatus->setText(state.isRequestingCode() ? s.authSending() : s.authResendCountdown(state.countdown()));
        m_verifying->setVisible(state.isVerifyingCode());
        return;
    }
    }
}

// Typed values survive the rebuild, because the controller stays and the builders fill the new
// fields from it.
void LoginPage::retranslate()
{
    // Texts are read when a step is built: a new language builds the frame and the step again.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    // The children can wait for the event loop but the layout cannot: buildFrame installs a new
    // one at once, and a widget takes no second layout while it has one.
    delete layout();
    // The old view goes with the old frame, so showStep must not treat it as a view to replace.
    m_stepView = nullptr;
    buildFrame();
    showStep();
}

bool LoginPage::event(QEvent *event)
{
    // Queued, so that the widgets are not torn down while the language change is still being
    // delivered to them. A change that arrives before the frame exists is skipped, since
    // buildFrame will read the new texts anyway.
    if (event->type() == QEvent::LanguageChange && m_body)
        QMetaObject::invokeMethod(this, &LoginPage::retranslate, Qt::QueuedConnection);
    return QWidget::event(event);
}

void LoginPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        handleBackNavigation();
        // Accepted in every step, so that a parent does not act on the same Escape as well.
        event->accept();
        return;
    }
    // Space and Enter press the focused button or link, as a click would.
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The focused widget must be a pressable inside this page and interactive; otherwise the key
    // goes on to the base class. Return and Enter are both tested because Qt reports the numeric
    // pad's key separately.
    if (auto *pressable = qobject_cast<NolkPressable *>(QApplication::focusWidget());
        press && pressable && isAncestorOf(pressable) && pressable->isInteractive()) {
        pressable->performSemanticAction(QAccessibleActionInterface::pressAction());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayoutForWidth();
}

// Colours are read once the widget is in its window (Polish) and again on every theme change.
void LoginPage::applyThemeColors(QWidget *widget)
{
    const NolkColors colors = nolkColors(widget);
    if (auto *icon = qobject_cast<NolkIcon *>(widget)) {
        icon->setColor(colors.textSecondary);
        return;
    }
    if (auto *input = qobject_cast<QLineEdit *>(widget)) {
        input->setFont(nolkType(widget).bodyDefault.font());
        QPalette palette = input->palette();
        // The input paints no background of its own, so that the outline and fill of the
        // LoginPhoneBox behind it show through.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, colors.textPrimary);
        palette.setColor(QPalette::PlaceholderText, colors.textTertiary);
        palette.setColor(QPalette::Highlight, colors.backgroundSelection);
        palette.setColor(QPalette::HighlightedText, colors.textSelection);
        input->setPalette(palette);
    }
}

bool LoginPage::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // The step's wrapped texts need their full height for the step's width,
    // which the scroll view of the narrow layout does not ask for by itself.
    if (widget && widget == m_stepView && widget->layout()
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        const int needed = widget->layout()->totalHeightForWidth(widget->width());
        // A layout without height-for-width answers -1, which is skipped. The test for a
        // difference ends the cycle, as setting the minimum height causes another layout request.
        // It also lets the height shrink again: a text that wraps to three lines at 360 may need
        // two at 420.
        if (needed > 0 && needed != widget->minimumHeight())
            widget->setMinimumHeight(needed);
    }
    if (widget && (event->type() == QEvent::Polish || nolkIsThemeEvent(event))
        && (watched == m_phoneInput || widget->property("loginSecondaryIcon").toBool()))
        applyThemeColors(widget);
    // The phone field's outline follows the input's focus.
    if (watched == m_phoneInput && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(this, &LoginPage::refresh, Qt::QueuedConnection);
    // The events are observed, not consumed: the base class returns false, so the watched widget
    // still receives them.
    return QWidget::eventFilter(watched, event);
}

void LoginPage::clearInputFocus()
{
    // Limited to widgets inside the page, so that an input elsewhere in the window keeps its
    // focus.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void LoginPage::afterNextFrame(std::function<void()> action)
{
    // The page is the context of the queued call, so Qt drops the call if the page is destroyed
    // first. That is what lets the action capture the page directly.
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// The input of the step, while the step is shown.
void LoginPage::focusInput(LoginStep step)
{
    // A deferred request can arrive after the step has changed again and is then void. The mail
    // status steps have no input and fall through the tests below.
    if (m_controller->step() != step)
        return;
    if (step == LoginStep::verification && m_codeField)
        m_codeField->hiddenEdit()->setFocus();
    else if (step == LoginStep::phone && m_phoneInput)
        m_phoneInput->setFocus();
    else if (step == LoginStep::email && m_emailField)
        m_emailField->edit()->setFocus();
}

// The input of a step takes focus once the step's view is in place.
void LoginPage::focusAfterNextFrame(LoginStep step)
{
    afterNextFrame([this, step] { focusInput(step); });
}

void LoginPage::showWarning(const QString &message)
{
    showNolkToast(this, message, {.tone = NolkTone::warning});
}

void LoginPage::showNotice(const QString &message)
{
    // The bar on show is taken away first, so that the latest notice replaces it.
    hideCurrentNolkSnackBar(this);
    showNolkSnackBar(this, message);
}

void LoginPage::runShake()
{
    // With reduced motion the shake alone is left out; the error text reaches the code field
    // through refresh either way.
    if (DesktopAppearance::instance().reducedMotion())
        return;
    // start() does nothing on a running animation, so without the stop a second rejection during a
    // shake would not begin a new one.
    m_shakeController->stop();
    m_shakeController->start();
}

// --- developer environment picker ---

void LoginPage::showEnvPicker()
{
    // Tested again at the moment of the press, in case a handler set earlier is still in place.
    if (!NolkDevToolsUnlock::isUnlocked())
        return;
    const QPointer<LoginPage> self(this);
    // Needs an auth service, which DesktopLoginPage checks before it builds the page. The value is
    // copied, so the row marked as current is the one in force when the picker was opened.
    const AppEnvironment current = m_params.auth->api().environment;
    NolkDialogOptions options;
    options.width = kLoginBrandColumnWidth;
    // Metrics and texts are taken from the route, not from the page, so building the content does
    // not depend on the page still being there. The rows hold the guarded pointer for the same
    // reason.
    NolkDialogBuilder build = [self, current](NolkDialogRoute &route) -> QWidget * {
        const NolkSpaceMetrics space = nolkSpace(&route);
        auto *content = new LoginFilledBox(&NolkColors::backgroundSurface);
        // switchEnvironment finds the picker by this name in order to close it, so the two strings
        // must match.
        content->setObjectName(u"login-env-picker"_s);
        auto *column = loginColumn(content, 0);
        column->setContentsMargins(int(space.overlayInset()), int(space.overlayInset()), int(space.overlayInset()),
                                   int(space.pageGutter()));
        auto *title = new NolkText(S::of(&route).authSelectEnvironment(), NolkTextVariant::titleSmall,
                                   NolkTextTone::primary, NolkTextWeight::semibold);
        title->setHeading(true);
        column->addWidget(title);
        column->addSpacing(int(space.stackRelated()));
        for (const AppEnvironment &environment : AppEnvironment::values()) {
            const auto [label, description] = loginEnvironmentTexts(S::of(&route), environment.id());
            auto *row = new LoginEnvRow(label, description, environment == current, [self, environment] {
                if (self)
                    spawn(kLoginPageTag, u"switchEnvironment"_s, self->switchEnvironment(environment));
            });
            row->setObjectName(u"login-env-"_s + environment.name());
            column->addWidget(row);
        }
        return content;
    };
    spawn(kLoginPageTag, u"showEnvPicker"_s, showNolkDialogVariant(this, std::move(build), options));
}

QCoro::Task<> LoginPage::switchEnvironment(AppEnvironment environment)
{
    const QPointer<LoginPage> self(this);
    // Copied into the coroutine, because the switch can replace the auth service and with it the
    // page that holds the original callback.
    std::function<QCoro::Task<>(AppEnvironment)> change = m_params.onEnvironmentChanged;
    if (change) {
        QCoro::Task<> switching = change(environment);
        // The page may be gone when this returns. From here on the code works with locals and
        // reaches the page only through the tested pointer.
        co_await std::move(switching);
    }
    // The picker closes once the switch is through.
    const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
    for (NolkDialogRoute *route : routes)
        if (route->findChild<QWidget *>(u"login-env-picker"_s))
            route->dismiss();
    if (self)
        self->refresh();
}

// --- the root view's login page ---

DesktopLoginPage::DesktopLoginPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"desktop-login-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The listener covers later changes of the service and the direct call below the first page.
    // Should both run for one service, rebuild returns early the second time.
    m_authSubscription = m_container.listen(
        authServiceProvider,
        [this](const std::shared_ptr<AuthService> &, const std::shared_ptr<AuthService> &) { rebuild(); });
    rebuild();
}

DesktopLoginPage::~DesktopLoginPage() = default;

void DesktopLoginPage::rebuild()
{
    const std::shared_ptr<AuthService> auth = m_container.read(authServiceProvider);
    // A missing service leaves the current page standing. The same service changes nothing either,
    // so a repeated notification does not wipe what the user has typed.
    if (!auth || (m_page && m_builtFor.lock() == auth))
        return;
    // Kept as a weak reference, so the page's record does not hold an old service alive. Once that
    // service is gone, lock() gives null, which differs from any service read above.
    m_builtFor = auth;
    // The callbacks capture the container and not this widget, so they still work after the widget
    // is gone, but the container has to outlive them.
    ProviderContainer *container = &m_container;
    LoginPage::Params params;
    params.auth = auth;
    params.market = resolveAppMarket();
    params.onSuccess = [container] {
        if (AuthStateNotifier *notifier = container->notifier(authStateProvider))
            spawn(kLoginPageTag, u"AuthStateNotifier.markSignedIn"_s, notifier->markSignedIn());
    };
    // This lambda hands on the notifier's task and is no coroutine itself, so its capture is
    // needed only during the call and not while the switch runs.
    params.onEnvironmentChanged = [container](AppEnvironment environment) -> QCoro::Task<> {
        AuthStateNotifier *notifier = container->notifier(authStateProvider);
        // The caller awaits the result in any case, so a missing notifier yields a task that
        // finishes at once.
        if (!notifier)
            return []() -> QCoro::Task<> { co_return; }();
        return notifier->switchEnvironment(environment);
    };
    // Deferred, because the change may have been started from this very page by its environment
    // picker, whose code can still be on the stack.
    if (m_page)
        m_page->deleteLater();
    m_page = new LoginPage(std::move(params));
    layout()->addWidget(m_page);
}

} // namespace nolk
