// The folder both processes find on their own: the app-group container of
// the developer team's group identifier, else a folder in Application Support.

#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Only these become a folder name: no separator, no "." or "..".
bool isSafeGroupFolderName(const QString &identifier)
{
    // The three names are refused by hand because the character test below would let them through:
    // all_of over an empty string is true, and the dot is an allowed character.
    if (identifier.isEmpty() || identifier == u"."_s || identifier == u".."_s)
        return false;
    return std::all_of(identifier.begin(), identifier.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'-';
    });
}

// Folds a value that is set but empty into nullopt, so that teamIdentifierPrefix moves on to its
// next source.
std::optional<QString> nonEmptyTeamSource(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? value : std::nullopt;
}

// Creates the folder and proves it writable with the probe file; the error text on failure.
std::optional<QString> probeAppGroupContainer(const QString &path)
{
    if (!StandardPaths::ensurePrivateDirectory(path))
        return u"cannot create "_s + path;
    const QString probe = path + u'/' + MeetingMultiProcessController::kProbeFileName;
    // QSaveFile writes a temporary file and renames it on commit, so success shows that the folder
    // takes both new files and renames. Nothing is written into the probe; its removal below is
    // best effort and does not change the outcome.
    QSaveFile file(probe);
    if (!file.open(QIODevice::WriteOnly) || !file.commit())
        return file.errorString();
    QFile::remove(probe);
    return std::nullopt;
}

} // namespace

// Takes the first candidate whose container can be created and written, and remembers it in
// nativeLogDirectoryPath. Without an override a remembered folder is returned at once, with no new
// probe. A non-empty override goes through the probing again and can move the remembered folder.
std::optional<QString>
MeetingMultiProcessController::resolveAppGroupPath(const std::optional<QString> &identifierOverride)
{
    const bool overridden = identifierOverride && !identifierOverride->isEmpty();
    if (!overridden && !nativeLogDirectoryPath.isEmpty())
        return nativeLogDirectoryPath;
    QStringList candidates;
    // The override goes first and the team's own identifier second, so a rejected override can
    // still end in a group container before the fallback is used.
    if (overridden) {
        if (const std::optional<QString> identifier = resolvedAppGroupIdentifier(identifierOverride))
            candidates << *identifier;
    }
    if (const std::optional<QString> identifier = resolvedAppGroupIdentifier(std::nullopt))
        candidates << *identifier;
    for (const QString &identifier : std::as_const(candidates)) {
        // A bare "group." name is stopped here because isInvalidAppGroupIdentifier accepts it:
        // resolvedAppGroupIdentifier hands back an override such as group.demo unchanged when no
        // team prefix is found.
        if (isInvalidAppGroupIdentifier(identifier) || identifier.startsWith(u"group."_s)) {
            appendNativeLog(u"skipInvalidOrIncompleteAppGroupId,id:"_s + identifier);
            continue;
        }
        const QString path = platform().groupContainerPath(identifier);
        if (path.isEmpty()) {
            appendNativeLog(u"containerURLNil,id:"_s + identifier);
            continue;
        }
        if (isInvalidAppGroupContainerPath(path)) {
            appendNativeLog(u"rejectBadContainerPath,id:"_s + identifier + u",path:"_s + path);
            continue;
        }
        if (const std::optional<QString> failure = probeAppGroupContainer(path)) {
            appendNativeLog(u"appGroupNotWritable,id:"_s + identifier + u",error:"_s + *failure);
            continue;
        }
        // Compared before the assignment, since afterwards the two would be equal; settling on the
        // same folder again logs no second line.
        const bool changed = nativeLogDirectoryPath != path;
        nativeLogDirectoryPath = path;
        if (changed)
            appendNativeLog(u"usingAppGroup,id:"_s + identifier + u",path:"_s + path);
        return path;
    }
    const QString support = platform().applicationSupportPath();
    // An empty support path has to stay empty: joined with the separator it would name a folder
    // directly under the root.
    const QString fallback = support.isEmpty() ? QString() : QString(support + u'/' + kFallbackFolderName);
    if (fallback.isEmpty() || !StandardPaths::ensurePrivateDirectory(fallback)) {
        appendNativeLog(u"applicationSupportMkdirFailed,error:"_s
                        + (fallback.isEmpty() ? u"no application support folder"_s : u"cannot create "_s + fallback));
        return std::nullopt;
    }
    const bool changed = nativeLogDirectoryPath != fallback;
    // The fallback is remembered just like a container, so later calls without an override return
    // it and do not try the group identifiers again.
    nativeLogDirectoryPath = fallback;
    if (changed)
        appendNativeLog(u"appGroupUnavailable,fallback:ApplicationSupport,todo:enable TEAMID."_s
                        + kGroupIdentifierSuffix);
    return fallback;
}

// An override starting with "group." gets the team prefix: with the prefix ABCDEFGH. the override
// group.demo becomes ABCDEFGH.group.demo. Other valid overrides are used as given. An invalid one
// gives nullopt, not the team's identifier, which resolveAppGroupPath asks for separately with an
// empty override.
std::optional<QString> MeetingMultiProcessController::resolvedAppGroupIdentifier(const std::optional<QString> &override)
{
    if (override && !override->isEmpty()) {
        const QString &identifier = *override;
        if (isInvalidAppGroupIdentifier(identifier)) {
            appendNativeLog(u"rejectInvalidAppGroupOverride,id:"_s + identifier);
            return std::nullopt;
        }
        if (identifier.startsWith(u"group."_s)) {
            if (const std::optional<QString> prefix = teamIdentifierPrefix())
                return *prefix + identifier;
        }
        return identifier;
    }
    const std::optional<QString> prefix = teamIdentifierPrefix();
    if (prefix && !prefix->isEmpty()) {
        // The prefix already ends in a dot, so none is added here. The check then refuses a prefix
        // that is too short, such as "ABC.".
        const QString identifier = *prefix + kGroupIdentifierSuffix;
        if (isInvalidAppGroupIdentifier(identifier))
            return std::nullopt;
        return identifier;
    }
    appendNativeLog(u"teamIdMissing,skipAppGroup,expected:TEAMID."_s + kGroupIdentifierSuffix);
    return std::nullopt;
}

// Asks three sources in order and takes the first usable one. Each result ends in a dot, which the
// callers rely on when they append to it; only the bundle's value may already carry its own.
std::optional<QString> MeetingMultiProcessController::teamIdentifierPrefix()
{
    if (const std::optional<QString> info = nonEmptyTeamSource(platform().bundleAppIdentifierPrefix()))
        return info->endsWith(u'.') ? *info : QString(*info + u'.');
    if (const std::optional<QString> team = nonEmptyTeamSource(platform().codeSignatureTeamIdentifier()))
        return *team + u'.';
    if (const std::optional<QString> group = nonEmptyTeamSource(platform().keychainAccessGroup())) {
        // ABCDEFGH.com.demo yields "ABCDEFGH.", while group.demo and com.demo yield nothing, since
        // "com" is not longer than seven characters. value(0) gives an empty string for an empty
        // list, where indexing would be out of range.
        const QStringList pieces = group->split(u'.', Qt::SkipEmptyParts);
        const QString first = pieces.value(0);
        if (!first.isEmpty() && first != u"group"_s && first.size() > 7)
            return first + u'.';
    }
    return std::nullopt;
}

bool MeetingMultiProcessController::isInvalidAppGroupIdentifier(const QString &identifier)
{
    // TeamIdentifierPrefix.group.demo is made of allowed characters and has a first part longer
    // than seven, so it would pass the tests below; the same goes for --ABCDEF.group.demo. Both
    // have to be caught by their text.
    if (identifier.contains(u"$("_s) || identifier.contains(u"TeamIdentifierPrefix"_s)
        || identifier.startsWith(u"--"_s))
        return true;
    // The identifier names a folder of the container: nothing else gets through.
    if (!isSafeGroupFolderName(identifier))
        return true;
    // A name without a team is accepted here so that resolvedAppGroupIdentifier can still put the
    // prefix in front of it.
    if (identifier.startsWith(u"group."_s))
        return false;
    // Refuses a name with no dot (-1), a leading dot (0) or nothing after the first dot.
    const qsizetype point = identifier.indexOf(u'.');
    if (point <= 0 || point == identifier.size() - 1)
        return true;
    // ABCDEFGH.group.demo splits into ABCDEFGH and group.demo and is valid; ABCDEFG.group.demo
    // fails, as its first part has only seven characters.
    const QString team = identifier.left(point);
    const QString rest = identifier.mid(point + 1);
    return !(team.size() > 7 && rest.startsWith(u"group."_s));
}

bool MeetingMultiProcessController::isInvalidAppGroupContainerPath(const QString &path)
{
    return path.contains(u"/Group Containers/group.com."_s) || path.contains(u"TeamIdentifierPrefix"_s)
        || path.contains(u"/Group Containers/--"_s);
}

Result<QString, MeetingFileError> MeetingMultiProcessController::launchFileURL()
{
    return fileURL(1, kLaunchFileName);
}

Result<QString, MeetingFileError> MeetingMultiProcessController::exitFileURL()
{
    return fileURL(2, kExitFileName);
}

// Gives the path only; whether the file exists is left to the caller. The code goes unchanged into
// the error, 1 for the launch file and 2 for the exit file.
Result<QString, MeetingFileError> MeetingMultiProcessController::fileURL(int code, QStringView name)
{
    const std::optional<QString> directory = resolveAppGroupPath();
    if (!directory)
        return MeetingFileError {.code = code, .description = kAppGroupUnavailable.toString()};
    // Needed although the folder was just resolved: a remembered path comes back without a look at
    // the disk, and the folder may have been deleted since.
    if (!StandardPaths::ensurePrivateDirectory(*directory))
        return MeetingFileError {.code = code, .description = u"cannot create "_s + *directory};
    return QString(*directory + u'/' + name);
}

} // namespace nolk
