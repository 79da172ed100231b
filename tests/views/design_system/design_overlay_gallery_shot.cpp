// Renders the overlay gallery of one style and brightness into a PNG, with its
// popovers open or with a confirmation dialog over it, for a person to look at:
// design_overlay_gallery_shot <style> <light|dark> <out.png> [rtl] [dialog]
// With "composites" it renders the composite gallery instead ("linkshare"
// opens the link share dialog over it).
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/views/design_system/design_composite_gallery.h"
#include "tests/views/design_system/design_overlay_gallery.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Shot {
    nolk::NolkThemeStyle style;
    nolk::Brightness brightness;
    QString path;
    bool mirrored;
    bool dialog;
    bool composites;
    bool linkShare;
};

QCoro::Task<> take(Shot shot, int *result)
{
    co_await nolk::NolkDesignStyleCatalog::ensureLoaded();
    auto theme = nolk::NolkTheme::cached(shot.brightness, shot.style);
    nolk::NolkThemeScope::installApplication(theme);
    if (shot.mirrored)
        QApplication::setLayoutDirection(Qt::RightToLeft);
    if (shot.composites) {
        auto *composites = new nolk::test::DesignCompositeGallery;
        nolk::NolkThemeScope::install(composites, theme);
        composites->resize(1500, 1450);
        composites->show();
        if (shot.linkShare)
            QTimer::singleShot(100, qApp, [composites] { composites->openLinkShare(); });
        const QString out = shot.path;
        QTimer::singleShot(700, qApp, [composites, out, result] {
            *result = composites->grab().save(out) ? 0 : 1;
            QApplication::quit();
        });
        co_return;
    }
    auto *gallery = new nolk::test::DesignOverlayGallery;
    nolk::NolkThemeScope::install(gallery, theme);
    gallery->resize(1500, 1250);
    gallery->show();
    const QString path = shot.path;
    const bool dialog = shot.dialog;
    QTimer::singleShot(100, qApp, [gallery, dialog] {
        if (dialog)
            gallery->openConfirmation();
        else
            gallery->openOverlays();
    });
    // The hover tip shows 300 ms after the pointer enters its row.
    QTimer::singleShot(700, qApp, [gallery, path, result] {
        *result = gallery->grab().save(path) ? 0 : 1;
        QApplication::quit();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: design_overlay_gallery_shot <style> <light|dark> <out.png> [rtl] [dialog] [composites "
                   "[linkshare]]\n",
                   stderr);
        return 2;
    }
    const Shot shot {nolk::NolkThemeStyles::fromName(args.at(1)),
                     args.at(2) == u"dark" ? nolk::Brightness::Dark : nolk::Brightness::Light,
                     args.at(3),
                     args.contains(u"rtl"_s),
                     args.contains(u"dialog"_s),
                     args.contains(u"composites"_s),
                     args.contains(u"linkshare"_s)};
    int rc = 1;
    QTimer::singleShot(0, &app, [&] { take(shot, &rc); });
    app.exec();
    return rc;
}
