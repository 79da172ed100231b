// What the demo meetings hold: four kinds of meeting (a Chinese product
// review, an English engineering sync, a Chinese customer interview, an
// English planning session), each with its transcript and translation,
// minutes in the topics dialect (tables, lists, formulas, code), insight,
// knowledge and hotword proposals.

#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_detail.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One spoken line of a template transcript, without a time or an id: fakeDemoMeetingDetail() works
// those out from the line's position.
struct DemoLine {
    // Index into the row's speakers, wrapped by their number: with two speakers on the row,
    // speaker 2 becomes speaker 0.
    int speaker;
    QString source;
    QString translation; // into the other of Chinese and English
};

// The template behind several demo meetings. A row supplies the id, status, speakers and duration,
// and the kind supplies the content, so meetings of the same kind share their text.
struct DemoKind {
    // Translation requests are matched on the first two letters, so "en-GB" counts as "en-US".
    QString sourceLanguage; // "zh-CN" or "en-US"
    QString targetLanguage;
    QList<DemoLine> lines;
    // The transcript has lines.size() * repeat segments. The detail, the id list and the
    // translation lookup must all use this product, or ids would point past the transcript.
    int repeat = 1; // the long transcript goes round several times
    QJsonObject modules; // merged into the detail when finished
    QJsonArray hotwords;
};

// Turns embedded JSON into an object. A syntax error stops builds that have assertions on;
// elsewhere it yields an empty object, and the meeting would show no modules. Text whose top level
// is an array also yields an empty object, so the hotword lists do not go through here.
QJsonObject parsed(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    Q_ASSERT_X(error.error == QJsonParseError::NoError, "demo detail", qPrintable(error.errorString()));
    return document.object();
}

// Seven lines by three speakers, gone through once. This kind has the widest set of modules,
// including core topics, related materials and a finished template note.
DemoKind productReview()
{
    DemoKind kind;
    kind.sourceLanguage = u"zh-CN"_s;
    kind.targetLanguage = u"en-US"_s;
    kind.lines = {
        {0, u"大家早上好，我们先过一下本周的排期。"_s,
         u"Good morning, everyone. Let's go through this week's schedule first."_s},
        {1, u"新版首页的设计稿周三可以定稿，前端需要三天开发。"_s,
         u"The new home page design can be finalised on Wednesday; the front end needs three days."_s},
        {2, u"接口这边还差用户画像的两个字段，我今天补上。"_s,
         u"The API still lacks two user-profile fields; I'll add them today."_s},
        {0, u"那发布时间就定在下周二，灰度百分之十。"_s, u"Then the release is next Tuesday, with a 10% rollout."_s},
        {1, u"转化率我们按 p = 成交数 / 访问数 来算，目标是提升到百分之四。"_s,
         u"We compute conversion as p = deals / visits; the target is 4%."_s},
        {2, u"风险是推荐服务的延迟，高峰期 P99 在八百毫秒左右。"_s,
         u"The risk is the recommendation service's latency: P99 is about 800 ms at peak."_s},
        {0, u"好，延迟的问题会后单独拉个会，今天先到这里。"_s,
         u"OK, we'll have a separate meeting on latency. That's all for today."_s},
    };
    // In the raw string, backslashes reach the JSON parser untouched: \n becomes a line break
    // there and \\frac becomes \frac for the formula. The outer detailedSummary holds the to-dos
    // and materials beside an inner object of the same name with the minutes. The to-dos give
    // "completed" as 0, 1 and false, so a reader has to take numbers as well as booleans. Block
    // offsets are in milliseconds and agree with their clock text: 240000 is 00:04:00.
    kind.modules = parsed(R"json({
      "summary": "确定新版首页下周二灰度发布，接口字段今天补齐，推荐服务延迟另行跟进。",
      "detailedSummary": {
        "detailedSummary": {
          "summaryInfo": {"title": "排期与发布", "content": "本次会议确认了**新版首页**的排期：设计周三定稿，前端开发三天，**下周二**灰度 10%。\n\n转化率按 $p = \\frac{成交数}{访问数}$ 计算，目标 4%。"},
          "mindMap": "# 产品周会\n## 排期\n### 设计周三定稿\n### 前端开发三天\n## 发布\n### 下周二灰度 10%\n## 风险\n### 推荐服务 P99 800 ms",
          "detailMarkdown": {"type": "markdown", "title": "主要议题", "content": "## 排期\n\n### 设计与开发\n\n- 设计稿周三定稿\n- 前端开发 3 天\n\n1. 周三：设计评审\n2. 周四至周六：开发\n3. 下周一：联调\n\n<!-- nolk-table:header-column -->\n| 事项 | 负责人 | 截止 |\n| --- | --- | --- |\n| 设计定稿 | 李娜 | 周三 |\n| 接口字段 | 陈晨 | 今天 |\n| 灰度发布 | 王磊 | 下周二<br>10% 用户 |\n\n## 指标\n\n<!-- align:right -->\n转化率 $p = \\frac{成交数}{访问数}$，目标 4%。\n\n## 风险\n\n推荐服务高峰期 P99 约 800 ms，会后单独讨论。"}
        },
        "todo": [
          {"id": "todo-1", "event": "补齐用户画像接口的两个字段", "assignee": "陈晨", "datetime": "今天", "completed": 0, "status": 0},
          {"id": "todo-2", "event": "周三前完成首页设计定稿", "assignee": "李娜", "datetime": "周三", "completed": 1, "status": 1},
          {"id": "todo-3", "event": "组织推荐服务延迟专项会", "assignee": "王磊", "datetime": "本周内", "completed": false, "isRecorderTodo": true}
        ],
        "relatedMaterials": ["首页改版设计稿 v3", "推荐服务延迟监控面板"]
      },
      "coreTopics": [{"topic": "发布排期", "content": "下周二灰度 10%"}, {"topic": "性能风险", "content": "推荐服务 P99 800 ms"}],
      "aiInsight": {
        "meetingType": "项目例会",
        "summary": "会议节奏紧凑，决策清晰，但性能风险尚无负责人。",
        "bexInterpretation": "团队在进度上高度一致，对风险的讨论偏少。",
        "chapterSkim": [
          {"timestamp": 0, "content": "排期同步", "BexVibe": "高效", "BexInterpretation": "迅速达成共识"},
          {"timestamp": 180000, "content": "指标与风险", "BexVibe": "谨慎", "BexInterpretation": "风险被推迟讨论"}
        ],
        "attendeeBexAnalysis": [
          {"name": "王磊", "engagement": "主导", "role": "产品负责人", "subtext": "希望按期发布", "meVs": "决策者"},
          {"name": "陈晨", "engagement": "积极", "role": "后端", "subtext": "承担接口补齐"}
        ],
        "pitfallAnalysis": {"bexAdvice": {
          "deductions": [{"keyPoint": "风险无人负责", "keyContent": "延迟问题只约了会，没有明确负责人。"}],
          "credits": [{"keyPoint": "时间点明确", "keyContent": "每个事项都有截止时间。"}]
        }},
        "wonderfulQuote": ["那发布时间就定在下周二，灰度百分之十。"],
        "criticalThinking": [{"q": "如果 P99 在灰度期间继续升高，是否有回滚预案？"}],
        "actionableSteps": ["为延迟问题指定负责人", "灰度前准备回滚方案"],
        "identityJudgment": {"role": "产品经理", "company": "Nolk", "stance": "推动按期上线"}
      },
      "knowledge": {
        "factLayer": [{"groupTitle": "排期", "detailList": ["设计周三定稿", "下周二灰度 10%"]}],
        "opinionLayer": [{"groupTitle": "风险判断", "detailList": ["延迟可能影响转化"]}],
        "principleLayer": [{"groupTitle": "发布原则", "detailList": ["先灰度，后全量"]}]
      },
      "realtimeInterpretBlocks": [
        {"offsetMs": 60000, "segmentStartTime": "00:01:00", "content": "团队确认设计与开发的衔接时间。"},
        {"offsetMs": 240000, "segmentStartTime": "00:04:00", "content": "**风险提示**：延迟问题仍未分配负责人。"}
      ],
      "feedback": [{"tab": "summary", "status": "like"}],
      "templateNotes": [
        {"noteId": 501, "templateId": 12, "templateName": "项目周报", "status": "SUCCEEDED",
         "markdownContent": "## 本周进展\n\n- 首页设计进入定稿\n\n## 下周计划\n\n| 事项 | 时间 |\n| --- | --- |\n| 灰度发布 | 周二 |"}
      ]
    })json");
    // Parsed directly because the top level is an array. There is no error check here: broken JSON
    // would simply give an empty list. A detected term may itself be among its candidates, as in
    // two of these three entries.
    kind.hotwords = QJsonDocument::fromJson(R"json([
      {"detectedTerm": "灰度", "candidateTerms": ["灰度", "恢度"]},
      {"detectedTerm": "P 九十九", "candidateTerms": ["P99", "P 99"]},
      {"detectedTerm": "用户画像", "candidateTerms": ["用户画像", "用户化像"]}
    ])json")
                        .array();
    return kind;
}

// Five lines by three speakers. Its modules use other shapes than the product review for the same
// fields, so that a reader meets both.
DemoKind engineeringSync()
{
    DemoKind kind;
    kind.sourceLanguage = u"en-US"_s;
    kind.targetLanguage = u"zh-CN"_s;
    kind.lines = {
        {0, u"Quick round: the flaky upload test is fixed, the clock is faked now."_s,
         u"快速过一下：上传测试不稳定的问题修好了，现在用的是假时钟。"_s},
        {1, u"The cache migration is halfway; reads go through the new store behind a flag."_s,
         u"缓存迁移完成了一半，读请求在开关后面走新的存储。"_s},
        {2, u"I measured the cold start: 420 milliseconds, down from 610."_s,
         u"我测了冷启动：420 毫秒，之前是 610。"_s},
        {0, u"Nice. Let's keep the flag off in production until Thursday."_s,
         u"很好。周四之前生产环境先不打开开关。"_s},
        {1, u"Agreed. I'll write the rollback steps into the runbook."_s, u"同意。我把回滚步骤写进运维手册。"_s},
    };
    // The minutes come as a detailInfo array in place of detailMarkdown, and some items have a
    // table but no text. Here "completed" is the string "true", actionableSteps is an object,
    // knowledge is a list with a nested list, and bexAdvice sits directly under aiInsight. Two
    // interpretation blocks share the offset 30000, so an offset cannot serve as a unique key. The
    // 31% gain follows from the transcript: (610 - 420) / 610.
    kind.modules = parsed(R"json({
      "detailedSummary": {
        "detailedSummary": {
          "summaryInfo": {"title": "Sprint status", "content": "The team fixed the flaky upload test, is halfway through the **cache migration**, and cut cold start from 610 ms to 420 ms.\n\n```ts\nconst enabled = flags.get('newCacheStore') ?? false;\n```"},
          "mindMap": "# Engineering sync\n## Tests\n### Upload test fixed\n## Cache migration\n### Behind a flag\n## Performance\n### Cold start 420 ms",
          "detailInfo": [
            {"title": "Status", "items": [
              {"subtitle": "Tests", "content": "The upload test no longer waits on real time.\n\n- fake clock\n- no sleeps"},
              {"subtitle": "Cache migration", "content": "Reads use the new store behind `newCacheStore`.", "table": "| Step | State |\n| :--- | ---: |\n| Dual write | done |\n| Read switch | 50% |\n| Cleanup | todo |"}
            ]},
            {"title": "Performance", "items": [
              {"content": "Cold start: $t_{cold} = 420\\,ms$ (was 610 ms), a $31\\%$ gain."},
              {"table": "<!-- nolk-table:no-header-row -->\n| p50 | 380 ms |\n| p90 | 470 ms |"}
            ]}
          ]
        },
        "todo": [
          {"id": "e-1", "event": "Add rollback steps to the runbook", "assignee": "Ben Okafor", "datetime": "2024-06-06"},
          {"id": "e-2", "event": "Keep newCacheStore off in production until Thursday", "assignee": "Ana Lopez", "completed": "true"}
        ]
      },
      "aiInsight": {
        "meetingType": "Stand-up",
        "summary": "Short and factual; decisions are explicit and owned.",
        "chapterSkim": [{"timestamp": 0, "content": "Status round", "bexVibe": "focused"}],
        "attendeeBexAnalysis": [{"name": "Chris Wu", "engagement": "brief", "role": "performance", "subtext": "numbers first"}],
        "bexAdvice": {"credits": [{"title": "Measured, not guessed", "content": "The cold start was backed by a measurement."}]},
        "actionableSteps": {"first": "Document the rollback", "second": "Re-measure after the read switch"}
      },
      "knowledge": ["Feature flags guard risky migrations", ["Cold start is measured from process start", "p90 matters more than p50"]],
      "realtimeInterpretBlocks": [
        {"offsetMs": 30000, "segmentStartTime": "00:00:30", "content": "The test fix removes real waits."},
        {"offsetMs": 30000, "segmentStartTime": "00:00:30", "content": "Same moment: the flag policy was set."}
      ],
      "feedback": [{"tab": "transcript", "status": "like"}, {"tab": "realtime_interpretation", "status": "dislike"}]
    })json");
    // In both entries the detected term is a mishearing that is absent from its own candidates.
    kind.hotwords = QJsonDocument::fromJson(R"json([
      {"detectedTerm": "new cash store", "candidateTerms": ["newCacheStore", "new cache store"]},
      {"detectedTerm": "run book", "candidateTerms": ["runbook"]}
    ])json")
                        .array();
    return kind;
}

// The long transcript: five lines gone through twelve times make 60 segments, with two speakers.
DemoKind customerInterview()
{
    DemoKind kind;
    kind.sourceLanguage = u"zh-CN"_s;
    kind.targetLanguage = u"en-US"_s;
    // Repeated text still gets distinct ids and times, since both come from the running index and
    // not from the line.
    kind.repeat = 12;
    kind.lines = {
        {0, u"您平时是怎么整理会议记录的？"_s, u"How do you usually organise your meeting notes?"_s},
        {1, u"以前都是手写，会后再花半小时整理成文档，经常漏掉待办。"_s,
         u"I used to write by hand and spend half an hour afterwards turning it into a document, often missing action items."_s},
        {0, u"那您最看重记录工具的哪一点？"_s, u"What matters most to you in a note-taking tool?"_s},
        {1, u"准确，尤其是人名和产品型号，不然还得一个个改。"_s,
         u"Accuracy, especially names and product models; otherwise I have to fix them one by one."_s},
        {1, u"还有就是能按客户分类，方便回头查。"_s, u"And sorting by customer, so I can look things up later."_s},
    };
    // Here detailInfo is a single object, not an array, and there is no mind map. The
    // identityJudgmentEdited flag stands beside the judgment it refers to, and the one to-do has
    // neither a date nor a completed field.
    kind.modules = parsed(R"json({
      "detailedSummary": {
        "detailedSummary": {
          "summaryInfo": {"title": "客户访谈要点", "content": "受访者过去手写记录、会后整理耗时约 30 分钟，最看重**识别准确率**（人名、型号）和**按客户分类**。"},
          "detailInfo": {"title": "访谈发现", "items": [
            {"subtitle": "现状", "content": "手写记录，会后整理约 30 分钟，常漏待办。"},
            {"subtitle": "诉求", "content": "1. 人名和型号识别准确\n2. 按客户分类检索"},
            {"subtitle": "优先级", "table": "| 诉求 | 重要性 | 当前满足度 |\n| --- | --- | --- |\n| 准确率 | 高 | 中 |\n| 分类检索 | 中 | 低 |"}
          ]}
        },
        "todo": [{"id": "c-1", "event": "整理访谈中的型号清单，加入术语库", "assignee": "张伟"}]
      },
      "aiInsight": {
        "meetingType": "用户访谈",
        "summary": "受访者痛点集中在会后整理成本与专有名词识别。",
        "identityJudgment": {"role": "销售经理", "company": "华东区经销商", "stance": "愿意试用"},
        "identityJudgmentEdited": true,
        "wonderfulQuote": ["准确，尤其是人名和产品型号，不然还得一个个改。"]
      },
      "knowledge": {
        "factLayer": [{"groupTitle": "用户现状", "detailList": ["手写记录", "整理耗时 30 分钟"]}],
        "opinionLayer": [{"groupTitle": "用户观点", "detailList": ["准确率优先于速度"]}]
      }
    })json");
    kind.hotwords = QJsonDocument::fromJson(R"json([
      {"detectedTerm": "华东区", "candidateTerms": ["华东区"]},
      {"detectedTerm": "张 伟", "candidateTerms": ["张伟", "章伟"]}
    ])json")
                        .array();
    return kind;
}

// Four lines by two speakers, the shortest transcript of the kinds.
DemoKind planningSession()
{
    DemoKind kind;
    kind.sourceLanguage = u"en-US"_s;
    kind.targetLanguage = u"zh-CN"_s;
    kind.lines = {
        {0, u"Let's start with the budget: we have 1.2 million for the year."_s, u"先看预算：全年有 120 万。"_s},
        {1, u"Marketing asks for 40 percent, mostly for the launch in March."_s,
         u"市场部要 40%，主要用于三月的发布。"_s},
        {0, u"Then engineering keeps 45 and the rest is a reserve."_s, u"那研发保留 45%，剩下的做储备。"_s},
        {1, u"Can we review the reserve every quarter?"_s, u"储备能每季度复核一次吗？"_s},
    };
    // The figures agree with each other: 40%, 45% and 15% of 1.2 M are 480 k, 540 k and 180 k, and
    // change together. The template note is still PROCESSING and has no markdownContent, and its
    // templateId is a string where the product review uses a number. The open questions are plain
    // strings here, not objects with a "q" field.
    kind.modules = parsed(R"json({
      "detailedSummary": {
        "detailedSummary": {
          "summaryInfo": {"title": "FY25 budget", "content": "Budget of **1.2 M**: marketing 40 %, engineering 45 %, reserve 15 %, reviewed quarterly."},
          "mindMap": "# Budget FY25\n## Marketing 40%\n## Engineering 45%\n## Reserve 15%",
          "detailMarkdown": {"type": "markdown", "content": "## Allocation\n\n| Area | Share | Amount |\n| :--- | :---: | ---: |\n| Marketing | 40% | 480 k |\n| Engineering | 45% | 540 k |\n| Reserve | 15% | 180 k |\n\nTotal: $\\sum_i a_i = 1.2\\,M$\n\n## Rules\n\n- The reserve is reviewed every quarter\n- Launch spend peaks in March\n\n### 预算说明\n\n储备金每季度复核一次，超支需 CFO 审批。"}
        },
        "todo": [
          {"id": "b-1", "event": "Share the allocation table with finance", "assignee": "Chris Wu", "datetime": "Friday"},
          {"id": "b-2", "event": "Plan the quarterly reserve review", "assignee": "Demo User"}
        ]
      },
      "aiInsight": {
        "meetingType": "Planning",
        "summary": "A clear split with one open question on governance.",
        "criticalThinking": ["What happens to unused launch budget after March?"]
      },
      "knowledge": {"principleLayer": [{"groupTitle": "Budget rules", "detailList": ["Keep a 15% reserve", "Review quarterly"]}]},
      "templateNotes": [
        {"noteId": 777, "templateId": "finance-brief", "templateName": "Finance brief", "status": "PROCESSING"}
      ]
    })json");
    kind.hotwords = QJsonDocument::fromJson(R"json([
      {"detectedTerm": "F Y twenty five", "candidateTerms": ["FY25"]},
      {"detectedTerm": "see a fo", "candidateTerms": ["CFO"]}
    ])json")
                        .array();
    return kind;
}

// Builds the kinds on the first call and keeps them for the life of the process, so references
// into the list stay valid and no destructor runs at exit. The order matters: demoKindOf() returns
// positions in this list, so a new kind belongs at the end.
const QList<DemoKind> &demoKinds()
{
    static const auto *const kinds
        = new QList<DemoKind> {productReview(), engineeringSync(), customerInterview(), planningSession()};
    return *kinds;
}

// The demo list's meetings cycle over twelve rows (fake_gateway_demo_meetings.cpp);
// each row's kind fits its title's language and subject.
int demoKindOf(const QString &meetingId)
{
    // One entry per row, each a position in demoKinds(). The length must stay equal to the 12 in
    // the modulo below, or at() could run out of range.
    static const QList<int> kindByRow {0, 1, 2, 1, 0, 3, 2, 3, 2, 3, 0, 1};
    static const QRegularExpression number(u"(\\d+)$"_s);
    const QRegularExpressionMatch match = number.match(meetingId);
    // Adding 11 turns the one-based number into a zero-based row without going negative: 1 gives
    // row 0, 5 gives row 4, 12 gives row 11 and 13 starts again at row 0. An id that does not end
    // in digits falls back to row 0.
    const int row = match.hasMatch() ? (match.captured(1).toInt() + 11) % 12 : 0;
    return kindByRow.at(row);
}

// Tells a meeting that has stopped from one still in progress. fakeDemoMeetingDetail() deals with
// MinutesFailed before it asks, so there the other four make the difference.
bool isFailedStatus(const QString &status)
{
    return status == u"Failed"_s || status == u"Error"_s || status == u"UploadFailed"_s
        || status == u"TranscriptFailed"_s || status == u"MinutesFailed"_s;
}

// Ids count from 1, so index 0 of meeting "m-5" is "m-5-seg-1". fakeDemoSegmentTranslation() takes
// this format apart again, so the two must change together.
QString segmentIdOf(const QString &meetingId, qsizetype index)
{
    return meetingId + u"-seg-"_s + QString::number(index + 1);
}

} // namespace

// Starts from a copy of the list row, so fields not replaced below pass through. The content then
// depends on progress: a finished meeting gets the full modules, one with failed minutes keeps
// insight and knowledge, one in progress gets status placeholders, and other failures get no
// modules added.
QJsonObject fakeDemoMeetingDetail(const QJsonObject &row)
{
    const QString meetingId = row.value(u"meetingId"_s).toString();
    const DemoKind &kind = demoKinds().at(demoKindOf(meetingId));
    const QString status = row.value(u"status"_s).toString();
    // This flag alone makes a meeting finished; it takes precedence over the status text in the
    // branches below.
    const bool finished = row.value(u"summaryStatus"_s).toInt() == 1;
    QJsonObject detail = row;
    detail.insert(u"transcriptLanguage"_s, kind.sourceLanguage);
    const QJsonArray speakers = row.value(u"speakers"_s).toArray();
    // At least a minute, so that segments keep a positive length on a row without a duration: 60
    // segments over 60000 ms are 1000 ms apart and last 800 ms each.
    const qint64 duration = std::max<qint64>(row.value(u"totalDuration"_s).toInteger(), 60'000);
    // In these states the transcript is complete even though the minutes are not.
    const bool transcribed
        = finished || status == u"Analyzing"_s || status == u"MinutesFailed"_s || status == u"Backfilling"_s;
    const qsizetype total = kind.lines.size() * kind.repeat;
    QJsonArray segments;
    // While transcribing, the first third is there already.
    const qsizetype shown = transcribed ? total : (status == u"Transcribing"_s ? total / 3 : 0);
    for (qsizetype i = 0; i < shown; ++i) {
        const DemoLine &line = kind.lines.at(i % kind.lines.size());
        // With no speakers on the row, an empty object stands in, which also avoids a modulo by
        // zero.
        const QJsonObject speaker
            = speakers.isEmpty() ? QJsonObject() : speakers.at(line.speaker % speakers.size()).toObject();
        // Multiplying before dividing keeps the integer result exact to the millisecond: with
        // 60000 ms and seven segments, segment 1 starts at 8571. Dividing by total rather than
        // shown keeps the times of a partial transcript unchanged once the rest arrives.
        const qint64 start = duration * i / total;
        // Ends 200 ms before the next segment starts, so neighbours never touch.
        const qint64 end = duration * (i + 1) / total - 200;
        // The fourth segment is the marked one. A seven-line transcript still in progress shows 7
        // / 3 = 2 segments, so no mark appears there yet.
        segments.append(QJsonObject {{u"segmentId"_s, segmentIdOf(meetingId, i)},
                                     {u"text"_s, line.source},
                                     {u"speakerId"_s, speaker.value(u"speakerId"_s)},
                                     {u"speakerName"_s, speaker.value(u"speakerName"_s)},
                                     {u"startTime"_s, start},
                                     {u"endTime"_s, end},
                                     {u"marked"_s, i == 3}});
    }
    detail.insert(u"segments"_s, segments);
    if (finished) {
        // The kind's modules replace fields of the same name that came with the row;
        // detailedSummary is put back right after if the row holds one as an object.
        for (auto it = kind.modules.begin(); it != kind.modules.end(); ++it)
            detail.insert(it.key(), it.value());
        // Minutes edited or ticked on the row win over the demo's own.
        if (row.value(u"detailedSummary"_s).isObject())
            detail.insert(u"detailedSummary"_s, row.value(u"detailedSummary"_s));
        detail.insert(u"translateLanguage"_s, kind.targetLanguage);
    } else if (status == u"MinutesFailed"_s) {
        // A plain string takes the place of the minutes object, while the two modules below keep
        // their real content, so one detail mixes a failed module with good ones.
        detail.insert(u"detailedSummary"_s, u"MinutesFailed"_s);
        detail.insert(u"aiInsight"_s, kind.modules.value(u"aiInsight"_s));
        detail.insert(u"knowledge"_s, kind.modules.value(u"knowledge"_s));
    } else if (!isFailedStatus(status)) {
        // Still produced: each module says where it stands.
        detail.insert(u"detailedSummary"_s, QJsonObject {{u"status"_s, status}});
        detail.insert(u"aiInsight"_s, QJsonObject {{u"status"_s, status}});
        // Knowledge reports its progress differently from the two modules above: an empty object
        // while analysing, otherwise the bare status string. Both sides are wrapped in QJsonValue
        // because the conditional needs a common type.
        detail.insert(u"knowledge"_s, status == u"Analyzing"_s ? QJsonValue(QJsonObject()) : QJsonValue(status));
    }
    return detail;
}

QString fakeDemoSegmentTranslation(const QString &segmentId, const QString &target)
{
    // The last occurrence counts, so a meeting id that itself contains "-seg-" is still split in
    // the right place.
    const qsizetype at = segmentId.lastIndexOf(u"-seg-"_s);
    if (at < 0)
        return {};
    const DemoKind &kind = demoKinds().at(demoKindOf(segmentId.left(at)));
    // 5 is the length of "-seg-". Text that is not a number converts to 0 and becomes index -1,
    // which the range check below rejects.
    const qsizetype index = segmentId.mid(at + 5).toLongLong() - 1;
    if (index < 0 || index >= kind.lines.size() * kind.repeat)
        return {};
    // Undoes the repeat, so all twelve rounds of the interview share the same five translations.
    const DemoLine &line = kind.lines.at(index % kind.lines.size());
    // Into the source language itself the demo has nothing to add.
    if (target.startsWith(kind.sourceLanguage.left(2)))
        return line.source;
    // Only the language it was translated into has real lines; any other is marked with its code.
    if (!target.startsWith(kind.targetLanguage.left(2)))
        return u'[' + target + u"] "_s + line.source;
    return line.translation;
}

// Depends on the id alone, so a meeting has the same proposals whatever its status.
QJsonArray fakeDemoHotwordProposals(const QString &meetingId)
{
    return demoKinds().at(demoKindOf(meetingId)).hotwords;
}

// Lists the whole transcript in order, even while the detail shows just a third of it. Each id is
// accepted by fakeDemoSegmentTranslation(), as both use the same segment count.
QStringList fakeDemoSegmentIds(const QString &meetingId)
{
    const DemoKind &kind = demoKinds().at(demoKindOf(meetingId));
    QStringList ids;
    for (qsizetype i = 0; i < kind.lines.size() * kind.repeat; ++i)
        ids.append(segmentIdOf(meetingId, i));
    return ids;
}

// The language for which fakeDemoSegmentTranslation() has real lines; a finished detail reports
// the same value as translateLanguage.
QString fakeDemoTranslationTarget(const QString &meetingId)
{
    return demoKinds().at(demoKindOf(meetingId)).targetLanguage;
}

} // namespace nolk::test
