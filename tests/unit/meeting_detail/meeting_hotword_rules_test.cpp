/*
 * Checks how a typed hotword is cleaned and which single issue, if there is one, it is reported
 * with. Each case feeds one spelling to checkMeetingHotword and also to normalizeMeetingHotword,
 * so the two must agree on the cleaned text. That text is expected even when the word is refused.
 */
#include "app/services/meeting/detail/meeting_hotword_rules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(MeetingHotwordRulesTest, EachSpellingMeetsTheFirstRuleItFails)
{
    using Issue = MeetingHotwordIssue;
    struct Case {
        const char *name;
        QString input;
        QString text;
        std::optional<Issue> issue;
    };
    const QString fifteen = u"语音识别热词测试用例十五个汉字"_s;
    // Control characters are judged on the raw input: "a\tb" cleans to "a b", which would
    // otherwise pass. The limits sit at their edges: 64 characters pass and 65 do not, seven ASCII
    // words pass and eight do not, fifteen characters pass with non-ASCII text and sixteen do not.
    // Words are counted after spaces collapse.
    const QList<Case> cases {
        {"spaces collapse", u"  Nolk   Desktop "_s, u"Nolk Desktop"_s, std::nullopt},
        {"ideographic and no-break spaces collapse", u"会议\u3000\u3000纪要\u00A0x"_s, u"会议 纪要 x"_s, std::nullopt},
        {"a byte-order mark is trimmed", u"\uFEFFTerm\uFEFF"_s, u"Term"_s, std::nullopt},
        {"tab", u"a\tb"_s, u"a b"_s, Issue::control},
        {"line feed at the end", u"word\n"_s, u"word"_s, Issue::control},
        {"carriage return", u"a\rb"_s, u"a b"_s, Issue::control},
        {"spaces only", u"   "_s, QString(), Issue::empty},
        {"nothing", QString(), QString(), Issue::empty},
        {"comma", u"alpha,beta"_s, u"alpha,beta"_s, Issue::comma},
        {"full-width comma", u"甲，乙"_s, u"甲，乙"_s, Issue::comma},
        {"hyphens", u"---"_s, u"---"_s, Issue::invalid},
        {"exclamation marks", u"!!!"_s, u"!!!"_s, Issue::invalid},
        {"a lone emoji", u"\U0001F600"_s, u"\U0001F600"_s, Issue::invalid},
        {"a letter and two plus signs", u"C++"_s, u"C++"_s, std::nullopt},
        {"digits count", u"5G"_s, u"5G"_s, std::nullopt},
        {"65 letters, one word", QString(65, u'a'), QString(65, u'a'), Issue::tooLong},
        {"64 letters", QString(64, u'a'), QString(64, u'a'), std::nullopt},
        {"15 Chinese characters", fifteen, fifteen, std::nullopt},
        {"16 Chinese characters", fifteen + u"字"_s, fifteen + u"字"_s, Issue::nonAscii},
        {"an emoji counts once", fifteen.left(14) + u"\U0001F600"_s, fifteen.left(14) + u"\U0001F600"_s, std::nullopt},
        {"accented words have no word limit", u"crème de la"_s, u"crème de la"_s, std::nullopt},
        {"seven ASCII words", u"a b c d e f g"_s, u"a b c d e f g"_s, std::nullopt},
        {"doubled spaces are not words", u"a  b  c  d  e  f  g"_s, u"a b c d e f g"_s, std::nullopt},
        {"eight ASCII words", u"a b c d e f g h"_s, u"a b c d e f g h"_s, Issue::ascii},
    };
    for (const Case &c : cases) {
        const MeetingHotwordCheck check = checkMeetingHotword(c.input);
        EXPECT_EQ(check.text, c.text) << c.name;
        EXPECT_EQ(check.issue, c.issue) << c.name;
        EXPECT_EQ(check.ok(), !c.issue) << c.name;
        EXPECT_EQ(normalizeMeetingHotword(c.input), c.text) << c.name;
    }
}

TEST(MeetingHotwordRulesTest, IssuesNameTheirMessageCodes)
{
    // The codes repeat the enumerators' spelling, inner capital included.
    EXPECT_EQ(meetingHotwordIssueName(MeetingHotwordIssue::tooLong), u"tooLong"_s);
    EXPECT_EQ(meetingHotwordIssueName(MeetingHotwordIssue::nonAscii), u"nonAscii"_s);
}

} // namespace
} // namespace nolk::test
