#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk {

// What a highlighted run of code is, by the colour classes code is shown in.
enum class CodeHighlightKind : quint8 { comment, keyword, string, function, constant, tag };

// A run of code of one kind, in QChar offsets of the code's text.
struct CodeHighlightSpan {
    int start = 0;
    int length = 0;
    CodeHighlightKind kind = CodeHighlightKind::keyword;

    friend bool operator==(const CodeHighlightSpan &, const CodeHighlightSpan &) = default;
};

// tree-sitter with the grammars the build fetched, in libapp_code_highlight.so:
// app_core reaches it only through this table (onDemandModule<AppCodeHighlightModule>()).
struct AppCodeHighlightModule {
    static constexpr const char *kFileName = "libapp_code_highlight.so";
    static constexpr const char *kEntryName = "nolk_app_code_highlight_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // The grammars built in ("c", "cpp", "python", …).
    QList<QString> (*languages)();
    // Highlights code of a built-in language on the calling thread, or fails
    // (no such language, or the parse ran past timeLimitMs). Any thread.
    bool (*highlight)(const QString &language, const QString &code, int timeLimitMs, QList<CodeHighlightSpan> *spans);
};

} // namespace nolk

extern "C" const nolk::AppCodeHighlightModule *nolk_app_code_highlight_module();
