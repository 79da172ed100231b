#!/usr/bin/env python3
"""Checks the written code rules that the compiler does not.

Fails, naming file:line and the rule, on:
- channel-name: a channel name written as a literal outside the headers that
  name the channels (app/common/channels/channel_names.h; the plug-in's own
  nolk_system_audio/nolk_system_audio_channels.h, which sits below app/common);
  tests may invent channels of their own but spell the product's through the
  constants; nor is one put together with + (a literal that begins or ends a
  channel name, or a literal added to a channel constant);
- task-nodiscard: a function returning QCoro::Task declared in a header
  without [[nodiscard]]: the result of a task nobody awaits, and its failure,
  are lost;
- log-tag: a Log call whose tag is a literal, as written or wrapped
  (QStringLiteral("Tag"), QLatin1String("Tag")): tags are named once as constants;
- clock: a wall-clock or elapsed-time read outside runtime/clock, except the
  allow-list below: every time-out, poll and time stamp goes through
  Clock::current() so that a fake clock governs it;
- han-literal: a string literal with Han characters in the program's code: a
  text a user reads comes from the catalogue (app/l10n, accessor S) in the
  user's language. Log lines pass; the few literals that are data (what
  servers, apps and other locales write, compared or parsed) are listed below
  with why. `--han` prints every one that stays, with its reason.
- inline-provider: a provider defined `inline const` in a header that has a
  source file of its own: every source that includes the header would then
  build the provider's holder, and a notifier's coroutines, again. It is
  declared `extern const` there and defined in the source file
  (scripts/outline_providers.py moves it).

Comments are not code: what they say is not checked. The log-tag and clock
rules hold in the program's code; tests and benchmarks measure real time and
log as they please.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT = ('app', 'host', 'runtime', 'nolk_system_audio', 'nolk_diagram_renderer')
TESTING = ('tests', 'bench', 'tools')
SOURCE_SUFFIXES = ('.h', '.cpp')

CHANNEL_HOMES = {
    'app/common/channels/channel_names.h': 'the channels App and the host share',
    'nolk_system_audio/nolk_system_audio_channels.h':
        "the plug-in's channels: the plug-in is below app/common in the folder order",
}
# A channel name's shape: a product prefix, then a slash.
CHANNEL_SHAPE = re.compile(r'^(nolk|com\.tarvex)[\w.]*/\w+$')
# A name that holds a channel's name, or a call that takes one first.
CHANNEL_HOLDER = re.compile(r'Channel(Name)?$')
# The start of a channel name: its product prefix up to a dot or a slash, maybe more.
CHANNEL_PIECE = re.compile(r'^(nolk|com\.tarvex)[\w.]*(\.|/\w*)$')
# What, added to a channel's name, makes another: a word joined by a separator.
CHANNEL_SUFFIX = re.compile(r'^([/._-][\w./-]*|[\w./-]*[/._-])$')
# A constant that holds a channel's name.
CHANNEL_CONSTANT = re.compile(r'^k\w*Channel(Name)?$')

CLOCK_HOME = 'runtime/clock/'
# Reads of real time that stay, each with why the runtime clock cannot serve.
CLOCK_ALLOWED = {
    ('app/services/core/desktop_crash_handler.cpp', 'clock_gettime'):
        'names the report inside a signal handler, where only async-signal-safe calls may run',
    ('app/services/cache/local_data_cache.cpp', 'QDateTime::currentDateTimeUtc'):
        "stamps a cache file on the cache's worker thread, and a fake clock is the event loop's alone",
    ('app/services/core/desktop_log_file_sink.cpp', 'QDeadlineTimer'):
        "bounds the blocking join of the writer thread at exit, when no loop runs the clock's timers",
    ('app/services/audio/capture/dual_pcm_stream_mixer.cpp', 'QElapsedTimer'):
        'measures how long a mix step really takes, for the diagnostics line; a fake clock sees no work',
    ('app/services/meeting/offline/offline_audio_backfill_store.cpp', 'QDateTime::currentMSecsSinceEpoch'):
        "keeps two pieces of one span apart on the store's worker thread, and a fake clock is the event loop's alone",
    ('host/analytics/analytics_client.cpp', 'QElapsedTimer'):
        'bounds the blocking flush at exit, when no application loop runs',
    ('host/calendar/calendar_ics_store_writes.cpp', 'QDateTime::currentSecsSinceEpoch'):
        "stamps an event on the calendar's worker thread, and a fake clock is the event loop's alone",
    ('nolk_system_audio/pulse_capability_probe.cpp', 'steady_clock'):
        "bounds PulseAudio's own blocking main loop during a probe, off the event loop",
    ('runtime/prefs/atomic_file.cpp', 'QDateTime::currentSecsSinceEpoch'):
        "compares with files' modification times, which the system's clock writes",
    ('runtime/prefs/locked_json_file.cpp', 'QDeadlineTimer'):
        "bounds a worker's blocking wait for another process's lock file",
}
CLOCK_CALLS = {
    'QDateTime': ('currentDateTime', 'currentDateTimeUtc', 'currentMSecsSinceEpoch', 'currentSecsSinceEpoch'),
    'QTime': ('currentTime',),
    'QDate': ('currentDate',),
}
CLOCK_TYPES = ('QElapsedTimer', 'QDeadlineTimer')
CLOCK_FUNCTIONS = ('clock_gettime', 'gettimeofday', 'timespec_get')
STD_CLOCKS = re.compile(r'^(steady|system|high_resolution|utc|tai|gps|file)_clock$')

# Han literals that stay, by file: why, and the literals as written there.
HAN_ALLOWED = {
    'app/services/settings/user_memory_item.cpp': (
        "the prefixes a memory's source may already carry from the server, compared, not shown",
        ('来源', '出典')),
    'app/pages/settings/calendar/calendar_settings_page.cpp': (
        "the sync service's Chinese messages and the push service's failure texts, compared with what the "
        'notifier leaves; the user sees the catalogue text of each',
        ('连接成功', '请至少选择一个日历', '保存同步范围失败，请稍后再试', '授权成功，请关闭浏览器页面后刷新子日历', '您的 Google 日历没有可连接的日历', '您的 Outlook 没有可连接的日历', '当前市场不支持 Google 日历', '日历解绑成功', '日历解绑失败，请稍后再试', '系统日历仅支持 macOS', '系统日历同步设置失败', '同步系统日历失败', '不支持的操作', '网络异常，请稍后重试', '登录状态已失效', '获取授权链接失败', 'Google 日历操作失败', '日历账户操作失败', '日历同步失败', 'Google 日历同步失败', '同步接口失败', '未能读取系统日历', '同步异常')),
    'app/pages/settings/calendar/calendar_selection_dialogs.cpp': (
        'names the system calendar store gives its holidays and birthdays calendars, compared with the name',
        ('中国大陆节假日', '中国大陆节假', '中国节假日', '中国公众假期', '中國大陸節假日', '中國大陸節假', '中国の祝日', '生日', '誕生日')),
    'app/services/settings/account_delete_confirmation.cpp': (
        "the confirmations the account deletion endpoint expects for Japanese and Simplified Chinese, sent, not shown",
        ('マイアカウントを削除', '删除我的账户')),
    'app/services/settings/settings_extras_repository.cpp': (
        "the fixed source value the support desk files new feedback under, sent, never shown",
        ('我的反馈',)),
    'app/services/billing/billing_repository.cpp': (
        "the fixed message of the billing error for a success without content; screens show their own texts",
        ('响应内容为空',)),
    'app/services/audio/capture/desktop_mic_capture.cpp': (
        "a device label compared with what the system names the iPhone's microphone", ('连续互通',)),
    'app/services/audio/capture/macos_audio_recorder.cpp': (
        'start failures that the recorder service only logs; the user sees its own start-failure text',
        ('麦克风权限未授予，无法使用指定麦克风', '指定麦克风启动失败: ', '麦克风权限未授予，无法录音', '麦克风采集启动失败')),
    'app/services/onboarding/profile_onboarding_repository.cpp': (
        "the profile onboarding service's fixed failure texts, passed on to the steps like the server's own message",
        ('个人信息暂时没有保存', '操作失败，请稍后重试', '暂时无法提取信息', '网络异常，请稍后重试')),
    'app/services/meeting/detail/meeting_hotword_repository.cpp': (
        'server replies that mean success, compared with resMessage', ('请求成功', '成功')),
    'app/services/meeting/detail/meeting_clipboard_markdown.cpp': (
        'the mind map titles of every locale, recognised in pasted markdown',
        ('แผนผังความคิด|マインドマップ|思維導圖|思维导图|思维導圖|脑图|腦圖|마인드맵)$',)),
    'app/services/meeting/recordings/recording_list_time.cpp': (
        "the Chinese and Japanese locales' own weekday prefixes (parsed off the system's day names) and "
        'date words, used only when the locale is that language',
        ('星期', '周', '本周', '上周', '今週の', '先週の', '月', '日', '年')),
    'app/services/calendar/entry/schedule_detail_plan.cpp': (
        "the day-of-month suffix of the Chinese and Japanese schedule time line, chosen by the language",
        (' 日',)),
    'app/services/meeting/recording/meeting_record_start_time.cpp': (
        'the date pattern of the Chinese and Japanese locales, chosen by the language', ('M月d日 HH:mm',)),
    'app/services/meeting/window/meeting_app_detector.cpp': (
        'window titles of the meeting apps, compared with what the apps show',
        ('腾讯会议', '会议', '研讨会', '视频会议', '飞书会议', '通话', '钉钉会议', '语音会议', '加入会议', '加入會議')),
    'host/desktop/desktop_meeting_detection_channel.cpp': (
        'window titles and names of the meeting apps, compared with what the apps show',
        ('腾讯会议', '会议', '研讨会', '飞书', '钉钉', '钉钉会议')),
    'app/services/meeting/meeting_mind_map_renderer.cpp': (
        "the renderer's failure value; no screen shows it, the picture shows its own failure state",
        ('思维导图 PNG 编码失败',)),
    'app/theme/design_style/nolk_theme_style.cpp': (
        "the styles' fixed names; no screen shows them, the theme picker names a style by its settingsTheme key",
        ('经典', '晕染', '墨', '纸感', '鎏金', '金色液体玻璃')),
    'app/models/chat/weather_card_data.cpp': (
        "the weather server's wind directions and force unit, parsed from its answer",
        ('级', '北风', '东北风', '东风', '东南风', '南风', '西南风', '西风', '西北风')),
    'app/pages/translation/face_to_face_translation_page.cpp': (
        "the translation service's fixed failure text of a join that was not confirmed, the same in every locale",
        ('RTC 频道连接超时，请重试',)),
    'app/widgets/business/chat_reply/weather_charts.cpp': ("the weather server's force unit, stripped from its text", ('级',)),
    'app/services/calendar/calendar_schedule.cpp': (
        "the backend's status word for a finished brief item, compared with what it sends", ('已完成',)),
    'app/services/calendar/calendar_date_format.cpp': (
        "the Chinese calendar's own day and month names, shown only for a Chinese UI",
        ('初一', '初二', '初三', '初四', '初五', '初六', '初七', '初八', '初九', '初十', '十一', '十二', '十三', '十四',
         '十五', '十六', '十七', '十八', '十九', '二十', '廿一', '廿二', '廿三', '廿四', '廿五', '廿六', '廿七', '廿八',
         '廿九', '三十', '正', '二', '三', '四', '五', '六', '七', '八', '九', '十', '冬', '腊', '闰', '月')),
    'app/services/system_calendar/system_calendar_operate_service.cpp': (
        "the operate summary for analytics and logs; no screen shows it, callers look only at its success",
        ('更新成功 ', ' 个，更新失败 ', ' 个', '删除成功 ', ' 个，删除失败 ')),
    'app/services/calendar_sync/system_calendar_push_service.cpp': (
        "the push pass's outcome for logs; no screen shows it, callers look only at its code",
        ('登录状态已失效', '未能读取系统日历', '无可同步日历', '无可同步日程', '同步接口失败', '同步成功，更新成功 ',
         ' 个，更新失败 ', ' 个，删除成功 ', ' 个，删除失败 ', ' 个')),
    'app/services/calendar_sync/calendar_oauth_pollers.cpp': (
        "the pollers' fixed failure messages; no screen shows them, the sync notifier derives a status from them",
        ('授权已过期，请重新连接', '连接失败，请重新授权。', '已取消授权', 'Google 授权超时，请重试', 'Outlook 授权超时，请重试',
         '获取授权链接失败', '无法打开浏览器，请重试')),
    'app/services/calendar_sync/calendar_sync_state.cpp': (
        "the word for expired in the backend's and the pollers' messages, compared with them", ('过期',)),
    'app/utils/weather_pictures.cpp': (
        "the weather server's detail labels, matched to their icons",
        ('风力', '湿度', '降雨概率', '紫外线指数', '穿衣建议', '空气质量')),
}
HAN = re.compile('[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0003134f]')

LOG_FUNCTIONS = ('debug', 'info', 'warning', 'error', 'write')
# Calls that make a string of the literal they are given, and so still write the tag there.
STRING_WRAPPERS = {'QStringLiteral', 'QLatin1String', 'QLatin1StringView', 'QStringView', 'QString', 'QByteArray',
                   'fromLatin1', 'fromUtf8', 'fromUtf16', 'fromLocal8Bit'}
TAG_CONSTANT = re.compile(r'^k\w*Tag$')

SPECIFIERS = {'static', 'virtual', 'inline', 'constexpr', 'consteval', 'friend', 'explicit', 'extern',
              'Q_INVOKABLE', 'Q_SLOT', 'Q_SIGNAL'}
SCOPE_KEYWORDS = {'class', 'struct', 'union', 'namespace'}


class Token:
    __slots__ = ('kind', 'text', 'line')

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return f'{self.kind}:{self.text}@{self.line}'


IDENT = re.compile(r'[A-Za-z_]\w*')
NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|['\w.])*")
STRING_PREFIX = re.compile(r'(?:u8|u|U|L)?R?$')


def after_block_comment(text, i, line):
    """The index and line after the /* comment that starts at text[i]."""
    end = text.find('*/', i + 2)
    end = len(text) if end < 0 else end + 2
    return end, line + text.count('\n', i, end)


def tokens(text):
    """The tokens of C++ source: identifiers, numbers, strings (their text, escapes kept), punctuation.
    Comments and preprocessor lines are left out."""
    out, i, line, n = [], 0, 1, len(text)
    at_line_start, last_end = True, -1
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in ' \t\r\f\v':
            i += 1
            continue
        if c == '#' and at_line_start:
            # A directive runs to the end of the line, continued lines too.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    line += 1
                    i += 1
                elif text.startswith('/*', i):
                    i, line = after_block_comment(text, i, line)
                    continue
                i += 1
            continue
        at_line_start = False
        if text.startswith('//', i):
            end = text.find('\n', i)
            i = n if end < 0 else end
            continue
        if text.startswith('/*', i):
            i, line = after_block_comment(text, i, line)
            continue
        if c == '"' or c == "'":
            prefix = out[-1].text if out and out[-1].kind == 'ident' and last_end == i else ''
            if not STRING_PREFIX.match(prefix):
                prefix = ''
            raw = c == '"' and prefix.endswith('R')
            if prefix:
                out.pop()  # the encoding prefix belongs to the literal
            start = line
            if raw:
                open_paren = text.find('(', i + 1)
                delimiter = ')' + text[i + 1:open_paren] + '"'
                end = text.find(delimiter, open_paren)
                end = n if end < 0 else end
                body, i = text[open_paren + 1:end], end + len(delimiter)
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != '\n':
                    j += 2 if text[j] == '\\' else 1
                body, i = text[i + 1:j], j + 1
            line += body.count('\n')
            out.append(Token('string' if c == '"' else 'char', body, start))
            # A user-defined suffix (u"x"_s) belongs to the literal.
            suffix = IDENT.match(text, i)
            if suffix and suffix.group().startswith('_'):
                i = suffix.end()
            continue
        if c.isdigit() or (c == '.' and i + 1 < n and text[i + 1].isdigit()):
            m = NUMBER.match(text, i)
            out.append(Token('number', m.group(), line))
            i = m.end()
            continue
        m = IDENT.match(text, i)
        if m:
            out.append(Token('ident', m.group(), line))
            i = last_end = m.end()
            continue
        if text.startswith('::', i) or text.startswith('->', i):
            out.append(Token('punct', text[i:i + 2], line))
            i += 2
            continue
        out.append(Token('punct', c, line))
        i += 1
    return out


def source_files(root, tops):
    for top in tops:
        for directory, folders, names in os.walk(os.path.join(root, top)):
            folders.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, '/'), path


def skip_angles(toks, i):
    """The index after the template argument list that opens at toks[i] ('<')."""
    depth, parens = 0, 0
    while i < len(toks):
        t = toks[i].text
        if t in '([':
            parens += 1
        elif t in ')]':
            parens -= 1
        elif parens == 0 and t == '<':
            depth += 1
        elif parens == 0 and t == '>':
            depth -= 1
            if depth == 0:
                return i + 1
        elif parens == 0 and t in (';', '{', '}'):
            return i
        i += 1
    return i


def declaration_scopes(toks):
    """For each token, whether it stands where declarations do (file, namespace or class scope)
    rather than in a function body, an initialiser or a lambda."""
    at_declaration = []
    stack = []  # True for a scope of declarations
    statement = 0  # index where the current statement began
    parens = 0
    for i, tok in enumerate(toks):
        here = all(stack)
        at_declaration.append(here and parens == 0)
        t = tok.text
        if tok.kind != 'punct':
            continue
        if t == '(':
            parens += 1
        elif t == ')':
            parens = max(0, parens - 1)
        elif t == '{':
            opens = False
            if here and parens == 0:
                words, k = [], statement
                while k < i:
                    if toks[k].text == 'template' and k + 1 < i and toks[k + 1].text == '<':
                        k = skip_angles(toks, k + 1)
                        continue
                    if toks[k].kind == 'ident':
                        words.append(toks[k].text)
                    k += 1
                head = [w for w in words if w not in ('inline', 'export')]
                opens = bool(head) and head[0] in SCOPE_KEYWORDS | {'extern'} and '=' not in [
                    x.text for x in toks[statement:i]]
                if head and head[0] == 'extern' and not (i > 0 and toks[i - 1].kind == 'string'):
                    opens = False
            stack.append(opens)
            statement = i + 1
        elif t == '}':
            if stack:
                stack.pop()
            statement = i + 1
        elif t == ';' and parens == 0:
            statement = i + 1
        elif t == ':' and i > 0 and toks[i - 1].text in ('public', 'private', 'protected', 'slots', 'signals',
                                                          'Q_SLOTS', 'Q_SIGNALS'):
            statement = i + 1
    return at_declaration


def has_nodiscard_before(toks, i):
    """Whether the specifiers before toks[i] carry [[nodiscard]]."""
    j = i - 1
    while j >= 0:
        t = toks[j].text
        if t in SPECIFIERS:
            j -= 1
        elif t == ']' and j > 0 and toks[j - 1].text == ']':
            k = j - 2
            while k > 0 and not (toks[k].text == '[' and toks[k - 1].text == '['):
                k -= 1
            if any(x.text == 'nodiscard' for x in toks[k:j]):
                return True
            j = k - 2
        else:
            return False
    return False


def check_tasks(rel, toks, problems):
    scopes = declaration_scopes(toks)
    for i in range(len(toks) - 3):
        if not (toks[i].text == 'QCoro' and toks[i + 1].text == '::' and toks[i + 2].text == 'Task'):
            continue
        if not scopes[i] or (i > 0 and toks[i - 1].text in ('::', '->', '<', ',', '(')):
            continue
        after = skip_angles(toks, i + 3) if i + 3 < len(toks) and toks[i + 3].text == '<' else i + 3
        if after + 1 >= len(toks) or toks[after].kind != 'ident' or toks[after + 1].text != '(':
            continue  # a variable, a type, or a qualified (out-of-line) definition
        if toks[after].text == 'operator':
            continue
        if not has_nodiscard_before(toks, i):
            problems.append((rel, toks[i].line, 'task-nodiscard',
                             f'{toks[after].text}() returns a QCoro::Task: declare it [[nodiscard]]'))


def check_channels(rel, toks, product, names, problems):
    for i, tok in enumerate(toks):
        if tok.kind != 'string':
            continue
        text = tok.text
        held = False
        if i >= 2 and toks[i - 1].text in ('=', '{', '(') and toks[i - 2].kind == 'ident':
            held = bool(CHANNEL_HOLDER.search(toks[i - 2].text)) and (
                toks[i - 1].text != '(' or toks[i - 2].text[0].isupper() or 'Channel' in toks[i - 2].text)
        if product and (CHANNEL_SHAPE.match(text) or held):
            where = f'"{text}"'
        elif text in names:
            where = f'"{text}" is {names[text]}'
        else:
            continue
        homes = ' or '.join(CHANNEL_HOMES)
        problems.append((rel, tok.line, 'channel-name', f'{where}: name channels once, in {homes}'))


def matching(toks, i, step):
    """The index of the bracket that matches the one at toks[i], walking by step."""
    opening, closing = toks[i].text, {'(': ')', ')': '('}[toks[i].text]
    depth, j = 0, i
    while 0 <= j < len(toks):
        if toks[j].kind == 'punct' and toks[j].text == opening:
            depth += 1
        elif toks[j].kind == 'punct' and toks[j].text == closing:
            depth -= 1
            if depth == 0:
                return j
        j += step
    return j


def operand(toks, i, step):
    """The tokens of the operand that ends (step -1) or begins (step 1) at toks[i]: literals and
    names, with their qualifiers, member accesses and call arguments."""
    n, out = len(toks), []
    while 0 <= i < n:
        t = toks[i]
        if t.kind == 'punct' and t.text == ('(' if step > 0 else ')'):
            j = matching(toks, i, step)
            out.extend(toks[min(i, j):max(i, j) + 1])
            i = j + step
            if step < 0 and 0 <= i < n and toks[i].kind == 'ident':
                out.append(toks[i])
                i += step
        elif t.kind in ('ident', 'string', 'char', 'number'):
            out.append(t)
            i += step
            if step > 0 and i < n and toks[i].text == '(':
                j = matching(toks, i, step)
                out.extend(toks[i:j + 1])
                i = j + 1
        else:
            break
        if not (0 <= i < n and toks[i].text in ('::', '.', '->')):
            break
        out.append(toks[i])
        i += step
    return out


def check_channel_concatenation(rel, toks, names, problems):
    constants, seen = set(names.values()), set()
    for i, tok in enumerate(toks):
        if tok.kind != 'punct' or tok.text != '+':
            continue
        before = toks[i - 1] if i > 0 else None
        after = toks[i + 1] if i + 1 < len(toks) else None
        if (before and before.text == '+' and before.kind == 'punct') or (after and after.text == '+'):
            continue  # ++
        right_start = i + 2 if after and after.text == '=' else i + 1
        sides = [operand(toks, i - 1, -1), operand(toks, right_start, 1)]
        literals = [[t for t in side if t.kind == 'string'] for side in sides]
        held = [any(t.kind == 'ident' and (CHANNEL_CONSTANT.match(t.text) or t.text in constants) for t in side)
                for side in sides]
        piece = next((t for side in literals for t in side if CHANNEL_PIECE.match(t.text)), None)
        joined = next((t for k in (0, 1) if held[k] for t in literals[1 - k] if CHANNEL_SUFFIX.match(t.text)), None)
        found = piece or joined
        if found and (found.line, found.text) not in seen:
            seen.add((found.line, found.text))
            homes = ' or '.join(CHANNEL_HOMES)
            problems.append((rel, tok.line, 'channel-name',
                             f'a channel name put together with + ("{found.text}"): name it whole, once, in {homes}'))


def channel_constants(root):
    names = {}
    for home in CHANNEL_HOMES:
        path = os.path.join(root, home)
        if not os.path.exists(path):
            continue
        with open(path, encoding='utf-8') as file:
            toks = tokens(file.read())
        for i, tok in enumerate(toks):
            if tok.kind == 'string' and i >= 2 and toks[i - 1].text == '=':
                names[tok.text] = toks[i - 2].text
    return names


def tag_constants(files):
    found = {}
    for rel, toks in files:
        for i, tok in enumerate(toks):
            if tok.kind == 'string' and i >= 2 and toks[i - 1].text in ('=', '{'):
                name = toks[i - 2].text
                if TAG_CONSTANT.match(name):
                    found.setdefault(tok.text, set()).add(name)
    return found


def wrapped_literal(toks, j):
    """The index of the literal an argument at toks[j] gives through a string call
    (QStringLiteral("x"), QString::fromLatin1("x")), else j."""
    k = j
    while k + 2 < len(toks) and toks[k].kind == 'ident' and toks[k + 1].text == '::':
        k += 2  # QString::fromUtf8
    if (k + 3 < len(toks) and toks[k].kind == 'ident' and toks[k].text in STRING_WRAPPERS
            and toks[k + 1].text == '(' and toks[k + 2].kind == 'string' and toks[k + 3].text in (')', ',')):
        return k + 2
    return j


def check_log_tags(rel, toks, constants, problems):
    for i in range(len(toks) - 4):
        if not (toks[i].text == 'Log' and toks[i + 1].text == '::' and toks[i + 2].text in LOG_FUNCTIONS
                and toks[i + 3].text == '('):
            continue
        j = i + 4
        if toks[i + 2].text == 'write':
            while j < len(toks) and toks[j].text not in (',', ')'):
                j += 1
            j += 1
        j = wrapped_literal(toks, j)
        if j < len(toks) and toks[j].kind == 'string':
            known = constants.get(toks[j].text)
            hint = f'use {" or ".join(sorted(known))}' if known else 'name it once as a constant'
            problems.append((rel, toks[j].line, 'log-tag', f'the tag "{toks[j].text}" is a literal: {hint}'))


def check_clock(rel, toks, problems, used):
    if rel.startswith(CLOCK_HOME):
        return
    for i, tok in enumerate(toks):
        if tok.kind != 'ident':
            continue
        t, what = tok.text, None
        nxt = toks[i + 2].text if i + 2 < len(toks) and toks[i + 1].text == '::' else None
        if t in CLOCK_CALLS and nxt in CLOCK_CALLS[t]:
            what = f'{t}::{nxt}'
        elif t in CLOCK_TYPES or STD_CLOCKS.match(t):
            what = t
        elif t in CLOCK_FUNCTIONS and i + 1 < len(toks) and toks[i + 1].text == '(':
            what = t
        elif t == 'time' and i + 1 < len(toks) and toks[i + 1].text == '(' and (
                i == 0 or toks[i - 1].text in ('::', '=', '(', ',', 'return')):
            what = 'time'
        if what is None:
            continue
        if (rel, what) in CLOCK_ALLOWED:
            used.add((rel, what))
            continue
        problems.append((rel, tok.line, 'clock',
                         f'{what} reads real time: use Clock::current() (runtime/clock/clock.h) '
                         'or add the site to the allow-list in scripts/check_code_rules.py with why'))


def log_call_strings(toks):
    """The indexes of the string tokens inside the parentheses of a Log call."""
    inside = set()
    for i in range(len(toks) - 3):
        if not (toks[i].text == 'Log' and toks[i + 1].text == '::' and toks[i + 2].text in LOG_FUNCTIONS
                and toks[i + 3].text == '('):
            continue
        depth, j = 0, i + 3
        while j < len(toks):
            t = toks[j].text if toks[j].kind == 'punct' else None
            if t == '(':
                depth += 1
            elif t == ')':
                depth -= 1
                if depth == 0:
                    break
            elif toks[j].kind == 'string':
                inside.add(j)
            j += 1
    return inside


def han_literals(rel, toks):
    """(line, text, reason) of each Han literal in a file; reason None when it is not allowed."""
    logged = log_call_strings(toks)
    reason, allowed = HAN_ALLOWED.get(rel, (None, ()))
    found = []
    for i, tok in enumerate(toks):
        if tok.kind != 'string' or not HAN.search(tok.text):
            continue
        if i in logged:
            found.append((tok.line, tok.text, 'a log line'))
        else:
            found.append((tok.line, tok.text, reason if tok.text in allowed else None))
    return found


def check_han(rel, toks, problems, used):
    for line, text, reason in han_literals(rel, toks):
        if reason is None:
            problems.append((rel, line, 'han-literal',
                             f'"{text}" is a text in Chinese: take it from the catalogue (app/l10n, S), '
                             'or, if it is data and not a text, add it to HAN_ALLOWED in '
                             'scripts/check_code_rules.py with why'))
        elif rel in HAN_ALLOWED and reason != 'a log line':
            used.add((rel, text))


INLINE_PROVIDER = re.compile(r'^inline const (?:Family<|\w*Provider<).*?(\w+) *\{', re.M)


def check_inline_providers(root, rel, problems):
    if not os.path.exists(os.path.join(root, rel[:-2] + '.cpp')):
        return  # nowhere else to define it
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as file:
        text = file.read()
    for match in INLINE_PROVIDER.finditer(text):
        line = text.count('\n', 0, match.start()) + 1
        problems.append((rel, line, 'inline-provider',
                         f'{match.group(1)} is defined inline: declare it extern here and define it in '
                         f'{os.path.basename(rel[:-2])}.cpp (scripts/outline_providers.py)'))


def check(root):
    problems = []
    product = [(rel, tokens(open(path, encoding='utf-8', errors='replace').read()))
               for rel, path in source_files(root, PRODUCT)]
    testing = [(rel, tokens(open(path, encoding='utf-8', errors='replace').read()))
               for rel, path in source_files(root, TESTING)]
    names = channel_constants(root)
    constants = tag_constants(product)
    used, han_used = set(), set()
    for rel, toks in product:
        if rel not in CHANNEL_HOMES:
            check_channels(rel, toks, True, names, problems)
            check_channel_concatenation(rel, toks, names, problems)
        check_log_tags(rel, toks, constants, problems)
        check_clock(rel, toks, problems, used)
        check_han(rel, toks, problems, han_used)
        if rel.endswith('.h'):
            check_inline_providers(root, rel, problems)
    for rel, toks in testing:
        check_channels(rel, toks, False, names, problems)
    for rel, toks in product + testing:
        if rel.endswith('.h'):
            check_tasks(rel, toks, problems)
    with open(os.path.abspath(__file__), encoding='utf-8') as script:
        script_lines = script.read().splitlines()
    for rel, what in sorted(set(CLOCK_ALLOWED) - used):
        entry = f"('{rel}', '{what}')"
        line = next((n for n, text in enumerate(script_lines, 1) if entry in text), 0)
        problems.append(('scripts/check_code_rules.py', line, 'clock',
                         f'the allow-list names {what} in {rel}, which no longer reads it: remove the entry'))
    for rel, (_, texts) in sorted(HAN_ALLOWED.items()):
        for text in texts:
            if (rel, text) not in han_used:
                line = next((n for n, written in enumerate(script_lines, 1) if f"'{rel}'" in written), 0)
                problems.append(('scripts/check_code_rules.py', line, 'han-literal',
                                 f'HAN_ALLOWED names "{text}" in {rel}, which no longer has it: remove it'))
    return sorted(problems), len(product) + len(testing)


def han_inventory(root):
    """Every Han literal that stays in the program's code, with its reason."""
    out = []
    for rel, path in source_files(root, PRODUCT):
        with open(path, encoding='utf-8', errors='replace') as file:
            for line, text, reason in han_literals(rel, tokens(file.read())):
                out.append(f'{rel}:{line}: "{text}": {reason or "NOT ALLOWED"}')
    return out


def main():
    args = sys.argv[1:]
    if '--han' in args:
        args.remove('--han')
        for entry in han_inventory(args[0] if args else ROOT):
            print(entry)
    root = args[0] if args else ROOT
    problems, count = check(root)
    if problems:
        for rel, line, rule, message in problems:
            print(f'{rel}:{line}: [{rule}] {message}', file=sys.stderr)
        print(f'check_code_rules: {len(problems)} problem(s)', file=sys.stderr)
        return 1
    print(f'check_code_rules: {count} files, channel names, task results, log tags, clock reads, Han literals and providers as written')
    return 0


if __name__ == '__main__':
    sys.exit(main())
