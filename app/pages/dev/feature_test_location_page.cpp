/*
 * Looks up the user's location on request and shows it next to the cached one. The constructor
 * builds the widgets, reads the cache once and calls rebuild(), which copies the member state into
 * the widgets. A button press spawns requestLocation(), which marks the page busy, waits for the
 * lookup, stores the outcome and lets a scope guard redraw at the end. copyLatest() works from the
 * same stored places, not from the text on screen.
 */
#include "app/pages/dev/feature_test_location_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/feature_test_kv_card.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/services/location/user_location_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kLocationTag = u"FeatureTestLocationPage";

// Returns the inner text widget instead of the card, because rebuild() needs to refill that text
// while the rest of the card stays fixed.
NolkSelectableText *locationCard(QVBoxLayout *column, const QString &title, const QString &name)
{
    auto *body = new QWidget;
    body->setAccessibleName(title);
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto *heading = new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setHeading(true);
    rows->addWidget(heading);
    auto *text = new NolkSelectableText({}, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    text->setObjectName(name);
    text->setAccessibleName(title);
    text->setLineHeight(1.4);
    rows->addWidget(text);
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, body);
    card->setPadding(QMargins(16, 12, 16, 12));
    card->setBorderRadius(12);
    column->addWidget(card);
    return text;
}

} // namespace

FeatureTestLocationPage::Sources FeatureTestLocationPage::Sources::defaults()
{
    // The service is reached when a lambda runs, not when the defaults are built, so replacing
    // both functions keeps the page away from it.
    return {[] { return UserLocationService::instance().ensureUserLocation(); },
            [] { return UserLocationService::instance().loadCached(); }};
}

QString FeatureTestLocationPage::locationText(const std::optional<UserLocation> &location)
{
    // The empty text also reaches the cards before a first lookup; copyLatest() checks for a
    // missing place itself, so it never copies this text.
    if (!location)
        return S::current().devValueEmpty();
    return devJsonText(location->toJson(), true);
}

FeatureTestLocationPage::FeatureTestLocationPage(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(u"feature-test-location-page"_s);
    const S &s = S::current();
    QVBoxLayout *column = devPageFrame(this, s.devLocationPageTitle(), s.devLocationCaption());
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_request = new NolkButton(s.devLocationRequest());
    m_request->setObjectName(u"dev-location-request"_s);
    m_request->setVariant(NolkButtonVariant::primary);
    m_request->setFocusPolicy(Qt::StrongFocus);
    m_request->setOnPressed([this] { spawn(kLocationTag, u"requestLocation"_s, requestLocation()); });
    buttons->addWidget(m_request);
    auto *copy = new NolkButton(s.devLocationCopyLatest());
    copy->setObjectName(u"dev-location-copy"_s);
    copy->setVariant(NolkButtonVariant::secondary);
    copy->setFocusPolicy(Qt::StrongFocus);
    copy->setOnPressed([this] { copyLatest(); });
    buttons->addWidget(copy);
    buttons->addStretch();
    column->addLayout(buttons);
    m_errorText = new NolkText({}, NolkTextVariant::body, NolkTextTone::danger, NolkTextWeight::regular);
    m_errorText->setObjectName(u"dev-location-error"_s);
    column->addWidget(m_errorText);
    m_cachedText = locationCard(column, s.devLocationCached(), u"dev-location-cached"_s);
    m_latestText = locationCard(column, s.devLocationLatest(), u"dev-location-latest"_s);
    column->addStretch();
    // The cache has to be read before rebuild(), and rebuild() needs the button and all three text
    // widgets in place. The latest card starts empty, as no lookup has run yet.
    m_cached = m_sources.cached();
    rebuild();
}

QCoro::Task<> FeatureTestLocationPage::requestLocation()
{
    // A second call during a lookup ends here, before the guard exists, so it cannot clear the
    // busy flag of the first.
    if (m_busy)
        co_return;
    m_busy = true;
    m_error.clear();
    // Redraws before the wait so that the button is disabled, shows the busy label and the
    // previous error disappears.
    rebuild();
    const QPointer<FeatureTestLocationPage> self(this);
    // Runs on every exit from here on, including an exception from the lookup. It captures the
    // guarded pointer because the page may be deleted during the wait. Its rebuild() is also what
    // brings the new places and error text onto the screen.
    const auto done = qScopeGuard([self] {
        if (self) {
            self->m_busy = false;
            self->rebuild();
        }
    });
    // The local copy keeps the callable alive for the whole wait, even if the page and its
    // m_sources are destroyed. A coroutine lambda reads its captures from that callable.
    const auto ensure = m_sources.ensure;
    std::optional<UserLocation> location = co_await ensure();
    if (!self)
        co_return;
    const S &s = S::current();
    // An empty result overwrites the latest place but leaves the cached one. With A cached and a
    // lookup that finds nothing, the latest card turns empty, the cached card still shows A, and
    // copyLatest() copies A.
    m_latest = location;
    if (location)
        m_cached = location;
    else
        m_error = s.devLocationNoResult();
    showNolkToast(this, location ? s.devLocationDone() : s.devLocationFailed(),
                  NolkToastOptions {.tone = location ? NolkTone::success : NolkTone::warning});
}

void FeatureTestLocationPage::copyLatest()
{
    const std::optional<UserLocation> &location = m_latest ? m_latest : m_cached;
    if (!location) {
        showNolkToast(this, S::current().devLocationNothingToCopy(), NolkToastOptions {.tone = NolkTone::warning});
        return;
    }
    QGuiApplication::clipboard()->setText(locationText(location));
    showNolkToast(this, S::current().devCopied());
}

void FeatureTestLocationPage::rebuild()
{
    const S &s = S::current();
    m_request->setLabel(m_busy ? s.devLocationBusy() : s.devLocationRequest());
    m_request->setEnabled(!m_busy);
    m_errorText->setText(m_error);
    // Hiding the empty label keeps it from taking up a line in the column.
    m_errorText->setVisible(!m_error.isEmpty());
    m_cachedText->setText(locationText(m_cached));
    m_latestText->setText(locationText(m_latest));
}

} // namespace nolk
