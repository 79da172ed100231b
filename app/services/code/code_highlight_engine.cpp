/*
 * Colours source text with tree-sitter and hands the work out through a C entry point as a table
 * of functions. A highlight call looks up the language's compiled query, parses the text under a
 * time limit, walks the query's captures and folds the coloured characters into spans. Queries are
 * read from .scm resources, compiled on first use and kept for the process behind one lock, while
 * the parser, tree and cursor belong to a single call. Text goes in as UTF-16, so the byte offsets
 * that come back are halved to get QChar offsets.
 */
#include "app/services/code/code_highlight_module.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <tree_sitter/api.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// The grammars the build compiled in: NOLK_GRAMMAR(name, entry) each.
#define NOLK_GRAMMAR(name, entry) extern "C" const TSLanguage *entry();
#include "code_highlight_grammars.inc"
#undef NOLK_GRAMMAR

namespace nolk {
namespace {

struct Grammar {
    QString name;
    const TSLanguage *(*language)();
};

// Expanded from the same include as the declarations above, so a grammar listed there is both
// declared and offered. Its name also picks the .scm resource in queryText.
const std::vector<Grammar> &grammars()
{
    static const std::vector<Grammar> all {
#define NOLK_GRAMMAR(name, entry) Grammar {u"" #name ""_s, &entry},
#include "code_highlight_grammars.inc"
#undef NOLK_GRAMMAR
    };
    return all;
}

// One text predicate of a pattern: #eq?, #match? and #any-of?, and their "not-" forms.
struct Predicate {
    enum class Op { eq, match, anyOf };
    Op op = Op::eq;
    bool negated = false;
    uint32_t capture = 0;
    std::optional<uint32_t> otherCapture;
    QString text;
    QRegularExpression pattern;
    QStringList values;
};

// Owns its TSQuery and deletes it once, so it is shared by pointer and must not be copied. Both
// tables are filled in id order by compile, which lets highlighting index them straight from a
// capture or a match.
struct CompiledQuery {
    const TSLanguage *language = nullptr;
    TSQuery *query = nullptr;
    std::vector<std::optional<CodeHighlightKind>> kinds; // by capture id
    std::vector<std::vector<Predicate>> predicates; // by pattern

    ~CompiledQuery()
    {
        if (query)
            ts_query_delete(query);
    }
};

// The highlight captures the grammars' queries name, by the colour class they get.
std::optional<CodeHighlightKind> kindOfCapture(QStringView name)
{
    // Only the part before the first dot decides, so "string.special" counts as "string"; without
    // a dot indexOf gives -1 and left keeps the whole name.
    const QStringView head = name.left(name.indexOf(u'.'));
    if (head == u"comment")
        return CodeHighlightKind::comment;
    if (head == u"keyword" || head == u"conditional" || head == u"repeat" || head == u"include" || head == u"exception"
        || head == u"storageclass")
        return CodeHighlightKind::keyword;
    if (head == u"string" || head == u"character")
        return CodeHighlightKind::string;
    if (head == u"function" || head == u"method" || head == u"constructor")
        return CodeHighlightKind::function;
    if (head == u"number" || head == u"float" || head == u"boolean" || head == u"constant" || head == u"type"
        || head == u"attribute" || head == u"escape")
        return CodeHighlightKind::constant;
    if (head == u"tag" || head == u"label" || name == u"variable.builtin")
        return CodeHighlightKind::tag;
    return std::nullopt;
}

QString queryText(QStringView language)
{
    QFile file(u":/nolk_code_highlight/"_s + language + u".scm"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Tree-sitter gives a pattern's predicates as one flat list of steps, each predicate closed by a
// Done step: #eq? @a "x" is the string "eq?", the capture, the string "x" and Done. The library
// does not evaluate them, so predicatesHold does it with what is gathered here.
std::vector<Predicate> readPredicates(const TSQuery *query, uint32_t pattern)
{
    std::vector<Predicate> out;
    uint32_t count = 0;
    const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, pattern, &count);
    uint32_t at = 0;
    while (at < count) {
        uint32_t end = at;
        while (end < count && steps[end].type != TSQueryPredicateStepTypeDone)
            ++end;
        const auto stringOf = [&](uint32_t id) {
            uint32_t length = 0;
            const char *text = ts_query_string_value_for_id(query, id, &length);
            return QString::fromUtf8(text, qsizetype(length));
        };
        // An operator, a capture and at least one argument are needed; a predicate of another
        // shape is dropped, and its pattern then colours without that condition.
        if (end - at >= 3 && steps[at].type == TSQueryPredicateStepTypeString
            && steps[at + 1].type == TSQueryPredicateStepTypeCapture) {
            QString op = stringOf(steps[at].value_id);
            Predicate predicate;
            predicate.negated = op.startsWith(u"not-"_s);
            // "not-eq?" becomes "eq?" with negated set, so each test below is written once.
            if (predicate.negated)
                op = op.mid(4);
            predicate.capture = steps[at + 1].value_id;
            const TSQueryPredicateStep &argument = steps[at + 2];
            bool known = true;
            if (op == u"eq?") {
                predicate.op = Predicate::Op::eq;
                if (argument.type == TSQueryPredicateStepTypeCapture)
                    predicate.otherCapture = argument.value_id;
                else
                    predicate.text = stringOf(argument.value_id);
            } else if (op == u"match?" && argument.type == TSQueryPredicateStepTypeString) {
                predicate.op = Predicate::Op::match;
                predicate.pattern = QRegularExpression(stringOf(argument.value_id));
                // An expression Qt cannot compile is left out: it would never match, and a plain
                // #match? would then switch its pattern off.
                known = predicate.pattern.isValid();
            } else if (op == u"any-of?") {
                predicate.op = Predicate::Op::anyOf;
                for (uint32_t i = at + 2; i < end; ++i) {
                    if (steps[i].type == TSQueryPredicateStepTypeString)
                        predicate.values.append(stringOf(steps[i].value_id));
                }
            } else {
                // The rest (#is-not? local, #set!) say nothing about colours.
                known = false;
            }
            if (known)
                out.push_back(std::move(predicate));
        }
        at = end + 1;
    }
    return out;
}

// Resolves captures and predicates up front, so highlighting only indexes tables. None when
// tree-sitter rejects the query, for example for a node name the grammar does not have.
std::shared_ptr<CompiledQuery> compile(const Grammar &grammar)
{
    auto compiled = std::make_shared<CompiledQuery>();
    compiled->language = grammar.language();
    const QByteArray source = queryText(grammar.name).toUtf8();
    uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    compiled->query
        = ts_query_new(compiled->language, source.constData(), uint32_t(source.size()), &errorOffset, &error);
    if (!compiled->query)
        return nullptr;
    const uint32_t captures = ts_query_capture_count(compiled->query);
    for (uint32_t id = 0; id < captures; ++id) {
        uint32_t length = 0;
        const char *name = ts_query_capture_name_for_id(compiled->query, id, &length);
        compiled->kinds.push_back(kindOfCapture(QString::fromUtf8(name, qsizetype(length))));
    }
    const uint32_t patterns = ts_query_pattern_count(compiled->query);
    for (uint32_t pattern = 0; pattern < patterns; ++pattern)
        compiled->predicates.push_back(readPredicates(compiled->query, pattern));
    return compiled;
}

// Compiled once per language for the process; a query is read-only once made,
// so threads share it, each with its own parser and cursor.
std::shared_ptr<CompiledQuery> queryFor(const QString &language)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<CompiledQuery>> cache;
    // Held while compiling too, so a second thread asking for the same language waits for the
    // result instead of compiling it again.
    const std::lock_guard guard(lock);
    if (const auto found = cache.constFind(language); found != cache.constEnd())
        return *found;
    std::shared_ptr<CompiledQuery> compiled;
    for (const Grammar &grammar : grammars()) {
        if (grammar.name == language)
            compiled = compile(grammar);
    }
    // A null result is stored as well: an unknown language or a rejected query is not tried again
    // in this process.
    cache.insert(language, compiled);
    return compiled;
}

// Offsets are halved because a UTF-16 unit is two bytes: a node over bytes 8 to 14 is the three
// characters from index 4. The view points into code, which must outlive it.
QStringView nodeText(const QString &code, TSNode node)
{
    const qsizetype start = qsizetype(ts_node_start_byte(node) / 2);
    const qsizetype end = qsizetype(ts_node_end_byte(node) / 2);
    return QStringView(code).mid(start, std::max<qsizetype>(end - start, 0));
}

// Checks the match as a whole: one failed predicate rejects it, and a predicate whose capture is
// absent from the match is passed over. Where a capture occurs several times in a match, textOf
// gives the first.
bool predicatesHold(const CompiledQuery &query, const QString &code, const TSQueryMatch &match)
{
    const auto textOf = [&](uint32_t capture) -> std::optional<QStringView> {
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index == capture)
                return nodeText(code, match.captures[i].node);
        }
        return std::nullopt;
    };
    for (const Predicate &predicate : query.predicates.at(match.pattern_index)) {
        const std::optional<QStringView> text = textOf(predicate.capture);
        if (!text)
            continue;
        bool holds = false;
        switch (predicate.op) {
        case Predicate::Op::eq:
            if (predicate.otherCapture) {
                const std::optional<QStringView> other = textOf(*predicate.otherCapture);
                // With the other capture absent this is false, so #eq? fails and #not-eq? passes.
                holds = other && *other == *text;
            } else {
                holds = *text == predicate.text;
            }
            break;
        case Predicate::Op::match: holds = predicate.pattern.match(*text).hasMatch(); break;
        case Predicate::Op::anyOf: holds = predicate.values.contains(*text); break;
        }
        // Equal flags mean failure: a plain test that did not hold, or a negated one that did.
        if (holds == predicate.negated)
            return false;
    }
    return true;
}

QList<QString> builtInLanguages()
{
    QList<QString> names;
    for (const Grammar &grammar : grammars())
        names.append(grammar.name);
    return names;
}

// Returns false with spans untouched when the language has no query or the parse is cut short;
// code that yields no colours is a success with an empty list.
bool highlightCode(const QString &language, const QString &code, int timeLimitMs, QList<CodeHighlightSpan> *spans)
{
    const std::shared_ptr<CompiledQuery> query = queryFor(language);
    if (!query || !spans)
        return false;
    const std::unique_ptr<TSParser, void (*)(TSParser *)> parser(ts_parser_new(), &ts_parser_delete);
    ts_parser_set_language(parser.get(), query->language);
    // At least 1 ms, since tree-sitter takes a timeout of 0 as no limit and a negative value would
    // turn into a huge unsigned one. The limit covers the parse, not the capture walk below.
    ts_parser_set_timeout_micros(parser.get(), uint64_t(std::max(timeLimitMs, 1)) * 1000);
    const std::unique_ptr<TSTree, void (*)(TSTree *)> tree(
        ts_parser_parse_string_encoding(parser.get(), nullptr, reinterpret_cast<const char *>(code.utf16()),
                                        uint32_t(code.size() * 2), TSInputEncodingUTF16),
        &ts_tree_delete);
    if (!tree)
        return false;
    const std::unique_ptr<TSQueryCursor, void (*)(TSQueryCursor *)> cursor(ts_query_cursor_new(),
                                                                           &ts_query_cursor_delete);
    ts_query_cursor_exec(cursor.get(), query->query, ts_tree_root_node(tree.get()));

    // The first capture of a character colours it: an outer string keeps its
    // escapes, an earlier pattern wins over a later one for the same node.
    std::vector<qint8> owner(size_t(code.size()), -1);
    TSQueryMatch match;
    uint32_t captureIndex = 0;
    while (ts_query_cursor_next_capture(cursor.get(), &match, &captureIndex)) {
        const TSQueryCapture &capture = match.captures[captureIndex];
        const std::optional<CodeHighlightKind> kind = query->kinds.at(capture.index);
        // A capture without a colour claims nothing, which leaves its characters open to later
        // captures.
        if (!kind || !predicatesHold(*query, code, match))
            continue;
        const auto start = size_t(ts_node_start_byte(capture.node) / 2);
        const auto end = std::min(size_t(ts_node_end_byte(capture.node) / 2), owner.size());
        for (size_t at = start; at < end; ++at) {
            if (owner[at] < 0)
                owner[at] = qint8(*kind);
        }
    }
    spans->clear();
    // Joins equal neighbours into runs: owners 1 1 -1 2 give a keyword span at 0 of length 2 and a
    // string span at 3 of length 1. Touching nodes of the same kind end up in one span.
    for (size_t at = 0; at < owner.size();) {
        if (owner[at] < 0) {
            ++at;
            continue;
        }
        size_t end = at + 1;
        while (end < owner.size() && owner[end] == owner[at])
            ++end;
        spans->append({int(at), int(end - at), CodeHighlightKind(owner[at])});
        at = end;
    }
    return true;
}

} // namespace
} // namespace nolk

extern "C" const nolk::AppCodeHighlightModule *nolk_app_code_highlight_module()
{
    static constexpr nolk::AppCodeHighlightModule kModule {
        .abi = nolk::moduleAbiOf<nolk::AppCodeHighlightModule>(),
        .languages = &nolk::builtInLanguages,
        .highlight = &nolk::highlightCode,
    };
    return &kModule;
}
