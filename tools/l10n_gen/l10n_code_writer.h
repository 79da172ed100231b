#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk::l10n_gen {

struct Catalogues;

// Writes the C++ of the accessor and of the compiled tables into the build tree.
class CodeWriter final {
public:
    // Paths relative to the output folder, in the order write() produces them.
    static QStringList outputs(const Catalogues &catalogues);

    // Writes every output; a file whose text is unchanged is left alone, so
    // editing one area's texts rebuilds that area only.
    static bool write(const Catalogues &catalogues, const QString &outDir, QString *error);

    static QByteArray membersHeader(const Catalogues &catalogues);
    static QByteArray areaSource(const Catalogues &catalogues, const QString &area);
    static QByteArray keyTableSource(const Catalogues &catalogues);
    static QByteArray catalogueSource(const Catalogues &catalogues, const QString &localeName);

    // A UTF-16 C++ string literal (u"...") with the escapes the compiler needs.
    static QString cppLiteral(QStringView text);
};

} // namespace nolk::l10n_gen
