/*
 * Builds the developers' hub and the header, page frame and list tile that the other developer
 * pages reuse. The constructor lays out two log tiles and one tile per diagnostic page; refresh()
 * then gives the log tiles their text and action, while the page tiles are wired once to open().
 * Pressing a log tile runs runLogTool(), which raises the tool's busy flag, redraws both tiles,
 * awaits the tool and lowers the flag again. The two flags are the only state the log tools share.
 * A frame must come from devPageFrame() before devHeaderRefreshButton() can be used on it.
 */
#include "app/pages/dev/feature_test_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/feature_test_location_page.h"
#include "app/pages/dev/feature_test_meeting_detection_page.h"
#include "app/pages/dev/feature_test_permissions_page.h"
#include "app/pages/dev/feature_test_user_info_page.h"
#include "app/pages/dev/feature_test_wns_page.h"
#include "app/services/core/desktop_log_clear.h"
#include "app/services/core/desktop_log_export.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kFeatureTestTag = u"FeatureTestPage";

} // namespace

// The widget has no parent yet; the layout it is added to takes it over. The text column gets all
// the spare width, so anything appended to the row later lands at the far right.
QWidget *devPageHeader(const QString &title, const QString &subtitle)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *back = new NolkIconButton(u"assets/icons/nolk/back.svg"_s, S::current().commonBack(), header);
    back->setObjectName(u"dev-page-back"_s);
    back->setToolTip(S::current().commonBack());
    back->setFocusPolicy(Qt::StrongFocus);
    const QPointer<QWidget> self(header);
    // The navigator is looked up at press time because the header belongs to no page yet while it
    // is being built. Without a navigator, or with nothing to pop, the press does nothing.
    back->setOnPressed([self] {
        if (Navigator *navigator = self ? Navigator::of(self) : nullptr; navigator && navigator->canPop())
            navigator->pop();
    });
    row->addWidget(back, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *heading = new NolkText(title, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setHeading(true);
    texts->addWidget(heading);
    if (!subtitle.isEmpty())
        texts->addWidget(
            new NolkText(subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
    row->addLayout(texts, 1);
    return header;
}

// The page must not have a layout yet, since a QWidget accepts only one. The header has to stay
// item 0 of the returned column, because devHeaderRefreshButton() finds it by that position.
QVBoxLayout *devPageFrame(QWidget *page, const QString &title, const QString &subtitle)
{
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    column->addWidget(devPageHeader(title, subtitle));
    return column;
}

NolkIconButton *devHeaderRefreshButton(QVBoxLayout *frame, const QString &tooltip, std::function<void()> action)
{
    // Unchecked casts: item 0 must be the header widget and its layout the QHBoxLayout from
    // devPageHeader(). Inserting anything above the header would break this.
    auto *header = static_cast<QHBoxLayout *>(frame->itemAt(0)->widget()->layout());
    auto *refresh = new NolkIconButton(u"assets/icons/nolk/refresh.svg"_s, tooltip);
    refresh->setObjectName(u"dev-refresh"_s);
    refresh->setToolTip(tooltip);
    refresh->setFocusPolicy(Qt::StrongFocus);
    refresh->setOnPressed(std::move(action));
    header->addWidget(refresh, 0, Qt::AlignTop);
    return refresh;
}

// Both end marks are created here and take turns in setState(), so a change of state never
// rebuilds the row. The subtitle is kept as a member for the same reason; the title is fixed.
FeatureTestTile::FeatureTestTile(QString icon, QString title, QString subtitle, QWidget *parent)
    : NolkPressable(parent)
{
    setIsButton(true);
    setSemanticLabel(title);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *mark = new NolkIcon(u"assets/icons/nolk/"_s + icon);
    mark->setIconSize(20);
    mark->setColorRole(&NolkColors::actionAccent);
    row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    m_subtitle = new NolkText(subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    auto *spinner = new NolkSpinner(this);
    spinner->setFixedSize(16, 16);
    m_spinner = spinner;
    // An explicit hide survives the tile being shown later; otherwise Qt would show the spinner
    // along with its parent. It also matches the initial m_busy of false.
    m_spinner->hide();
    row->addWidget(m_spinner);
    auto *chevron = new NolkIcon(u"assets/icons/nolk/chevron-right.svg"_s);
    chevron->setIconSize(16);
    m_chevron = chevron;
    row->addWidget(m_chevron);
}

// Text, mark and action change together. An empty action leaves the tile inert, and the earlier
// action is always replaced, so callers must pass it again each time.
void FeatureTestTile::setState(const QString &subtitle, std::function<void()> action, bool busy)
{
    m_busy = busy;
    m_subtitle->setText(subtitle);
    m_spinner->setVisible(busy);
    m_chevron->setVisible(!busy);
    setBusyState(busy);
    setOnPressed(std::move(action));
}

QString FeatureTestTile::subtitle() const
{
    return m_subtitle->text();
}

void FeatureTestTile::paintControl(QPainter &painter, bool hovered, bool)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(hovered ? colors.backgroundSubtle : colors.backgroundSurface);
    // The half-pixel inset centres the 1 px pen on the edge pixels. On a 100 by 50 tile the
    // outline runs from 0.5 to 99.5 across, so the stroke covers pixels 0 and 99 in full and is
    // not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 12);
}

DevStandInPage::DevStandInPage(QString title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"dev-stand-in-page"_s);
    devPageFrame(this, title, S::current().devPageNotBuilt());
    // The frame has just installed this layout, a QVBoxLayout. The stretch takes the free height
    // and keeps the header at the top.
    static_cast<QVBoxLayout *>(layout())->addStretch();
}

FeatureTestPage::LogTools FeatureTestPage::LogTools::defaults()
{
    return {[](QObject *context) { return DesktopLogExport::exportFromOverlay(context); },
            [](QObject *context) { return DesktopLogClear::clearFromOverlay(context); }};
}

FeatureTestPage::FeatureTestPage(ProviderContainer *container, LogTools tools, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_tools(std::move(tools))
{
    setObjectName(u"feature-test-page"_s);
    const S &s = S::current();
    devPageFrame(this, s.devFeatureTestTitle(), s.devFeatureTestHubSubtitle());

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NolkMonoLabel(s.devLogToolsSection(), NolkTextTone::tertiary));
    m_export = new FeatureTestTile(u"doc.svg"_s, s.devExportLogsTitle(), s.devExportLogsSubtitle());
    m_export->setObjectName(u"feature-test-export"_s);
    column->addWidget(m_export);
    m_clear = new FeatureTestTile(u"trash.svg"_s, s.devClearLogsTitle(), s.devClearLogsSubtitle());
    m_clear->setObjectName(u"feature-test-clear"_s);
    column->addWidget(m_clear);
    column->addSpacing(16);
    column->addWidget(new NolkMonoLabel(s.devCoreSection(), NolkTextTone::tertiary));
    const struct {
        QString name, icon, title, subtitle;
    } pages[] = {
        {u"meeting-detection"_s, u"doc.svg"_s, s.meetingDetectionDiagnosticTitle(),
         s.meetingDetectionDiagnosticEntryHint()},
        {u"user-info"_s, u"person.svg"_s, s.devUserInfoTitle(), s.devUserInfoSubtitle()},
        {u"permissions"_s, u"shield.svg"_s, s.devPermissionsTitle(), s.devPermissionsSubtitle()},
        {u"location"_s, u"globe.svg"_s, s.devLocationTitle(), s.devLocationSubtitle()},
        {u"wns"_s, u"bell.svg"_s, s.devWnsTitle(), s.devWnsSubtitle()},
    };
    for (const auto &page : pages) {
        auto *tile = new FeatureTestTile(page.icon, page.title, page.subtitle);
        tile->setObjectName(u"feature-test-"_s + page.name);
        // Name and title are captured by value because the table is a local that is gone by the
        // time of a press.
        tile->setOnPressed([this, name = page.name, title = page.title] { open(name, title); });
        column->addWidget(tile);
    }
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout()->addWidget(scroll);
    // Needed at the end: until now the two log tiles have no action.
    refresh();
}

// Also finds the log tiles, as "export" and "clear". Returns null for an unknown name.
FeatureTestTile *FeatureTestPage::tile(const QString &name) const
{
    return findChild<FeatureTestTile *>(u"feature-test-"_s + name);
}

void FeatureTestPage::refresh()
{
    const S &s = S::current();
    // The empty std::function is spelled out because both branches of the conditional need a
    // common type, which a bare lambda does not offer.
    m_export->setState(
        m_exporting ? s.devExportLogsBusy() : s.devExportLogsSubtitle(),
        m_exporting ? std::function<void()>() : [this] { spawn(kFeatureTestTag, u"exportLogs"_s, exportLogs()); },
        m_exporting);
    // The clear tile is also inert during an export, but spins only for its own work. An export
    // pressed during a clear is turned away by runLogTool() instead.
    m_clear->setState(
        m_clearing ? s.devClearLogsBusy() : s.devClearLogsSubtitle(),
        m_clearing || m_exporting ? std::function<void()>()
                                  : [this] { spawn(kFeatureTestTag, u"clearLogs"_s, clearLogs()); },
        m_clearing);
}

void FeatureTestPage::open(const QString &name, const QString &title)
{
    // Checked before a page is created, so that no page is left without an owner.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    QWidget *page = nullptr;
    if (name == u"meeting-detection")
        page = new FeatureTestMeetingDetectionPage;
    else if (name == u"user-info")
        page = new FeatureTestUserInfoPage(m_container);
    else if (name == u"permissions")
        page = new FeatureTestPermissionsPage;
    else if (name == u"location")
        page = new FeatureTestLocationPage;
    else if (name == u"wns")
        page = new FeatureTestWnsPage(m_container);
    else
        page = new DevStandInPage(title);
    navigator->push(u"/dev/feature-test/"_s + name, page);
}

QCoro::Task<> FeatureTestPage::exportLogs()
{
    co_await runLogTool(&FeatureTestPage::m_exporting, m_tools.exportLogs);
}

QCoro::Task<> FeatureTestPage::clearLogs()
{
    co_await runLogTool(&FeatureTestPage::m_clearing, m_tools.clearLogs);
}

// The tool is taken by value, so the coroutine holds its own copy. It can outlive the page, and
// with it m_tools, while the tool is still running.
QCoro::Task<> FeatureTestPage::runLogTool(bool FeatureTestPage::*busy, std::function<QCoro::Task<>(QObject *)> tool)
{
    // An export and a clear never overlap.
    if (m_exporting || m_clearing)
        co_return;
    // Set before the first suspension, so a second press handled while the tool waits already
    // finds the flag.
    this->*busy = true;
    refresh();
    const QPointer<FeatureTestPage> self(this);
    // Cleared however the tool ends; leaving the page does not stop it.
    const auto done = qScopeGuard([self, busy] {
        if (self) {
            // QPointer has no ->* operator, hence data(). The flag must fall before refresh(),
            // which reads it to restore the action.
            self.data()->*busy = false;
            self->refresh();
        }
    });
    co_await tool(this);
}

} // namespace nolk
