// vscode-textmate's side of bench/styler_bench: resolves every scope path of styles.txt with one
// converted theme, cold (a theme set afresh each round), the way its tokenizer styles a stack: each
// scope pushed matches the theme once and merges over its parent's style.
//
//   node bench_styles.mjs THEMES_DIR THEME_NAME ROUNDS
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

import { readScheme, themeSettings } from "./theme_settings.mjs";

const require = createRequire(import.meta.url);
const textmate = require("vscode-textmate");
const [dir, name, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 20);

const scheme = readScheme(dir, name);
const settings = themeSettings(scheme);
const paths = readFileSync(path.join(dir, "styles.txt"), "utf8").split("\n")
  .filter((l) => l.startsWith("scope\t")).map((l) => l.slice(6).split(" "));

const registry = new textmate.Registry({ onigLib: Promise.resolve({}), loadGrammar: async () => null });

function resolveAll() {
  const theme = registry._syncRegistry._theme;
  const defaults = theme.getDefaults();
  let checksum = 0;
  for (const scopes of paths) {
    let stack = null;
    let fg = defaults.foregroundId;
    let fontStyle = defaults.fontStyle;
    for (const scopeName of scopes) {
      stack = { parent: stack, scopeName };
      const m = theme.match(stack);
      if (m) {
        if (m.foregroundId !== 0) fg = m.foregroundId;
        if (m.fontStyle !== -1) fontStyle = m.fontStyle;
      }
    }
    checksum += fg + fontStyle;
  }
  return checksum;
}

const load = [];
const resolve = [];
let checksum = 0;
for (let r = 0; r < rounds; ++r) {
  let t0 = process.hrtime.bigint();
  registry.setTheme({ name, settings });
  let t1 = process.hrtime.bigint();
  checksum += resolveAll();
  let t2 = process.hrtime.bigint();
  load.push(Number(t1 - t0) / 1e6);
  resolve.push(Number(t2 - t1) / 1e6);
}
const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
console.log(`vscode-textmate 9.4.0 (node ${process.version}): theme set ${median(load).toFixed(3)} ms, ` +
  `${paths.length} paths resolved cold ${median(resolve).toFixed(3)} ms ` +
  `(${(median(resolve) * 1e6 / paths.length).toFixed(0)} ns/path), median of ${rounds} [checksum ${checksum}]`);
