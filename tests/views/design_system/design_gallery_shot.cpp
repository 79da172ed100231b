// Renders the gallery of one style and brightness into a PNG on a real
// display (xcb), for a person to look at:
// design_gallery_shot <style> <light|dark> <out.png> [rtl] [<language>_<REGION>]
// (the catalogue's texts in that locale; zh_CN without one)
#include "app/generated/l10n/l10n.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/views/design_system/design_gallery.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

// The result code starts at 1 and turns 0 when the PNG has been saved, so an event loop that ends
// any other way still reports failure. Too few arguments return 2 before anything is loaded.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: design_gallery_shot <style> <light|dark> <out.png> [rtl] [<language>_<REGION>]\n", stderr);
        return 2;
    }
    const nolk::NolkThemeStyle style = nolk::NolkThemeStyles::fromName(args.at(1));
    const nolk::Brightness brightness = args.at(2) == u"dark" ? nolk::Brightness::Dark : nolk::Brightness::Light;
    const QString out = args.at(3);
    const bool rtl = args.mid(4).contains(u"rtl"_s);
    nolk::UiLocale locale {u"zh"_s, std::nullopt, u"CN"_s};
    for (const QString &arg : args.mid(4)) {
        // Takes a five-character argument with an underscore in the middle: "en_US" gives language
        // "en" and region "US". "rtl" has three characters and is passed over; of several matches
        // the last wins.
        if (arg.size() == 5 && arg.at(2) == u'_')
            locale = nolk::UiLocale {arg.left(2), std::nullopt, arg.right(2)};
    }
    int rc = 1;
    // The zero delay starts the work inside app.exec(), which the awaits and quit() rely on.
    QTimer::singleShot(0, &app, [&] {
        // The coroutine captures nothing and takes its inputs as by-value parameters. Those are
        // copied into the coroutine frame, while captures would die with this temporary lambda at
        // the first suspension. The result pointer stays valid because main() waits in exec().
        [](nolk::NolkThemeStyle s, nolk::Brightness b, QString path, bool mirrored, nolk::UiLocale language,
           int *result) -> QCoro::Task<> {
            co_await nolk::NolkDesignStyleCatalog::ensureLoaded();
            QCoro::Task<nolk::S> loading = nolk::S::load(language);
            co_await std::move(loading);
            auto theme = nolk::NolkTheme::cached(b, s);
            nolk::NolkThemeScope::installApplication(theme);
            if (mirrored)
                QApplication::setLayoutDirection(Qt::RightToLeft);
            auto *gallery = new nolk::test::DesignGallery;
            nolk::NolkThemeScope::install(gallery, theme);
            gallery->resize(1500, 1900);
            gallery->show();
            QTimer::singleShot(400, qApp, [gallery, path, result] {
                *result = gallery->grab().save(path) ? 0 : 1;
                QApplication::quit();
            });
        }(style, brightness, out, rtl, locale, &rc);
    });
    app.exec();
    return rc;
}
