#!/usr/bin/env node
// Writes the Unicode 7.0 tables of the foundation library from the npm package "unicode-7.0.0".
//
// The editor pins Unicode 7.0 for simple case folding, case orbits and general categories, so the
// tables are generated once and kept in the repository; building needs neither npm nor a network.
//
// Usage (from the repository root):
//   npm install --prefix /tmp/ucd7 unicode-7.0.0@0.7.5
//   node tools/unicode/gen_tables.js /tmp/ucd7/node_modules/unicode-7.0.0
//
// Outputs:
//   foundation/base/unicode_tables.cpp        the lookup tables (see foundation/base/unicode_tables.h)
//   tools/unicode/case_folding_7.0.txt    the plain simple folding, "XXXX; YYYY" per line
//   tools/unicode/general_category_7.0.txt the plain categories, "FIRST..LAST; Cat" per run
// The two text files are the reference the tests check the hashed and packed tables against.
'use strict';

const fs = require('fs');
const path = require('path');

const ucd = path.resolve(process.argv[2] || '/tmp/ucd7/node_modules/unicode-7.0.0');
const root = path.resolve(__dirname, '..', '..');

const CATEGORIES = [
    ['Lu', 'Uppercase_Letter'], ['Ll', 'Lowercase_Letter'], ['Lt', 'Titlecase_Letter'],
    ['Lm', 'Modifier_Letter'], ['Lo', 'Other_Letter'], ['Mn', 'Nonspacing_Mark'],
    ['Mc', 'Spacing_Mark'], ['Me', 'Enclosing_Mark'], ['Nd', 'Decimal_Number'],
    ['Nl', 'Letter_Number'], ['No', 'Other_Number'], ['Pc', 'Connector_Punctuation'],
    ['Pd', 'Dash_Punctuation'], ['Ps', 'Open_Punctuation'], ['Pe', 'Close_Punctuation'],
    ['Pi', 'Initial_Punctuation'], ['Pf', 'Final_Punctuation'], ['Po', 'Other_Punctuation'],
    ['Sm', 'Math_Symbol'], ['Sc', 'Currency_Symbol'], ['Sk', 'Modifier_Symbol'],
    ['So', 'Other_Symbol'], ['Zs', 'Space_Separator'], ['Zl', 'Line_Separator'],
    ['Zp', 'Paragraph_Separator'], ['Cc', 'Control'], ['Cf', 'Format'], ['Cs', 'Surrogate'],
    ['Co', 'Private_Use'], ['Cn', 'Unassigned'],
];
const CN = 29;
const MAX_CP = 0x10FFFF;

function fail(message) {
    console.error('gen_tables: ' + message);
    process.exit(1);
}

function hex(n, width) { return n.toString(16).toUpperCase().padStart(width || 4, '0'); }

// ---- General categories -------------------------------------------------------------------

const category = new Int8Array(MAX_CP + 1).fill(-1);
CATEGORIES.forEach(([, long], index) => {
    for (const cp of require(path.join(ucd, 'General_Category', long, 'code-points.js'))) {
        if (category[cp] !== -1) fail(`U+${hex(cp)} has two categories`);
        category[cp] = index;
    }
});
for (let cp = 0; cp <= MAX_CP; ++cp)
    if (category[cp] === -1) fail(`U+${hex(cp)} has no category`);

// Runs: entry = first << 11 | category; the sentinel at 0x1FFFFF closes the table.
const runs = [];
const runList = [];
for (let cp = 0; cp <= MAX_CP; ++cp) {
    if (cp === 0 || category[cp] !== category[cp - 1]) {
        runs.push(((cp << 11) | category[cp]) >>> 0);
        runList.push([cp, cp, category[cp]]);
    } else {
        runList[runList.length - 1][1] = cp;
    }
}
runs.push(((0x1FFFFF << 11) | CN) >>> 0);

// ---- Case folding and orbits --------------------------------------------------------------

const fold = new Map();
for (const status of ['C', 'S']) {
    for (const [from, to] of require(path.join(ucd, 'Case_Folding', status, 'code-points.js'))) {
        if (fold.has(from)) fail(`U+${hex(from)} folds twice`);
        fold.set(from, to);
    }
}

const orbits = new Map(); // folded -> sorted members
for (const [from, to] of fold) {
    if (!orbits.has(to)) orbits.set(to, new Set([to]));
    orbits.get(to).add(from);
}
const nextInOrbit = new Map();
for (const members of orbits.values()) {
    const sorted = [...members].sort((a, b) => a - b);
    sorted.forEach((cp, i) => nextInOrbit.set(cp, sorted[(i + 1) % sorted.length]));
}

// Every entry must sit in one of its two probe slots: cp & mask, or the multiplicative hash.
// Placement is a bipartite matching found with augmenting paths.
function secondSlot(cp, mask) { return ((Math.imul(cp, 0xFFFFE995) >>> 0) >>> 3) & mask; }

function placeTwoChoice(entries, size) {
    const mask = size - 1;
    const slotOwner = new Array(size).fill(-1);
    const choices = entries.map(([cp]) => [cp & mask, secondSlot(cp, mask)]);
    function augment(i, seen) {
        for (const s of choices[i]) {
            if (seen[s]) continue;
            seen[s] = true;
            if (slotOwner[s] === -1 || augment(slotOwner[s], seen)) {
                slotOwner[s] = i;
                return true;
            }
        }
        return false;
    }
    entries.forEach((_, i) => {
        if (!augment(i, new Uint8Array(size))) fail(`no slot for U+${hex(entries[i][0])}`);
    });
    const table = new Array(size).fill(0);
    slotOwner.forEach((i, s) => {
        if (i !== -1) table[s] = ((entries[i][1] << 16) | entries[i][0]) >>> 0;
    });
    return table;
}

const foldBmp = [...fold].filter(([from]) => from < 0x10000).sort((a, b) => a[0] - b[0]);
for (const [from, to] of foldBmp) if (to >= 0x10000) fail('a basic-plane letter folds outside it');
const orbitBmp = [...nextInOrbit].filter(([cp]) => cp < 0x10000).sort((a, b) => a[0] - b[0]);
const foldTable = placeTwoChoice(foldBmp, 2048);
const orbitTable = placeTwoChoice(orbitBmp, 4096);

// Above the basic plane the lookups hard-code Deseret and Warang Citi; make sure that is all.
for (const [from, to] of fold) {
    if (from < 0x10000) continue;
    const ok = (from >= 0x10400 && from <= 0x10427 && to === from + 0x28) ||
               (from >= 0x118A0 && from <= 0x118BF && to === from + 0x20);
    if (!ok) fail(`unexpected supplementary folding U+${hex(from)} -> U+${hex(to)}`);
}

// ---- Output -------------------------------------------------------------------------------

function cArray(values, perLine, width) {
    const lines = [];
    for (let i = 0; i < values.length; i += perLine)
        lines.push('    ' + values.slice(i, i + perLine).map(v => '0x' + hex(v, width) + ',').join(' '));
    return lines.join('\n');
}

const asciiLower = [];
for (let c = 0; c < 128; ++c) asciiLower.push(c >= 65 && c <= 90 ? c + 32 : c);
const asciiCategory = [];
for (let c = 0; c < 128; ++c) asciiCategory.push(category[c]);

const cpp = `// Generated by tools/unicode/gen_tables.js from the Unicode 7.0 character database.
// Do not edit; run the generator instead.
#include "unicode_tables.h"

namespace unicode_tables {

const uint8_t k_lower_ascii[128] = {
${cArray(asciiLower, 16, 2)}
};

// (folded << 16) | code point, ${foldBmp.length} of ${foldTable.length} slots filled.
const uint32_t k_fold_bmp[2048] = {
${cArray(foldTable, 8, 8)}
};

// (next member of the case orbit << 16) | code point, ${orbitBmp.length} of ${orbitTable.length} slots filled.
const uint32_t k_orbit_bmp[4096] = {
${cArray(orbitTable, 8, 8)}
};

const uint8_t k_category_ascii[128] = {
${cArray(asciiCategory, 16, 2)}
};

// first code point << 11 | category, sorted; the last entry closes the table.
const uint32_t k_category_runs[${runs.length}] = {
${cArray(runs, 8, 8)}
};
const size_t k_category_run_count = ${runs.length};

} // namespace unicode_tables
`;
fs.writeFileSync(path.join(root, 'foundation', 'base', 'unicode_tables.cpp'), cpp);

const foldText = ['# Unicode 7.0 simple case folding (CaseFolding.txt statuses C and S).',
                  '# Generated by tools/unicode/gen_tables.js.']
    .concat([...fold].sort((a, b) => a[0] - b[0]).map(([f, t]) => `${hex(f)}; ${hex(t)}`));
fs.writeFileSync(path.join(root, 'tools', 'unicode', 'case_folding_7.0.txt'), foldText.join('\n') + '\n');

const catText = ['# Unicode 7.0 General_Category of every code point, as runs.',
                 '# Generated by tools/unicode/gen_tables.js.']
    .concat(runList.map(([a, b, c]) => `${hex(a)}..${hex(b)}; ${CATEGORIES[c][0]}`));
fs.writeFileSync(path.join(root, 'tools', 'unicode', 'general_category_7.0.txt'), catText.join('\n') + '\n');

const orbitSizes = {};
for (const m of orbits.values()) orbitSizes[m.size] = (orbitSizes[m.size] || 0) + 1;
console.log(`folding: ${fold.size} entries, ${foldBmp.length} in the basic plane`);
console.log(`orbits: ${JSON.stringify(orbitSizes)}, ${orbitBmp.length} basic-plane members`);
console.log(`category runs: ${runs.length}`);
