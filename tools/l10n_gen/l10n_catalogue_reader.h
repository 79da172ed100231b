#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk::l10n_gen {

// A stretch of a message: literal text, or the argument at `slot`.
struct MessagePiece {
    int slot = -1;
    QString text;

    friend bool operator==(const MessagePiece &, const MessagePiece &) = default;
};

// One parameter of a zh_CN parameterised key, in slot order.
struct Parameter {
    enum class Type { Unspecified, Int, Text, Value, Constant };
    Type type = Type::Unspecified;
    QString name; // empty for a constant
    QString constant; // the constant's text form
    bool constantIsText = false;
};

struct Message {
    QString key;
    QString text; // as written, slots included
    QList<MessagePiece> pieces; // the text cut at its slots; empty for an empty text
    QString file;
    int line = 0;
};

// A row of the default catalogue: the key set, kinds and accessor of every locale.
struct DefaultMessage : Message {
    QString area;
    bool hasAccessor = true;
    bool parameterised = false;
    QList<Parameter> parameters;
    int formatterNumber = -1; // m0..: rank among the parameterised keys
};

struct LocaleTable {
    QString localeName;
    QMap<QString, Message> messages; // ASCII order of keys
};

struct Catalogues {
    QList<DefaultMessage> defaults; // ASCII order of keys
    QStringList areas; // the zh_CN area files, sorted
    QList<LocaleTable> locales; // the locales that have a folder, in supported order
};

struct CatalogueCounts {
    int keys = 0;
    int plain = 0;
    int parameterised = 0;
    int getters = 0;
    int methods = 0;
    int catalogueOnly = 0;

    friend bool operator==(const CatalogueCounts &, const CatalogueCounts &) = default;
};

struct Diagnostics {
    QStringList errors;
    QStringList warnings;
    bool ok() const { return errors.isEmpty(); }
};

// Reads and checks the catalogue data folder (layout and syntax: app/l10n/README.md).
class CatalogueReader final {
public:
    static const QStringList &supportedLocales();
    static QString defaultLocale();
    // The keys a locale may lack; every other key must be in every locale that has data.
    static QStringList allowedGaps(const QString &localeName);

    // Whether every parameterised text of the locale shows each of its arguments exactly once.
    static bool showsEveryArgumentOnce(const QString &localeName);
    // Whether the locale's texts may use Chinese, Japanese or Korean letters only in identical.keys texts.
    static bool writesNoCjkText(const QString &localeName);
    // The keys whose texts are handed to a date formatter as patterns.
    static const QStringList &datePatternKeys();
    // Empty for a valid date pattern (pattern letters, literal text in single
    // quotes, at least one field); otherwise what is wrong with it.
    static QString datePatternError(QStringView pattern);

    // The pinned texts of a `<locale>.pinned` file, in file order; the
    // kinds and slots of the keys are checked against `defaults`.
    static QList<Message> readPinnedTexts(const QString &path, const QList<DefaultMessage> &defaults,
                                          Diagnostics &diagnostics);

    static Catalogues read(const QString &dataDir, Diagnostics &diagnostics);
    static CatalogueCounts countsOf(const Catalogues &catalogues);
    static QString areaOf(QStringView key);
};

} // namespace nolk::l10n_gen
