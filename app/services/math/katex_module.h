#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <functional>

namespace nolk {

// What KaTeX made of one TeX expression: its HTML, or why it did not parse.
struct KatexHtml {
    enum class Outcome : quint8 { html, parseError, failed };
    Outcome outcome = Outcome::failed;
    QString html; // KaTeX's HTML output
    QString error; // the parser's message, or what went wrong
    int position = -1; // where the parser stopped, when it says
};

// KaTeX (with mhchem) in Qt's JavaScript engine, in libapp_katex.so: app_core
// reaches it only through this table (onDemandModule<AppKatexModule>()).
struct AppKatexModule {
    static constexpr const char *kFileName = "libapp_katex.so";
    static constexpr const char *kEntryName = "nolk_app_katex_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // Lays tex out in the inline style on the library's own thread, one
    // expression at a time in the order asked; done runs on that thread.
    // A layout that runs past timeLimitMs is stopped and fails.
    void (*renderToHtml)(const QString &tex, int timeLimitMs, std::function<void(KatexHtml)> done);
};

// Why a formula shows its source without the library.
inline constexpr QStringView kAppKatexUnavailable = u"formulas are unavailable: libapp_katex.so could not be loaded";

} // namespace nolk

extern "C" const nolk::AppKatexModule *nolk_app_katex_module();
