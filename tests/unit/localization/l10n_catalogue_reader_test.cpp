// The build-time checks of the catalogue data (tools/l10n_gen).

#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"
#include "tools/l10n_gen/l10n_code_writer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using nolk::l10n_gen::CatalogueReader;
using nolk::l10n_gen::CodeWriter;
using nolk::l10n_gen::Diagnostics;

namespace {

const QString kDefaults = uR"(# comment
demoTitle = "标题"
demoCount(int count) = "共 {0} 项"
demoPair(text first, =6) = "{0} / {1}"
~demoHidden = "隐藏"
~demoHiddenPair(first, second) = "{0}{1}"
)"_s;

// The same five keys for another locale, without parameters, since only zh_CN may declare them.
// Two rows show their arguments in reverse order, which is allowed outside zh_CN. The cases below
// edit this text with replace(), which changes every match, so pieces such as "{0} items", "{1}
// {0}" and ": " must each stay unique here.
const QString kEnglish = uR"(demoTitle = "Title"
demoCount = "{0} items"
demoPair = "{1}: {0}"
demoHidden = "Hidden"
demoHiddenPair = "{1} {0}"
)"_s;

// Pinned en_US texts of the demo keys, a parameterised one among them.
const QString kPinned = uR"(# pinned
demoTitle = "Title"
demoPair = "{1}: {0}"
)"_s;

const QString kPatterns = uR"(chatMessageFullDatePattern = "y年M月d日"
chatMessageMonthDayPattern = "M月d日"
settingsLanguageEnglish = "English"
settingsThemeMaterial3 = "Material 3"
)"_s;

// The first key must read the same in every locale, so "Inglés" in es_MX is an error. The second
// leaves out ar_AE, which is why its own spelling of "Material 3" passes there.
const QString kIdentical = uR"(# same everywhere
settingsLanguageEnglish
settingsThemeMaterial3 except ar_AE
)"_s;

QString chatTexts(const QString &full, const QString &monthDay)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first pattern
    // would be left alone. Quotes and backslashes are not escaped, so a caller has to pass them
    // already escaped.
    return u"chatMessageFullDatePattern = \"%1\"\nchatMessageMonthDayPattern = \"%2\"\n"_s.arg(full, monthDay);
}

// The four keys ar_AE may lack, as zh_CN rows.
const QString kMeetingDefaults = uR"(meetingRecordingChooseAudioFile = "选择音频文件"
meetingRecordingUploadDuplicateMessage = "该文件已在队列中，无需重复上传。"
meetingRecordingUploadFailedTitle = "上传失败，请重试"
meetingRecordingUploadSource = "上传"
meetingTitle = "会议"
)"_s;

// One set of input files and what reading it should report. The error and warning are matched as
// parts of the messages, so a row quotes just enough to identify the rule that should fire.
struct DataCase {
    const char *name;
    // The path decides how the content is read: "en_US/demo.txt" holds the texts of a locale,
    // "en_US.pinned" the wording they must keep, and "identical.keys" the keys that read the same
    // in every locale.
    QList<std::pair<QString, QString>> files; // path under the data folder, content
    QString error; // expected part of an error; empty: none
    QString warning; // expected part of a warning; empty: none
};

// Cases that only look at the diagnostics leave out the second argument; the later tests pass a
// Catalogues to get the parsed data as well.
Diagnostics readData(const QList<std::pair<QString, QString>> &files, nolk::l10n_gen::Catalogues *out = nullptr)
{
    return nolk::test::readCatalogueFixture(files, out);
}

// zh_CN is the reference: it declares the keys and parameters and must use its slots once each and
// in order. It may not have empty texts, while in another locale an empty text only warns, because
// the zh_CN text is shown instead, unless a pinned text demands the wording. en_US may reorder its
// arguments but must show each once; ja_JP may drop them for a fixed text. identical.keys also
// lets en_US keep CJK letters in a listed name, unless the entry excepts en_US.
TEST(CatalogueReader, ChecksTheData)
{
    // Some expected texts can be worked out from the fixtures. The area is the start of the key,
    // so otherTitle belongs in other.txt. An en_US file with demoTitle alone lacks the other four
    // of the five keys, listed alphabetically. Characters are counted from 1: in the decomposed
    // "Tiêu" the T and i are unchanged and the e with its separate marks comes third, hence "from
    // character 3 on".
    const DataCase cases[] = {
        {"valid zh_CN and en_US", {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US/demo.txt"_s, kEnglish}}, {}, {}},
        {"duplicate key",
         {{u"zh_CN/demo.txt"_s, kDefaults + u"demoTitle = \"再来\"\n"_s}},
         u"demo.txt:7: duplicate key demoTitle (first at zh_CN/demo.txt:2)"_s,
         {}},
        {"key in another area's file",
         {{u"zh_CN/demo.txt"_s, u"otherTitle = \"x\"\n"_s}},
         u"belongs in other.txt"_s,
         {}},
        {"key missing from a locale",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US/demo.txt"_s, u"demoTitle = \"Title\"\n"_s}},
         u"en_US: 4 keys missing: demoCount, demoHidden, demoHiddenPair, demoPair"_s,
         {}},
        {"ar_AE lacks the four upload keys",
         {{u"zh_CN/meeting.txt"_s, kMeetingDefaults}, {u"ar_AE/meeting.txt"_s, u"meetingTitle = \"اجتماع\"\n"_s}},
         {},
         {}},
        {"another locale may not lack them",
         {{u"zh_CN/meeting.txt"_s, kMeetingDefaults}, {u"ja_JP/meeting.txt"_s, u"meetingTitle = \"会議\"\n"_s}},
         u"ja_JP: 4 keys missing"_s,
         {}},
        {"slot the key does not have",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"{0} items"_s, u"{1} items"_s)}},
         u"demoCount has no argument {1}"_s,
         {}},
        {"zh_CN pattern out of order",
         {{u"zh_CN/demo.txt"_s, u"demoPair(int a, int b) = \"{1}{0}\"\n"_s}},
         u"must use {0} {1} once each and in order, not {1} {0}"_s,
         {}},
        {"zh_CN pattern missing an argument",
         {{u"zh_CN/demo.txt"_s, u"demoPair(int a, int b) = \"{0}\"\n"_s}},
         u"not {0}"_s,
         {}},
        {"slot in a plain text",
         {{u"zh_CN/demo.txt"_s, u"demoTitle = \"{0}\"\n"_s}},
         u"a plain text has no argument slots"_s,
         {}},
        {"slot in another locale's plain text",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"{0}\""_s)}},
         u"demoTitle is a plain message"_s,
         {}},
        {"an empty zh_CN text fails",
         {{u"zh_CN/demo.txt"_s, u"demoTitle = \"\"\n~demoOther = \"\"\n"_s}},
         u"zh_CN: 2 empty texts (demoOther, demoTitle)"_s,
         {}},
        {"another locale's empty text warns",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"\""_s)}},
         {},
         u"en_US: 1 empty texts, they show the zh_CN text until written (demoTitle)"_s},
        {"parameters outside zh_CN",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"demoCount ="_s, u"demoCount(int n) ="_s)}},
         u"only zh_CN declares parameters"_s,
         {}},
        {"key unknown to zh_CN",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US/demo.txt"_s, kEnglish + u"demoExtra = \"x\"\n"_s}},
         u"the key demoExtra is not in zh_CN"_s,
         {}},
        {"unterminated string",
         {{u"zh_CN/demo.txt"_s, u"demoTitle = \"标题\n"_s}},
         u"demo.txt:1: unterminated string"_s,
         {}},
        {"bad escape", {{u"zh_CN/demo.txt"_s, u"demoTitle = \"\\q\"\n"_s}}, u"malformed string"_s, {}},
        {"text after the string", {{u"zh_CN/demo.txt"_s, u"demoTitle = \"a\" b\n"_s}}, u"unexpected characters"_s, {}},
        {"method parameter without type",
         {{u"zh_CN/demo.txt"_s, u"demoCount(count) = \"{0}\"\n"_s}},
         u"needs a type"_s,
         {}},
        {"unknown parameter type",
         {{u"zh_CN/demo.txt"_s, u"demoCount(float count) = \"{0}\"\n"_s}},
         u"unknown parameter type"_s,
         {}},
        {"four arguments",
         {{u"zh_CN/demo.txt"_s, u"demoMany(int a, int b, int c, int d) = \"{0}{1}{2}{3}\"\n"_s}},
         u"at most 3 arguments"_s,
         {}},
        {"key that is not lower camel case",
         {{u"zh_CN/demo.txt"_s, u"Demo_title = \"x\"\n"_s}},
         u"expected a key"_s,
         {}},
        {"unsupported locale folder",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"fr_FR/demo.txt"_s, kEnglish}},
         u"fr_FR is not a supported locale"_s,
         {}},
        {"no zh_CN", {{u"en_US/demo.txt"_s, kEnglish}}, u"no zh_CN folder"_s, {}},
        {"malformed slot",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"{0} items"_s, u"{0 } items"_s)}},
         u"demoCount has a malformed argument slot at \"{0 } i\""_s,
         {}},
        {"en_US shows an argument twice",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"{1}: {0}"_s, u"{0}: {0}"_s)}},
         u"demoPair must show each of {0} {1} exactly once, not {0} {0}"_s,
         {}},
        {"en_US leaves an argument out",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"{1} {0}"_s, u"{1}"_s)}},
         u"demoHiddenPair must show each of {0} {1} exactly once, not {1}"_s,
         {}},
        {"another locale may show a fixed text",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"ja_JP/demo.txt"_s, QString(kEnglish).replace(u"{1} {0}"_s, u"固定"_s).replace(u": "_s, u"："_s)}},
         {},
         {}},
        {"pinned texts kept",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US/demo.txt"_s, kEnglish}, {u"en_US.pinned"_s, kPinned}},
         {},
         {}},
        {"pinned text changed",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"Title \""_s)},
          {u"en_US.pinned"_s, kPinned}},
         u"en_US/demo.txt:1: demoTitle must read \"Title\" (en_US.pinned:2), not \"Title \""_s,
         {}},
        {"pinned formatter changed",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"{1}: {0}"_s, u"{1} - {0}"_s)},
          {u"en_US.pinned"_s, kPinned}},
         u"demoPair must read \"{1}: {0}\""_s,
         {}},
        {"pinned text left empty",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"\""_s)},
          {u"en_US.pinned"_s, kPinned}},
         u"demoTitle must read \"Title\" (en_US.pinned:2), not \"\""_s,
         {}},
        {"pinned file for a locale without a folder",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US.pinned"_s, kPinned}},
         {},
         {}},
        {"pinned key unknown to zh_CN",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US.pinned"_s, u"demoNope = \"x\"\n"_s}},
         u"en_US.pinned:1: the key demoNope is not in zh_CN"_s,
         {}},
        {"pinned key twice",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US.pinned"_s, kPinned + u"demoTitle = \"Title\"\n"_s}},
         u"en_US.pinned:4: duplicate key demoTitle (first at line 2)"_s,
         {}},
        {"pinned text with a wrong slot",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"en_US.pinned"_s, u"demoCount = \"{1} items\"\n"_s}},
         u"en_US.pinned:1: demoCount has no argument {1}"_s,
         {}},
        {"pinned file of an unsupported locale",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"fr_FR.pinned"_s, kPinned}},
         u"fr_FR.pinned: fr_FR is not a supported locale"_s,
         {}},
        {"identical texts the same",
         {{u"zh_CN/chat.txt"_s, chatTexts(u"y年M月d日"_s, u"M月d日"_s)},
          {u"zh_CN/settings.txt"_s,
           u"settingsLanguageEnglish = \"English\"\nsettingsThemeMaterial3 = \"Material 3\"\n"_s},
          {u"ar_AE/chat.txt"_s, chatTexts(u"d MMM y"_s, u"d MMM"_s)},
          {u"ar_AE/settings.txt"_s,
           u"settingsLanguageEnglish = \"English\"\nsettingsThemeMaterial3 = \"ماتيريال 3\"\n"_s},
          {u"identical.keys"_s, kIdentical}},
         {},
         {}},
        {"identical text differs",
         {{u"zh_CN/chat.txt"_s, chatTexts(u"y年M月d日"_s, u"M月d日"_s)},
          {u"zh_CN/settings.txt"_s,
           u"settingsLanguageEnglish = \"English\"\nsettingsThemeMaterial3 = \"Material 3\"\n"_s},
          {u"es_MX/chat.txt"_s, chatTexts(u"d MMM y"_s, u"d MMM"_s)},
          {u"es_MX/settings.txt"_s,
           u"settingsLanguageEnglish = \"Inglés\"\nsettingsThemeMaterial3 = \"Material 3\"\n"_s},
          {u"identical.keys"_s, kIdentical}},
         u"es_MX/settings.txt:1: settingsLanguageEnglish reads the same in every catalogue: \"English\", not \"Inglés\""_s,
         {}},
        {"identical.keys names an unknown key",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"identical.keys"_s, u"demoNope\n"_s}},
         u"identical.keys:1: the key demoNope is not in zh_CN"_s,
         {}},
        {"identical.keys with a malformed exception",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"identical.keys"_s, u"demoTitle but ar_AE\n"_s}},
         u"identical.keys:1: expected \"key\" or \"key except LOCALE ...\""_s,
         {}},
        {"identical.keys excepts an unsupported locale",
         {{u"zh_CN/demo.txt"_s, kDefaults}, {u"identical.keys"_s, u"demoTitle except fr_FR\n"_s}},
         u"identical.keys:1: fr_FR is not a supported locale"_s,
         {}},
        {"en_US text left in Chinese",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"标题\""_s)}},
         u"en_US/demo.txt:1: demoTitle is written in Chinese, Japanese or Korean letters (\"标题\")"_s,
         {}},
        {"en_US text in Japanese or Korean",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Hidden\""_s, u"\"ひみつ 비밀\""_s)}},
         u"demoHidden is written in Chinese, Japanese or Korean letters"_s,
         {}},
        {"en_US may keep the CJK brackets of a pinned text",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"en_US/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"【Title】\""_s)}},
         {},
         {}},
        {"a language's own name listed in identical.keys",
         {{u"zh_CN/settings.txt"_s, u"settingsLanguageJapanese = \"日本語\"\n"_s},
          {u"en_US/settings.txt"_s, u"settingsLanguageJapanese = \"日本語\"\n"_s},
          {u"identical.keys"_s, u"settingsLanguageJapanese\n"_s}},
         {},
         {}},
        {"a language's own name not listed",
         {{u"zh_CN/settings.txt"_s, u"settingsLanguageJapanese = \"日本語\"\n"_s},
          {u"en_US/settings.txt"_s, u"settingsLanguageJapanese = \"日本語\"\n"_s}},
         u"settingsLanguageJapanese is written in Chinese, Japanese or Korean letters"_s,
         {}},
        {"a listed name that en_US writes its own way",
         {{u"zh_CN/settings.txt"_s, u"settingsLanguageJapanese = \"日本語\"\n"_s},
          {u"en_US/settings.txt"_s, u"settingsLanguageJapanese = \"日本语\"\n"_s},
          {u"identical.keys"_s, u"settingsLanguageJapanese except en_US\n"_s}},
         u"settingsLanguageJapanese is written in Chinese, Japanese or Korean letters"_s,
         {}},
        {"vi_VN text written decomposed",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"vi_VN/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"Tie\u0302\u0301u \u0111e\u0300\""_s)}},
         u"vi_VN/demo.txt:1: demoTitle is not in composed form (NFC) from character 3 on"_s,
         {}},
        {"vi_VN text written composed",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"vi_VN/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"Tiêu đề\""_s)}},
         {},
         {}},
        {"zh_HK text with a Simplified character and curly quotes",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"zh_HK/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"“标題”\""_s)}},
         u"zh_HK/demo.txt:1: demoTitle has Simplified characters or “ ” quotes (“标”)"_s,
         {}},
        {"zh_HK Traditional text and the Simplified language name",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"zh_HK/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"「標題」\""_s)},
          {u"zh_CN/settings.txt"_s, u"settingsLanguageSimplifiedChinese = \"简体中文\"\n"_s},
          {u"zh_HK/settings.txt"_s, u"settingsLanguageSimplifiedChinese = \"简体中文\"\n"_s}},
         {},
         {}},
        {"date pattern with a word not quoted",
         {{u"zh_CN/chat.txt"_s, chatTexts(u"y年M月d日"_s, u"M月d日"_s)},
          {u"en_US/chat.txt"_s, chatTexts(u"MMM d, y"_s, u"MMM d of the year"_s)}},
         u"en_US/chat.txt:2: chatMessageMonthDayPattern is no valid date pattern: 'o' is no pattern letter"_s,
         {}},
        {"id_ID writing rules",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"id_ID/demo.txt"_s, QString(kEnglish).replace(u"\"Title\""_s, u"\"Nama anda\""_s)}},
         u"id_ID/demo.txt:1: demoTitle breaks a rule of its locale: the user is \"Anda\", capitalised"_s,
         {}},
        {"ja_JP writing rules",
         {{u"zh_CN/demo.txt"_s, kDefaults},
          {u"ja_JP/demo.txt"_s,
           QString(kEnglish).replace(u"\"Title\""_s, u"\"ようこそ！\""_s).replace(u": "_s, u"："_s)}},
         u"ja_JP/demo.txt:1: demoTitle breaks a rule of its locale: an exclamation mark"_s,
         {}},
        {"zh_CN date pattern checked too",
         {{u"zh_CN/chat.txt"_s, chatTexts(u"y年M月d日'"_s, u"M月d日"_s)}},
         u"zh_CN/chat.txt:1: chatMessageFullDatePattern is no valid date pattern: unterminated quoted text"_s,
         {}},
    };
    // The rows do not depend on each other, and the checks are EXPECTs, so one run reports every
    // row that fails.
    for (const DataCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets new diagnostics, so an error from one set of files cannot satisfy the next
        // row.
        const Diagnostics diagnostics = readData(row.files);
        // A row without an expected error demands that there are none at all, so a new rule that
        // one of the valid fixtures breaks shows up here too.
        if (row.error.isEmpty()) {
            EXPECT_TRUE(diagnostics.errors.isEmpty()) << diagnostics.errors.join(u'\n').toStdString();
        } else {
            // The errors are joined by line breaks and searched for the expected part. Other
            // errors beside it are accepted, since one bad input can break several rules.
            EXPECT_TRUE(diagnostics.errors.join(u'\n').contains(row.error))
                << "errors: " << diagnostics.errors.join(u'\n').toStdString();
        }
        // Warnings are looked at only when the row names one; a row that leaves it empty passes
        // whatever warnings come up.
        if (!row.warning.isEmpty()) {
            EXPECT_TRUE(diagnostics.warnings.join(u'\n').contains(row.warning))
                << "warnings: " << diagnostics.warnings.join(u'\n').toStdString();
        }
    }
}

// Calls the pattern check directly, without files. An empty result means the pattern is valid, and
// here the whole message is compared, not just a part.
TEST(CatalogueReader, TellsDatePatternsFromOtherTexts)
{
    // Letters outside quotes must be pattern letters, so "Jan d" stops at the J, while the quoted
    // 'de' is plain text. Two quotes in a row stand for one apostrophe, so "''d''" is a day
    // between apostrophes. A pattern also needs at least one field: "'today'" is all quoted and
    // "年月日" has no pattern letter, so both fail. Time fields are enough, as "HH:mm" shows.
    const std::pair<QString, QString> cases[] = {
        {u"MMM d, y"_s, {}},
        {u"MMM d"_s, {}},
        {u"y年M月d日"_s, {}},
        {u"d 'de' MMMM 'de' y"_s, {}},
        {u"EEE, MMM d 'o''clock'"_s, {}},
        {u"''d''"_s, {}},
        {u"HH:mm"_s, {}},
        {u"Jan d"_s, u"'J' is no pattern letter (quote literal words)"_s},
        {u"jj:mm"_s, u"'j' is no pattern letter (quote literal words)"_s},
        {u"MMM d 'at"_s, u"unterminated quoted text"_s},
        {u"'today'"_s, u"no date field"_s},
        {u""_s, u"no date field"_s},
        {u"年月日"_s, u"no date field"_s},
    };
    for (const auto &[pattern, error] : cases) {
        SCOPED_TRACE(pattern.toStdString());
        // The valid rows hold a null QString, which Qt treats as equal to an empty one, so either
        // kind of "no error" passes.
        EXPECT_EQ(CatalogueReader::datePatternError(pattern), error);
    }
}

TEST(CatalogueReader, ReadsPinnedTextsInFileOrder)
{
    nolk::l10n_gen::Catalogues catalogues;
    // The pinned reader needs the zh_CN messages to check keys and slots against, so they are read
    // first. Without them the rest of the test would mean nothing, hence the ASSERT.
    ASSERT_TRUE(readData({{u"zh_CN/demo.txt"_s, kDefaults}}, &catalogues).ok());
    // The folder and the file in it are deleted when this object goes out of scope, so it has to
    // outlive the read below.
    QTemporaryDir dir;
    QFile file(dir.filePath(u"en_US.pinned"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The doubled backslash puts a backslash and an n into the file, not a line break, so the
    // reader has to decode the escape itself.
    file.write(u"demoPair = \"{1}: {0}\"\n\n# a comment\ndemoTitle = \"Line\\nbreak\"\n"_s.toUtf8());
    // Closing writes out the buffered text; the reader opens the file again by its name and could
    // otherwise find it empty.
    file.close();
    Diagnostics diagnostics;
    const auto pinned = CatalogueReader::readPinnedTexts(file.fileName(), catalogues.defaults, diagnostics);
    ASSERT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    // The entries are indexed below, so the test stops here if there are not exactly two.
    ASSERT_EQ(pinned.size(), 2);
    EXPECT_EQ(pinned[0].key, u"demoPair"_s);
    EXPECT_EQ(pinned[0].text, u"{1}: {0}"_s);
    EXPECT_EQ(pinned[1].key, u"demoTitle"_s);
    EXPECT_EQ(pinned[1].text, u"Line\nbreak"_s);
    EXPECT_EQ(pinned[1].line, 4);
}

TEST(CatalogueReader, SortsKeysNumbersFormattersAndCounts)
{
    nolk::l10n_gen::Catalogues catalogues;
    // The alpha file comes after the demo file and lists alphaB before alphaA, so the expected
    // order can only come from sorting.
    const Diagnostics diagnostics = readData(
        {{u"zh_CN/demo.txt"_s, kDefaults}, {u"zh_CN/alpha.txt"_s, u"alphaB(int n) = \"{0}\"\nalphaA = \"A\"\n"_s}},
        &catalogues);
    ASSERT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    QStringList keys;
    QList<int> formatters;
    // Collects keys and numbers in the order of the catalogue, so position i in both lists belongs
    // to the same message.
    for (const auto &message : catalogues.defaults) {
        keys.append(message.key);
        formatters.append(message.formatterNumber);
    }
    EXPECT_EQ(keys,
              (QStringList {u"alphaA"_s, u"alphaB"_s, u"demoCount"_s, u"demoHidden"_s, u"demoHiddenPair"_s,
                            u"demoPair"_s, u"demoTitle"_s}));
    // Plain messages get -1, and those with arguments are numbered from 0 in key order: alphaB 0,
    // demoCount 1, demoHiddenPair 2, demoPair 3. Hidden keys are numbered too. A new key with
    // arguments therefore shifts the numbers of the formatters sorted after it.
    EXPECT_EQ(formatters, (QList<int> {-1, 0, 1, -1, 2, 3, -1}));
    EXPECT_EQ(catalogues.areas, (QStringList {u"alpha"_s, u"demo"_s}));
    const auto counts = CatalogueReader::countsOf(catalogues);
    // The counts are compared as one value, in the field order of CatalogueCounts. Adding or
    // removing a fixture message means updating this line along with the lists above.
    EXPECT_EQ(counts, (nolk::l10n_gen::CatalogueCounts {7, 3, 4, 2, 3, 2}));
}

// The expected strings are escaped twice: once for this file and once for the literal being
// written. Printable text such as 今天 stays as it is, while quotes, backslashes and line breaks are
// escaped so that they neither end nor split the literal.
TEST(CodeWriter, WritesLiteralsTheCompilerReadsBack)
{
    EXPECT_EQ(CodeWriter::cppLiteral(u"今天"), u"u\"今天\""_s);
    EXPECT_EQ(CodeWriter::cppLiteral(u"a\"b\\c"), u"u\"a\\\"b\\\\c\""_s);
    EXPECT_EQ(CodeWriter::cppLiteral(u"。\n点击"), u"u\"。\\n点击\""_s);
    // The input is the control character U+0001 followed by the digit 1. It is written as \001 and
    // then 1: an octal escape takes at most three digits, so with all three written the next digit
    // stays separate. A hexadecimal escape would swallow it.
    EXPECT_EQ(CodeWriter::cppLiteral(u"\u00011"), u"u\"\\0011\""_s);
    // A tab has the value 9, which is 011 in octal, so it takes the same three-digit form as other
    // control characters.
    EXPECT_EQ(CodeWriter::cppLiteral(u"\t"), u"u\"\\011\""_s);
    // These two direction marks are invisible and affect how the text around them is ordered on
    // screen, so they are written as escapes that can be seen in the generated source.
    EXPECT_EQ(CodeWriter::cppLiteral(u"\u2066Nolk\u2069"), u"u\"\\u2066Nolk\\u2069\""_s);
}

// Covers both generated outputs: the table source for a locale that has no folder, and the header
// with the accessor members.
TEST(CodeWriter, ALocaleWithoutDataCompilesToNoTable)
{
    nolk::l10n_gen::Catalogues catalogues;
    ASSERT_TRUE(readData({{u"zh_CN/demo.txt"_s, kDefaults}}, &catalogues).ok());
    const QString source = QString::fromUtf8(CodeWriter::catalogueSource(catalogues, u"en_US"_s));
    // The function is still written for en_US and returns null, so code that refers to it builds
    // even without the data, and a caller must expect the null.
    EXPECT_TRUE(source.contains(u"compiledMessages_en_US()\n{\n    return nullptr;"_s));
    const QString members = QString::fromUtf8(CodeWriter::membersHeader(catalogues));
    // The "text" parameter becomes a const QString reference. The fixed second argument is missing
    // from the signature, so callers cannot pass another value for it.
    EXPECT_TRUE(members.contains(u"QString demoPair(const QString &first) const;"_s));
    // One search covers both ~ keys, because demoHiddenPair begins with demoHidden.
    EXPECT_FALSE(members.contains(u"demoHidden"_s));
    // With no texts in the header, rewording a message leaves it unchanged, so the files that
    // include it need not be compiled again.
    EXPECT_FALSE(members.contains(u"标题"_s)) << "texts stay out of the header";
}

} // namespace
