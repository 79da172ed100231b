/*
 * Defines the translation target languages, turns stored or received codes into them, and builds
 * the texts that name them. One table holds the codes for each target, and the lookup map and the
 * list of targets are both derived from it. Loading a preference reads the stored text, parses it
 * and falls back to a default based on the user's language, while saving writes the code that
 * parsing accepts. The label functions take the texts object from the caller and keep no state.
 */
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"

#include "app/generated/l10n/l10n.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace nolk {
namespace meeting_translation_target {
namespace {

struct TranslationTargetRow {
    MeetingTranslationTarget target;
    QStringView code;
    QStringView name;
    QStringView legacy;
};

// The rows must stay in the order of the enum's values, because rowOf() uses the value as the
// index. The same order is what all() returns, and so decides which replacement
// meetingTranslationResolvedTarget() finds first.
constexpr TranslationTargetRow kTranslationTargetRows[] = {
    {MeetingTranslationTarget::zhCN, u"zh-CN", u"zhCN", u"zh"},
    {MeetingTranslationTarget::enUS, u"en-US", u"enUS", u"en"},
    {MeetingTranslationTarget::jaJP, u"ja-JP", u"jaJP", u"ja"},
    {MeetingTranslationTarget::koKR, u"ko-KR", u"koKR", u"ko"},
    {MeetingTranslationTarget::thTH, u"th-TH", u"thTH", u"th"},
    {MeetingTranslationTarget::viVN, u"vi-VN", u"viVN", u"vi"},
    {MeetingTranslationTarget::filPH, u"fil-PH", u"filPH", u"fil"},
    {MeetingTranslationTarget::idID, u"id-ID", u"idID", u"id"},
    {MeetingTranslationTarget::esMX, u"es-MX", u"esMX", u"es"},
    {MeetingTranslationTarget::arAE, u"ar-AE", u"arAE", u"ar"},
};

const TranslationTargetRow &rowOf(MeetingTranslationTarget target)
{
    // No bounds check: a value without a row would read past the table, so a new target needs its
    // row here.
    return kTranslationTargetRows[int(target)];
}

const QHash<QString, MeetingTranslationTarget> &byApiCode()
{
    // Built once on first use and never deleted, so it has no destruction order to respect at
    // exit.
    static const QHash<QString, MeetingTranslationTarget> *const map = [] {
        auto *m = new QHash<QString, MeetingTranslationTarget>;
        // Keys are lowercased because tryParse() lowercases its input: "zh-CN" is stored as
        // "zh-cn".
        for (const TranslationTargetRow &row : kTranslationTargetRows)
            m->insert(row.code.toString().toLower(), row.target);
        return m;
    }();
    return *map;
}

} // namespace

const QList<MeetingTranslationTarget> &all()
{
    static const QList<MeetingTranslationTarget> *const list = [] {
        auto *l = new QList<MeetingTranslationTarget>;
        for (const TranslationTargetRow &row : kTranslationTargetRows)
            l->append(row.target);
        return l;
    }();
    return *list;
}

QString apiCode(MeetingTranslationTarget target)
{
    return rowOf(target).code.toString();
}

QString textForm(MeetingTranslationTarget target)
{
    return u"MeetingTranslationTarget."_s + rowOf(target).name;
}

std::optional<MeetingTranslationTarget> fromLegacyName(const QString &text)
{
    // Compares the whole text with its case: "en" matches, while "EN" or "en " gives none. Callers
    // wanting tolerance go through tryParse().
    for (const TranslationTargetRow &row : kTranslationTargetRows) {
        if (text == row.legacy)
            return row.target;
    }
    return std::nullopt;
}

std::optional<MeetingTranslationTarget> tryParse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // " zh_CN " becomes "zh-cn", so spaces, case and underscores make no difference to the lookups
    // that follow.
    const QString normalised = text->trimmed().toLower().replace(u'_', u'-');
    if (normalised.isEmpty())
        return std::nullopt;
    // These codes yield no target rather than simplified Chinese. Matching is by whole text
    // throughout, so "zh-hk" is not shortened to "zh" either.
    static constexpr QStringView kBlocked[] = {u"zh-hk", u"zh-hant", u"zh-tw", u"zh-hant-hk"};
    for (QStringView blocked : kBlocked) {
        if (normalised == blocked)
            return std::nullopt;
    }
    // Full codes are found here; short and alternative spellings go on to the aliases.
    if (const auto hit = byApiCode().constFind(normalised); hit != byApiCode().constEnd())
        return *hit;
    // Aliases must be written in normalised form, lowercase with hyphens, or they can't match.
    // "en_GB" arrives as "en-gb" and gives enUS, while a regional code that isn't listed, such as
    // "en-au", ends up with none.
    static constexpr std::pair<QStringView, MeetingTranslationTarget> kAliases[] = {
        {u"zh-hans", MeetingTranslationTarget::zhCN}, {u"cn", MeetingTranslationTarget::zhCN},
        {u"zh", MeetingTranslationTarget::zhCN},      {u"en", MeetingTranslationTarget::enUS},
        {u"en-gb", MeetingTranslationTarget::enUS},   {u"ja", MeetingTranslationTarget::jaJP},
        {u"jp", MeetingTranslationTarget::jaJP},      {u"ko", MeetingTranslationTarget::koKR},
        {u"kr", MeetingTranslationTarget::koKR},      {u"th", MeetingTranslationTarget::thTH},
        {u"vi", MeetingTranslationTarget::viVN},      {u"fil", MeetingTranslationTarget::filPH},
        {u"id", MeetingTranslationTarget::idID},      {u"es", MeetingTranslationTarget::esMX},
        {u"ar", MeetingTranslationTarget::arAE},
    };
    for (const auto &[alias, target] : kAliases) {
        if (normalised == alias)
            return target;
    }
    return fromLegacyName(normalised);
}

} // namespace meeting_translation_target

MeetingTranslationTarget MeetingTranslationLanguagePrefs::defaultsForLocale(const QString &languageCode)
{
    // Picks a target unlike a Chinese user's own language: "zh_CN" gives enUS, and every other
    // language, an empty code included, gives zhCN.
    return languageCode.toLower().startsWith(u"zh"_s) ? MeetingTranslationTarget::enUS : MeetingTranslationTarget::zhCN;
}

std::optional<MeetingTranslationTarget> MeetingTranslationLanguagePrefs::parseTarget(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    if (const auto parsed = meeting_translation_target::tryParse(text))
        return parsed;
    return meeting_translation_target::fromLegacyName(*text);
}

MeetingTranslationTarget MeetingTranslationLanguagePrefs::load(const QString &languageCode)
{
    const PreferencesStore &prefs = PreferencesStore::instance();
    std::optional<QString> stored = prefs.getString(kKey.toString());
    // The older key is read only when the current one is absent. A current value that can't be
    // parsed leads to the default, not to the older key.
    if (!stored)
        stored = prefs.getString(kLegacyKey.toString());
    return parseTarget(stored).value_or(defaultsForLocale(languageCode));
}

QCoro::Task<bool> MeetingTranslationLanguagePrefs::save(MeetingTranslationTarget target)
{
    // Only the current key is written; once it is stored, load() no longer reads the older one.
    // The value is the full code, such as "ja-JP", which tryParse() reads back. The store's task
    // is returned directly, so its result reaches the caller.
    return PreferencesStore::instance().setString(kKey.toString(), meeting_translation_target::apiCode(target));
}

QString meetingTranslationTargetLabel(const S &texts, MeetingTranslationTarget target)
{
    // Without a default case, compilers that check enum switches can warn when a new target has no
    // label. The return after the switch serves values outside the listed cases.
    switch (target) {
    case MeetingTranslationTarget::zhCN: return texts.meetingTranslationLangZh();
    case MeetingTranslationTarget::enUS: return texts.meetingTranslationLangEn();
    case MeetingTranslationTarget::jaJP: return texts.meetingTranslationLangJa();
    case MeetingTranslationTarget::koKR: return texts.meetingTranslationLangKo();
    case MeetingTranslationTarget::thTH: return texts.meetingTranslationLangTh();
    case MeetingTranslationTarget::viVN: return texts.meetingTranslationLangVi();
    case MeetingTranslationTarget::filPH: return texts.meetingTranslationLangFil();
    case MeetingTranslationTarget::idID: return texts.meetingTranslationLangId();
    case MeetingTranslationTarget::esMX: return texts.meetingTranslationLangEs();
    case MeetingTranslationTarget::arAE: return texts.meetingTranslationLangAr();
    }
    return texts.meetingTranslationLangEn();
}

QString meetingTranslationLabeled(const S &texts, MeetingTranslationTarget target)
{
    // Follows the same pattern as meetingTranslationTargetLabel() with another set of texts, so a
    // new target needs a case in both.
    switch (target) {
    case MeetingTranslationTarget::zhCN: return texts.meetingTranslationLabeledZh();
    case MeetingTranslationTarget::enUS: return texts.meetingTranslationLabeledEn();
    case MeetingTranslationTarget::jaJP: return texts.meetingTranslationLabeledJa();
    case MeetingTranslationTarget::koKR: return texts.meetingTranslationLabeledKo();
    case MeetingTranslationTarget::thTH: return texts.meetingTranslationLabeledTh();
    case MeetingTranslationTarget::viVN: return texts.meetingTranslationLabeledVi();
    case MeetingTranslationTarget::filPH: return texts.meetingTranslationLabeledFil();
    case MeetingTranslationTarget::idID: return texts.meetingTranslationLabeledId();
    case MeetingTranslationTarget::esMX: return texts.meetingTranslationLabeledEs();
    case MeetingTranslationTarget::arAE: return texts.meetingTranslationLabeledAr();
    }
    return texts.meetingTranslationLabeledEn();
}

QString meetingTranslationLabeledFromApiCode(const S &texts, const std::optional<QString> &code,
                                             MeetingTranslationTarget fallback)
{
    // An absent, blocked or unknown code uses the fallback: "en_GB" is labelled as enUS, "fr" as
    // whatever the caller passed.
    return meetingTranslationLabeled(texts, meeting_translation_target::tryParse(code).value_or(fallback));
}

QString meetingTranslationDetectedSourceLabel(const S &texts, std::optional<MeetingTranslationTarget> detected)
{
    if (!detected)
        return texts.meetingTranslationSourceAuto();
    // No separator is added between the two, so any spacing has to come from the prefix text.
    return texts.meetingTranslationDetectedPrefix() + meetingTranslationTargetLabel(texts, *detected);
}

QString meetingTranslationDirectionLabel(const S &texts, MeetingTranslationTarget target,
                                         std::optional<MeetingTranslationTarget> detectedSource)
{
    // The source stands left of the arrow, and reads as automatic while no language has been
    // detected.
    return meetingTranslationDetectedSourceLabel(texts, detectedSource) + u" \u2192 "_s
        + meetingTranslationTargetLabel(texts, target);
}

QString meetingTranslationErrorBannerTitle(const S &texts, const QString &errorText)
{
    const QString detail = errorText.trimmed();
    const QString failed = texts.meetingTranslationFailed();
    // The controller stores the general failure text itself when the server sends a blank message.
    // Comparing against it keeps the banner from giving that sentence as its own detail.
    if (!detail.isEmpty() && detail != failed)
        return texts.meetingTranslationFailedWithDetail(detail);
    return failed;
}

MeetingTranslationTarget meetingTranslationResolvedTarget(std::optional<MeetingTranslationTarget> disabled,
                                                          MeetingTranslationTarget target)
{
    // A target changes only when it equals the disabled one. With enUS disabled and chosen, the
    // first other entry is zhCN; with zhCN disabled and chosen, it is enUS.
    if (!disabled || target != *disabled)
        return target;
    for (MeetingTranslationTarget candidate : meeting_translation_target::all()) {
        if (candidate != *disabled)
            return candidate;
    }
    // Needed only to complete the function: the table has more than one target, so the loop finds
    // another.
    return target;
}

} // namespace nolk
