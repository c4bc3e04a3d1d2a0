#!/usr/bin/env node
// Syntax test files from the reference TextMate tokenizer, and a reference run of such files.
//
//   node syntax_tests.js write GRAMMAR.json INPUT OUTPUT SYNTAX_PATH COMMENT [MAX_SAMPLES]
//       Writes a syntax test whose sample lines are lines of INPUT and which asserts, for every
//       token of every sample line, the token's innermost scope (a run of carets under the token,
//       or "<-" where carets cannot reach). The scopes are those of the final text, assertion
//       lines included: a sample line is followed by its assertion lines only when the tokenizer
//       leaves them in the state the sample line ended in. Lines in which one of the classes of
//       difference of tokenize.js may begin are left out of the text, and so are lines that the
//       test parser would read as assertions. At most MAX_SAMPLES (default 80) asserted lines,
//       spread over the first 1200 lines of INPUT.
//   node syntax_tests.js check GRAMMAR.json TEST_FILE
//       Runs a syntax test file against the reference tokenizer (selectors: names in order,
//       optionally followed by " - " and excluded names) and prints every failure; exit code 1
//       when any assertion fails. Keeps the hand-written tests honest.
'use strict';
const fs = require('fs');
const vsctm = require('vscode-textmate');
const { load_grammar, code_point_index } = require('./tokenize.js');

const NAME_CAPTURE = /\$(\d|\{\d)/;
const MAX_LINES = 1200;

function make_events() {
    return {
        pending: [],
        empty_begins: new Set(),
        add(kind, content, col) { this.pending.push([kind, content, col]); },
        reset() { this.pending.length = 0; this.empty_begins.clear(); },
    };
}

// Tokenises one line. `clean` is false when a class of difference may begin inside it, or a
// token's scope may come from a name with a capture reference (`templates`); `at_end` is true
// when a class may begin at the line's end, where it changes no character of this line but may
// change the start of the next. The lexer reads \G of TextMate grammars as this tokenizer does, so
// the places of the anchor-G class count for neither.
function tokenize(grammar, events, templates, line, stack) {
    events.reset();
    const r = grammar.tokenizeLine(line, stack);
    const map = code_point_index(line);
    const length = map[line.length];
    let clean = true;
    let at_end = false;
    for (const [kind, content, col] of events.pending) {
        if (content !== line + '\n' || kind === 'anchor-G') continue;
        if (code_point_index(content)[Math.min(col, content.length)] < length) clean = false;
        else at_end = true;
    }
    const tokens = [];
    for (const t of r.tokens) {
        const begin = map[Math.min(t.startIndex, line.length)];
        const end = map[Math.min(t.endIndex, line.length)];
        if (end <= begin) continue;
        if (t.scopes.some((s) => templates.some((x) => x.test(s)))) clean = false;
        tokens.push({ begin, end, scopes: t.scopes });
    }
    return { stack: r.ruleStack, tokens, clean, at_end };
}

// Scope names written with a capture reference ("storage.type.$1.c"), as patterns over the names
// the reference tokenizer makes of them.
function capture_name_templates(raw) {
    const names = new Set();
    const walk = (v) => {
        if (Array.isArray(v)) { v.forEach(walk); return; }
        if (!v || typeof v !== 'object') return;
        for (const [k, x] of Object.entries(v)) {
            if ((k === 'name' || k === 'contentName') && typeof x === 'string' && NAME_CAPTURE.test(x))
                names.add(x);
            else walk(x);
        }
    };
    walk(raw);
    const escape = (t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    return [...names].flatMap((n) => n.split(/\s+/)).filter((n) => NAME_CAPTURE.test(n)).map((n) =>
        new RegExp('^' + n.split(/\$\d+|\$\{\d+:[^}]*\}/).map(escape).join('.*') + '$'));
}

// The assertion lines for a sample line's tokens (code-point columns; assertion lines are ASCII
// up to their carets, so a caret's column is its code-point column).
function assertion_lines(sample, tokens, comment) {
    const chars = Array.from(sample);
    const width = comment.length;
    const lines = [];
    for (const t of tokens) {
        const scope = t.scopes[t.scopes.length - 1];
        const before = chars.slice(0, t.begin).join('');
        if (t.begin === 0) {
            lines.push(`${comment} <- ${scope}`);
        } else if (t.begin >= width) {
            lines.push(comment + ' '.repeat(t.begin - width) + '^'.repeat(t.end - t.begin) + ' ' + scope);
        } else if (/^[ \t]*$/.test(before)) {
            lines.push(`${before}${comment} <- ${scope}`);
        } else if (t.end > width) {
            lines.push(comment + '^'.repeat(t.end - width) + ' ' + scope);
        }
    }
    return lines;
}

// Whether the test parser would take the line for an assertion line.
function looks_like_assertion(line, comment) {
    const at = line.indexOf(comment);
    if (at < 0) return false;
    const rest = line.slice(at + comment.length);
    return rest.includes('^') || rest.includes('<-');
}

// The line put after every line at whose end a class may begin: both tokenizers leave a context
// that ends with "(?!\G)" by its second code point at the latest, so the next sample line starts
// in the same state for both.
const RESYNC = ' ';

async function write(grammar_path, input, output, syntax_path, comment, max_samples) {
    const events = make_events();
    const { grammar, raw } = await load_grammar(grammar_path, events);
    const templates = capture_name_templates(raw);
    const header = `${comment} SYNTAX TEST "${syntax_path}"`;
    const first = tokenize(grammar, events, templates, header, vsctm.INITIAL);
    const root = grammar.tokenizeLine('', vsctm.INITIAL).ruleStack;
    if (!first.clean || !first.stack.equals(root))
        throw new Error(`the header line changes the tokenizer's state: ${header}`);
    const out = [header];
    let stack = first.stack;
    let after_end_class = first.at_end;
    const resync = () => {
        out.push(RESYNC);
        stack = tokenize(grammar, events, templates, RESYNC, stack).stack;
        after_end_class = false;
    };
    if (after_end_class) resync();
    let samples = 0;
    const text = fs.readFileSync(input, 'utf8');
    const lines = text.split('\n');
    if (lines.length && lines[lines.length - 1] === '') lines.pop();
    // Asserted lines are spread over the input's first lines (a file's head is often one
    // comment); the lines between them stay in the text unasserted.
    const used = lines.slice(0, MAX_LINES);
    const stride = Math.max(1, Math.floor(used.length / max_samples));
    let due = 0;
    used.forEach((line, i) => {
        if (line.includes('\r') || looks_like_assertion(line, comment)) return;
        const r = tokenize(grammar, events, templates, line, stack);
        if (!r.clean) return;
        out.push(line);
        stack = r.stack;
        after_end_class = r.at_end;
        if (i < due || samples >= max_samples || r.tokens.length < 2) {
            if (after_end_class) resync();
            return;
        }
        const asserts = assertion_lines(line, r.tokens, comment);
        if (!asserts.length) return;
        // The assertion lines must leave the tokenizer where the sample line left it, so that
        // the text after them is tokenised as it would be without them.
        let after = stack;
        let end_class = after_end_class;
        for (const a of asserts) {
            const ar = tokenize(grammar, events, templates, a, after);
            if (!ar.clean || !ar.stack.equals(stack)) {
                if (after_end_class) resync();
                return;
            }
            after = ar.stack;
            end_class = ar.at_end;
        }
        out.push(...asserts);
        after_end_class = end_class;
        if (after_end_class) resync();
        ++samples;
        due = i + stride;
    });
    fs.writeFileSync(output, out.join('\n') + '\n');
    // The scopes were taken line by line in the order of the final text; check them on it.
    const failures = await check(grammar_path, output, true);
    if (failures) throw new Error(`${output}: ${failures} assertions fail on the final text`);
}

// The syntax test parser (as the editor's), for the check.
function parse_test(text) {
    const lines = text.split(/\r\n|\r|\n/);
    if (lines.length && lines[lines.length - 1] === '') lines.pop();
    const h = /^(.*?)SYNTAX TEST[^"]*"([^"]*)"(.*)$/.exec(lines[0]);
    if (!h) throw new Error('bad header');
    const start = h[1].trim();
    const end = h[3].trim();
    const assertions = [];
    let sample = 1;
    lines.forEach((line, i) => {
        const at = line.indexOf(start);
        if (at < 0) { sample = i + 1; return; }
        const after = at + start.length;
        const caret = line.indexOf('^', after);
        let column, length, sel_begin;
        if (caret >= 0) {
            let e = caret;
            while (line[e] === '^') ++e;
            column = caret + 1; length = e - caret; sel_begin = e;
        } else {
            const arrow = line.indexOf('<-', after);
            if (arrow < 0) { sample = i + 1; return; }
            column = at + 1; length = 1; sel_begin = arrow + 2;
        }
        let sel_end = line.length;
        if (end) { const e = line.indexOf(end, sel_begin); if (e >= 0) sel_end = e; }
        assertions.push({ selector: line.slice(sel_begin, sel_end).trim(), line: sample, column, length });
    });
    return { lines, assertions };
}

function name_matches(selector_name, scope_name) {
    return scope_name === selector_name || scope_name.startsWith(selector_name + '.');
}

function sequence_matches(names, scopes) {
    let k = 0;
    for (const s of scopes) if (k < names.length && name_matches(names[k], s)) ++k;
    return k === names.length;
}

function selector_matches(selector, scopes) {
    const [include, ...excludes] = selector.split(/\s+-\s+/);
    if (!sequence_matches(include.split(/\s+/).filter(Boolean), scopes)) return false;
    return !excludes.some((x) => sequence_matches(x.split(/\s+/).filter(Boolean), scopes));
}

async function check(grammar_path, test_path, quiet) {
    const { grammar } = await load_grammar(grammar_path, null);
    const { lines, assertions } = parse_test(fs.readFileSync(test_path, 'utf8'));
    // Per line, the scopes of every code point.
    const scopes = [];
    let stack = vsctm.INITIAL;
    for (const line of lines) {
        const r = grammar.tokenizeLine(line, stack);
        stack = r.ruleStack;
        const map = code_point_index(line);
        const per = [];
        for (const t of r.tokens) {
            const b = map[Math.min(t.startIndex, line.length)];
            const e = map[Math.min(t.endIndex, line.length)];
            for (let c = b; c < e; ++c) per[c] = t.scopes;
        }
        scopes.push(per);
    }
    let failures = 0;
    for (const a of assertions) {
        for (let i = 0; i < a.length; ++i) {
            const s = scopes[a.line - 1][a.column - 1 + i] || [];
            if (selector_matches(a.selector, s)) continue;
            ++failures;
            if (!quiet)
                console.log(`${test_path}:${a.line}:${a.column + i}: [${a.selector}] does not match scope [${s.join(' ')}]`);
        }
    }
    return failures;
}

const [mode, ...args] = process.argv.slice(2);
if (mode === 'write') {
    const [grammar_path, input, output, syntax_path, comment, max] = args;
    write(grammar_path, input, output, syntax_path, comment, max ? Number(max) : 80)
        .catch((e) => { console.error(e); process.exit(1); });
} else if (mode === 'check') {
    check(args[0], args[1], false)
        .then((n) => process.exit(n ? 1 : 0))
        .catch((e) => { console.error(e); process.exit(1); });
} else {
    console.error('usage: syntax_tests.js write|check ...');
    process.exit(2);
}
