// l10n_gen: reads the message catalogues (app/l10n, syntax in its README.md),
// checks them and writes the accessor S and the compiled tables.
//
//   l10n_gen --data <app/l10n> --out <build>/app/generated
//            --expect keys=N,plain=N,parameterised=N,getters=N,methods=N,catalogueOnly=N
//
// Errors fail the build; warnings (empty texts) are printed and the build goes on.

#include "tools/l10n_gen/l10n_catalogue_reader.h"
#include "tools/l10n_gen/l10n_code_writer.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Writes to stderr, so warnings and errors share one stream in the order they are printed. The
// text goes out as UTF-8 whatever the system locale is.
void print(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
}

// Compares the counts with "name=value,..."; an unknown name is an error too.
QStringList checkCounts(const nolk::l10n_gen::CatalogueCounts &counts, const QString &expected)
{
    // The names accepted by --expect are exactly these keys, so a new count needs an entry here
    // before a build can name it.
    const QHash<QString, int> actual {
        {u"keys"_s, counts.keys},       {u"plain"_s, counts.plain},     {u"parameterised"_s, counts.parameterised},
        {u"getters"_s, counts.getters}, {u"methods"_s, counts.methods}, {u"catalogueOnly"_s, counts.catalogueOnly}};
    QStringList errors;
    // A count that the list leaves out is not compared, and empty items such as a trailing comma
    // are skipped.
    for (const QString &item : expected.split(u',', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0).trimmed();
        bool isNumber = false;
        // Takes everything after the first "=", so "keys" and "keys=1=2" both fail the conversion
        // and are reported as malformed.
        const int value = item.section(u'=', 1).trimmed().toInt(&isNumber);
        // The name is tested before the values are compared: value() returns 0 for an unknown
        // name, so "foo=0" would otherwise pass. With 6 keys in the data, "keys=5" gives "expected
        // 5 keys, the data has 6".
        if (!actual.contains(name) || !isNumber)
            errors.append(u"malformed expectation \"%1\""_s.arg(item));
        else if (actual.value(name) != value)
            errors.append(u"expected %1 %2, the data has %3"_s.arg(QString::number(value), name,
                                                                   QString::number(actual.value(name))));
    }
    return errors;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"data"_s, u"The catalogue data folder."_s, u"dir"_s});
    parser.addOption({u"out"_s, u"The folder that receives l10n/ and intl/."_s, u"dir"_s});
    parser.addOption({u"expect"_s, u"Expected counts, name=value separated by commas."_s, u"counts"_s});
    parser.process(application);
    // Bad usage returns 2; failures in the data or while writing return 1.
    if (!parser.isSet(u"data"_s) || !parser.isSet(u"out"_s)) {
        print(u"l10n_gen: --data and --out are required"_s);
        return 2;
    }

    nolk::l10n_gen::Diagnostics diagnostics;
    const auto catalogues = nolk::l10n_gen::CatalogueReader::read(parser.value(u"data"_s), diagnostics);
    // Counts are compared only after a clean read, since a mismatch caused by a reading error
    // would just add noise.
    if (diagnostics.ok() && parser.isSet(u"expect"_s)) {
        const auto counts = nolk::l10n_gen::CatalogueReader::countsOf(catalogues);
        diagnostics.errors.append(checkCounts(counts, parser.value(u"expect"_s)));
    }
    for (const QString &warning : diagnostics.warnings)
        print(u"l10n_gen: warning: "_s + warning);
    for (const QString &error : diagnostics.errors)
        print(u"l10n_gen: error: "_s + error);
    // Returns before the writer runs, so failed checks leave the output folder untouched.
    if (!diagnostics.ok())
        return 1;

    QString error;
    if (!nolk::l10n_gen::CodeWriter::write(catalogues, parser.value(u"out"_s), &error)) {
        print(u"l10n_gen: error: "_s + error);
        return 1;
    }
    return 0;
}
