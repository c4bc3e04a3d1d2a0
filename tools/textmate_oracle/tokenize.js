#!/usr/bin/env node
// The reference scopes for the lexer's differential test, and the reference tokenizer's speed for
// the lexer benchmark.
//
//   node tokenize.js expect GRAMMAR.json INPUT OUTPUT
//       Tokenises INPUT line by line with the grammar (the JSON that syntax/tm_grammar_check.py
//       turns into a property list, capture "patterns" removed) and writes each line's scopes
//       run-length encoded, with the places where a named class of difference may begin.
//   node tokenize.js expect-many GRAMMAR.json OUTPUT_DIR [--with OTHER.json]... INPUT...
//       As "expect" for each INPUT (the grammar loaded once), written to OUTPUT_DIR/<n>.txt, n
//       the input's place in the list from 0. Each OTHER grammar (converted alike) is loaded
//       when GRAMMAR includes its scope, as an editor with those grammars installed does;
//       without --with, includes of other grammars find nothing.
//   node tokenize.js bench GRAMMAR.json INPUT
//       Prints "bytes seconds" for tokenizeLine over every line of INPUT.
//   node tokenize.js bench2 GRAMMAR.json INPUT ROUNDS
//       Prints "round bytes seconds" for each of ROUNDS loops of tokenizeLine2 over every line of
//       INPUT (the grammar loaded and warmed up once).
//   node tokenize.js peak GRAMMAR.json INPUT
//       Loads the grammar, runs tokenizeLine2 over every line of INPUT once and prints the
//       process's peak resident memory in kB.
//   node tokenize.js load GRAMMAR.json LINE [RUNS]
//       Prints "load_seconds first_line_seconds": loadGrammar in a fresh registry and the first
//       tokenizeLine of LINE after it (medians of RUNS, default 5).
//
// Output of "expect" (one record per line):
//   S <id> <scope path>      a scope path: names outermost first, each followed by one blank
//   L <line> <n>x<id> ...    runs of code points of line <line> (0-based, LF not included)
//   E <line> <class> <col> <end>
//                            the class decided the match over code points <col> to <end> (not
//                            included) of <line>: a difference there may be of <class>
//
// The classes, each with its detector (the places where the lexer's rules and this tokenizer's
// differ by design):
//   empty-match   a match rule matched the empty string: this tokenizer ends the line there. The
//                 lexer does the same for TextMate grammars (a difference here is a fault); the
//                 class stays for grammars in the lexer's own format, whose match rules never
//                 match empty. The class covers the rest of the line.
//   anchor-G      \G where this tokenizer does not allow it (away from the end of the rule's begin
//                 match): detected where running the patterns with \G allowed at the search
//                 position picks another winner; the class covers the search position to the
//                 later end of the two winners' matches. The lexer reads \G of TextMate grammars the
//                 same way, so a difference here is a fault; the class stays for grammars in the
//                 lexer's own format, whose \G matches at each search start.
//   empty-push    a begin rule matched the empty string a second time at the same place of a
//                 line: this tokenizer stops a rule that pushes itself again without advancing
//                 and ends the line; the lexer pushes up to its loop guard. The class covers the
//                 rest of the line.
//   escape-N-O    a pattern holding \N or \O matched: this tokenizer's regex syntax reads them
//                 as "any code point but LF" and "any code point"; the lexer's patterns (its own
//                 engine, and Oniguruma with Ruby syntax) read them as the letters N and O. The
//                 class covers the match.
//   name-capture  a scope name holding a capture reference ($1, ${1:/downcase}): this tokenizer
//                 puts the captured text in the name, and so does the lexer for the names of
//                 match patterns and captures; it keeps the names of begin rules (its contexts'
//                 scopes) as written. Detected by the test itself: the lexer's scope path holds
//                 "$" and a digit or "{".

'use strict';
const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

async function load_grammar(grammar_path, events, others = []) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
    await oniguruma.loadWASM(wasm);
    const text = fs.readFileSync(grammar_path, 'utf8');
    const raw = JSON.parse(text);
    // scope name -> [grammar text, file name, parsed] of every grammar that may be loaded
    const known = new Map();
    for (const other of others) {
        const other_text = fs.readFileSync(other, 'utf8');
        const other_raw = JSON.parse(other_text);
        known.set(other_raw.scopeName, [other_text, path.basename(other), other_raw]);
    }
    known.set(raw.scopeName, [text, path.basename(grammar_path), raw]);
    const match_rules = new Set();
    const begin_rules = new Set();
    const walk = (rule) => {
        if (!rule || typeof rule !== 'object') return;
        if (typeof rule.match === 'string') match_rules.add(rule.match);
        if (typeof rule.begin === 'string') begin_rules.add(rule.begin);
        for (const key of ['patterns']) if (Array.isArray(rule[key])) rule[key].forEach(walk);
        if (rule.repository) Object.values(rule.repository).forEach(walk);
    };
    for (const [, , parsed] of known.values()) walk(parsed);
    // The tokenizer writes a disallowed \G (or \A) as "\" and U+FFFF; this is the pattern as
    // written, with \G allowed.
    // An unescaped \N or \O.
    const super_dot = /(^|[^\\])(\\\\)*\\[NO]/;
    const original = (src) => src.replace(/\uFFFF/g, 'G');
    const onigLib = Promise.resolve({
        createOnigScanner(sources) {
            const scanner = new oniguruma.OnigScanner(sources);
            const anchored = sources.some((s) => s.includes('\uFFFF'));
            let with_g = null;
            return {
                findNextMatchSync(string, start, options) {
                    const r = scanner.findNextMatchSync(string, start, options);
                    if (!events) return r;
                    const content = typeof string === 'string' ? string : string.content;
                    if (r) {
                        const c = r.captureIndices[0];
                        const src = original(sources[r.index]);
                        if (super_dot.test(src)) events.add('escape-N-O', content, c.start, c.end);
                        if (c.start === c.end) {
                            if (match_rules.has(src)) {
                                events.add('empty-match', content, c.start, content.length);
                            } else if (begin_rules.has(src)) {
                                // The same begin rule matching empty again at the same place of
                                // the same line: a push loop.
                                const key = `${content}\u0000${c.start}\u0000${src}`;
                                if (events.empty_begins.has(key)) {
                                    events.add('empty-push', content, c.start, content.length);
                                }
                                events.empty_begins.add(key);
                            }
                        }
                    }
                    if (anchored) {
                        if (!with_g) with_g = new oniguruma.OnigScanner(sources.map(original));
                        const g = with_g.findNextMatchSync(string, start, options);
                        const same = (!r && !g) || (r && g && r.index === g.index &&
                            r.captureIndices[0].start === g.captureIndices[0].start &&
                            r.captureIndices[0].end === g.captureIndices[0].end);
                        if (!same) {
                            const ends = [r, g].filter((x) => x).map((x) => x.captureIndices[0].end);
                            events.add('anchor-G', content, start, Math.max(start + 1, ...ends));
                        }
                    }
                    return r;
                },
                dispose() { scanner.dispose(); if (with_g) with_g.dispose(); },
            };
        },
        createOnigString(s) { return new oniguruma.OnigString(s); },
    });
    const registry = new vsctm.Registry({
        onigLib,
        loadGrammar: async (scope) => known.has(scope)
            ? vsctm.parseRawGrammar(known.get(scope)[0], known.get(scope)[1]) : null,
    });
    const grammar = await registry.loadGrammar(raw.scopeName);
    return { grammar, raw };
}

function read_lines(input) {
    const text = fs.readFileSync(input, 'utf8');
    const lines = text.split('\n');
    if (lines.length && lines[lines.length - 1] === '') lines.pop();
    return { text, lines };
}

// UTF-16 index -> code point index within one line.
function code_point_index(line) {
    const map = new Array(line.length + 1);
    let cp = 0;
    for (let i = 0; i < line.length; ++i) {
        map[i] = cp;
        const u = line.charCodeAt(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < line.length) { map[i + 1] = cp; ++i; }
        ++cp;
    }
    map[line.length] = cp;
    return map;
}

function make_events() {
    const pending = [];
    return {
        pending,
        empty_begins: new Set(),
        add(kind, content, col, end) { pending.push([kind, content, col, end]); },
    };
}

async function expect(grammar_path, input, output) {
    const events = make_events();
    const { grammar } = await load_grammar(grammar_path, events);
    expect_one(grammar, events, input, output);
}

async function expect_many(grammar_path, output_dir, args) {
    const others = [];
    while (args.length >= 2 && args[0] === '--with') {
        others.push(args[1]);
        args = args.slice(2);
    }
    const inputs = args;
    const events = make_events();
    const { grammar } = await load_grammar(grammar_path, events, others);
    inputs.forEach((input, i) => expect_one(grammar, events, input, path.join(output_dir, `${i}.txt`)));
}

function expect_one(grammar, events, input, output) {
    const pending = events.pending;
    const { lines } = read_lines(input);
    const ids = new Map();
    const out = [];
    let stack = vsctm.INITIAL;
    lines.forEach((line, n) => {
        pending.length = 0;
        events.empty_begins.clear();
        const r = grammar.tokenizeLine(line, stack);
        stack = r.ruleStack;
        const map = code_point_index(line);
        const runs = [];
        for (const t of r.tokens) {
            const begin = map[Math.min(t.startIndex, line.length)];
            const end = map[Math.min(t.endIndex, line.length)];
            if (end <= begin) continue;
            const scope = t.scopes.join(' ') + ' ';
            let id = ids.get(scope);
            if (id === undefined) {
                id = ids.size;
                ids.set(scope, id);
                out.push(`S ${id} ${scope}`);
            }
            if (runs.length && runs[runs.length - 1][1] === id) runs[runs.length - 1][0] += end - begin;
            else runs.push([end - begin, id]);
        }
        out.push(`L ${n} ${runs.map((x) => `${x[0]}x${x[1]}`).join(' ')}`);
        const seen = new Set();
        for (const [kind, content, col, end] of pending) {
            // Only searches of this line (the tokenizer appends a LF to it).
            if (content !== line + '\n') continue;
            const cps = code_point_index(content);
            const cp = cps[Math.min(col, content.length)];
            const cp_end = Math.max(cp + 1, cps[Math.min(end, content.length)]);
            const key = `${kind} ${cp} ${cp_end}`;
            if (seen.has(key)) continue;
            seen.add(key);
            out.push(`E ${n} ${kind} ${cp} ${cp_end}`);
        }
    });
    fs.writeFileSync(output, out.join('\n') + '\n');
}

async function bench(grammar_path, input) {
    const { grammar } = await load_grammar(grammar_path, null);
    const { text, lines } = read_lines(input);
    // One warm-up pass over a part, then the timed pass over everything.
    let stack = vsctm.INITIAL;
    for (const line of lines.slice(0, 2000)) stack = grammar.tokenizeLine(line, stack).ruleStack;
    stack = vsctm.INITIAL;
    const t0 = process.hrtime.bigint();
    for (const line of lines) stack = grammar.tokenizeLine(line, stack).ruleStack;
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    console.log(`${Buffer.byteLength(text, 'utf8')} ${seconds}`);
}

async function bench2(grammar_path, input, rounds) {
    const { grammar } = await load_grammar(grammar_path, null);
    const { text, lines } = read_lines(input);
    const bytes = Buffer.byteLength(text, 'utf8');
    let stack = vsctm.INITIAL;
    for (const line of lines.slice(0, 2000)) stack = grammar.tokenizeLine2(line, stack).ruleStack;
    for (let r = 0; r < rounds; ++r) {
        stack = vsctm.INITIAL;
        const t0 = process.hrtime.bigint();
        for (const line of lines) stack = grammar.tokenizeLine2(line, stack).ruleStack;
        const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
        console.log(`round ${bytes} ${seconds}`);
    }
}

async function peak(grammar_path, input) {
    const { grammar } = await load_grammar(grammar_path, null);
    const { lines } = read_lines(input);
    let stack = vsctm.INITIAL;
    for (const line of lines) stack = grammar.tokenizeLine2(line, stack).ruleStack;
    console.log(`${process.resourceUsage().maxRSS}`);
}

// Seconds of loadGrammar (fresh registry, grammar file read and parsed) and of the first
// tokenizeLine after it, each the median of `runs` runs.
async function load(grammar_path, line, runs) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
    await oniguruma.loadWASM(wasm);
    const onigLib = Promise.resolve({
        createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
        createOnigString: (s) => new oniguruma.OnigString(s),
    });
    const loads = [];
    const firsts = [];
    for (let i = 0; i < runs; ++i) {
        const t0 = process.hrtime.bigint();
        const text = fs.readFileSync(grammar_path, 'utf8');
        const scope = JSON.parse(text).scopeName;
        const registry = new vsctm.Registry({
            onigLib,
            loadGrammar: async (s) => s === scope
                ? vsctm.parseRawGrammar(text, path.basename(grammar_path)) : null,
        });
        const grammar = await registry.loadGrammar(scope);
        const t1 = process.hrtime.bigint();
        grammar.tokenizeLine(line, vsctm.INITIAL);
        const t2 = process.hrtime.bigint();
        loads.push(Number(t1 - t0) / 1e9);
        firsts.push(Number(t2 - t1) / 1e9);
    }
    const median = (v) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)];
    console.log(`${median(loads)} ${median(firsts)}`);
}

module.exports = { load_grammar, read_lines, code_point_index };

if (require.main === module) {
    const [mode, grammar_path, input, output] = process.argv.slice(2);
    const run = {
        'bench': () => bench(grammar_path, input),
        'bench2': () => bench2(grammar_path, input, Number(output || 5)),
        'peak': () => peak(grammar_path, input),
        'load': () => load(grammar_path, input, Number(output || 5)),
        'expect-many': () => expect_many(grammar_path, input, process.argv.slice(5)),
    }[mode] || (() => expect(grammar_path, input, output));
    run()
        .catch((e) => { console.error(e); process.exit(1); });
}
