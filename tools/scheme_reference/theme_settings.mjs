// A converted scheme (json/N.lumarin-color-scheme) as the raw theme vscode-textmate reads: its
// global foreground and background as the default settings, then one entry per rule.
import { readFileSync } from "node:fs";
import path from "node:path";

export function readScheme(dir, name) {
  return JSON.parse(readFileSync(path.join(dir, "json", name + ".lumarin-color-scheme"), "utf8"));
}

export function themeSettings(scheme) {
  const settings = [{ settings: { foreground: scheme.globals.foreground, background: scheme.globals.background } }];
  for (const rule of scheme.rules) {
    const s = {};
    if (rule.foreground) s.foreground = rule.foreground;
    if (rule.background) s.background = rule.background;
    if (rule.font_style !== undefined) s.fontStyle = rule.font_style;
    settings.push({ scope: rule.scope.split(", "), settings: s });
  }
  return settings;
}
