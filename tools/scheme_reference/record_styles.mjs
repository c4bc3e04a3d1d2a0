// Records vscode-textmate's styles for the colour scheme tests.
//
// Run after `npm ci` and convert_themes.py:  node record_styles.mjs OUT
// (OUT normally syntax/testdata/tm-themes). The inputs/ files are tokenized with the grammars of
// tm-grammars; every distinct scope path found is styled with every converted theme (the rules of
// json/N.lumarin-color-scheme, given to vscode-textmate as a raw theme), and OUT/styles.txt gets:
//   scope <TAB> path                     one line per scope path (blank-separated, as the editor
//                                        writes scope paths)
//   theme <TAB> name                     then one line per scope path, in the same order:
//   RRGGBB[ b][ i]                       foreground (a translucent one composited over the
//                                        theme's background in single precision, as the editor
//                                        stores rule colours), bold, italic
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { readScheme, themeSettings } from "./theme_settings.mjs";

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const textmate = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

const out = process.argv[2];
if (!out) throw new Error("usage: node record_styles.mjs OUT");

const wasm = readFileSync(path.join(here, "node_modules/vscode-oniguruma/release/onig.wasm"));
await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));

// Grammar files by scope name.
const grammarDir = path.join(here, "node_modules/tm-grammars/grammars");
const byScope = new Map();
for (const file of readdirSync(grammarDir)) {
  if (!file.endsWith(".json")) continue;
  const g = JSON.parse(readFileSync(path.join(grammarDir, file), "utf8"));
  if (g.scopeName && !byScope.has(g.scopeName)) byScope.set(g.scopeName, path.join(grammarDir, file));
}

const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (p) => new oniguruma.OnigScanner(p),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scopeName) => {
    const file = byScope.get(scopeName);
    return file ? textmate.parseRawGrammar(readFileSync(file, "utf8"), file) : null;
  },
});

const inputs = [
  ["sample.js", "source.js"], ["sample.py", "source.python"], ["sample.c", "source.c"],
  ["sample.html", "text.html.basic"], ["sample.rs", "source.rust"], ["sample.md", "text.html.markdown"],
  ["sample.json", "source.json"],
];

// Tokenizes every input with the current theme: for each token, its scope path and metadata.
async function tokenize() {
  const result = [];
  for (const [file, scope] of inputs) {
    const grammar = await registry.loadGrammar(scope);
    if (!grammar) throw new Error("no grammar for " + scope);
    let stack = textmate.INITIAL;
    for (const line of readFileSync(path.join(here, "inputs", file), "utf8").split("\n")) {
      const plain = grammar.tokenizeLine(line, stack);
      const coded = grammar.tokenizeLine2(line, stack);
      for (const token of plain.tokens) {
        let metadata = coded.tokens[1];
        for (let i = 0; i < coded.tokens.length; i += 2)
          if (coded.tokens[i] <= token.startIndex) metadata = coded.tokens[i + 1];
        result.push([token.scopes.join(" "), metadata]);
      }
      stack = plain.ruleStack;
    }
  }
  return result;
}

function hexBytes(hex) {
  let h = hex.slice(1);
  if (h.length <= 4) h = [...h].map((c) => c + c).join("");
  const bytes = [];
  for (let i = 0; i < h.length; i += 2) bytes.push(parseInt(h.slice(i, i + 2), 16));
  if (bytes.length === 3) bytes.push(255);
  return bytes;
}

// The colour over the background, in single precision like the editor: (1 - a) × base + a × c.
function composite(fg, bg) {
  const f = Math.fround;
  const a = f(fg[3] / 255);
  return [0, 1, 2].map((i) => {
    const v = f(f(f(1 - a) * f(bg[i] / 255)) + f(a * f(fg[i] / 255)));
    return Math.trunc(f(f(Math.min(Math.max(v, 0), 1) * 255) + 0.5));
  });
}

const names = readFileSync(path.join(out, "themes.txt"), "utf8").split("\n").filter(Boolean);
let paths = null;
const lines = [];
for (const name of names) {
  const scheme = readScheme(out, name);
  const settings = themeSettings(scheme);
  registry.setTheme({ name, settings });
  const colorMap = registry.getColorMap();
  const bg = hexBytes(scheme.globals.background);
  const styles = new Map();
  for (const [scopes, metadata] of await tokenize()) {
    const fontStyle = (metadata >>> 11) & 15;
    const fg = composite(hexBytes(colorMap[(metadata >>> 15) & 511]), bg);
    const text = fg.map((b) => b.toString(16).padStart(2, "0")).join("").toUpperCase() +
      (fontStyle & 2 ? " b" : "") + (fontStyle & 1 ? " i" : "");
    if (styles.has(scopes) && styles.get(scopes) !== text) throw new Error("one path, two styles: " + scopes);
    styles.set(scopes, text);
  }
  if (!paths) {
    paths = [...styles.keys()].sort();
    for (const p of paths) lines.push("scope\t" + p);
  }
  lines.push("theme\t" + name);
  for (const p of paths) lines.push(styles.get(p));
}
writeFileSync(path.join(out, "styles.txt"), lines.join("\n") + "\n");
console.log(paths.length, "scope paths,", names.length, "themes");
