#include "tools/l10n_gen/l10n_conventions.h"

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {

// Filipino keeps the interface's English terms for these things, so a text
// that names one in en_US names it with the same word.
void checkFilPhConventions(const Catalogues &catalogues, const PinnedKeys &pinned, Diagnostics &diagnostics)
{
    static const QList<GlossaryTerm> glossary {
        {u"\\bmeetings?\\b"_s, u"meeting"_s},
        {u"\\btranscripts?\\b"_s, u"transcri"_s},
        {u"\\bcredits?\\b"_s, u"credit|kredito"_s},
        {u"\\brecordings?\\b"_s, u"record"_s},
    };
    const QString locale = u"fil_PH"_s;
    checkKeepsPivotFigures(catalogues, locale, pinned, diagnostics);
    // labels of a narrow filter menu and of a button on a recording's card
    static const QSet<QString> shortened {u"meetingFilterStatusProcessing"_s, u"meetingRecordsRemoveAction"_s};
    checkGlossary(catalogues, locale, glossary, shortened, pinned, diagnostics);
}

} // namespace nolk::l10n_gen
