/*
 * Applies the shared figure and glossary checks to one Spanish locale with its own word list, then
 * adds a check of the opening marks that needs no en_US text. All three append to the same
 * diagnostics.
 */
#include "tools/l10n_gen/l10n_conventions.h"

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

const QString kLocale = u"es_MX"_s;

// A Spanish question or exclamation opens with its inverted mark.
void checkOpeningMarks(const Catalogues &catalogues, Diagnostics &diagnostics)
{
    for (const LocaleTable &table : catalogues.locales) {
        if (table.localeName != kLocale)
            continue;
        for (const Message &message : table.messages) {
            // Compares counts, not positions: "¿Sí? ¿No?" has two of each and passes, "Sí?" has
            // one against none and fails.
            const bool question = message.text.count(u'?') != message.text.count(u'¿');
            const bool exclamation = message.text.count(u'!') != message.text.count(u'¡');
            if (question || exclamation) {
                // One error per text; when both marks are off, it names the question.
                diagnostics.errors.append(
                    u"%1:%2: %3 must open its %4 with “%5”"_s.arg(message.file)
                        .arg(message.line)
                        .arg(message.key, question ? u"question"_s : u"exclamation"_s, question ? u"¿"_s : u"¡"_s));
            }
        }
    }
}

} // namespace

void checkEsMxConventions(const Catalogues &catalogues, const PinnedKeys &pinned, Diagnostics &diagnostics)
{
    // The Spanish side uses stems and optional accents, so "reunión" and "reuniones" both satisfy
    // the first entry.
    static const QList<GlossaryTerm> glossary {
        {u"\\bmeetings?\\b"_s, u"reuni[óo]n"_s},
        {u"\\btranscripts?\\b"_s, u"transcrip"_s},
        {u"\\bcredits?\\b"_s, u"cr[ée]dito"_s},
        {u"\\brecordings?\\b"_s, u"grab"_s},
    };
    checkKeepsPivotFigures(catalogues, kLocale, pinned, diagnostics);
    // labels of narrow buttons and rows, whose context names the thing
    static const QSet<QString> shortened {u"calendarOnlineMeetingLink"_s, u"meetingFilterStatusProcessing"_s,
                                          u"meetingRecordsRemoveAction"_s};
    checkGlossary(catalogues, kLocale, glossary, shortened, pinned, diagnostics);
    // Takes no `pinned`, so pinned texts are held to this rule too.
    checkOpeningMarks(catalogues, diagnostics);
}

} // namespace nolk::l10n_gen
