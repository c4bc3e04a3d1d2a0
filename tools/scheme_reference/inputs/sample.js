// Counts words in a text and reports the most common ones.
import { readFileSync } from "node:fs";

export class WordCounter extends Map {
  static #pattern = /[A-Za-z']+/g;
  constructor(text = "") {
    super();
    for (const word of text.match(WordCounter.#pattern) ?? []) {
      this.set(word.toLowerCase(), (this.get(word) || 0) + 1);
    }
  }
  top(n = 10) {
    return [...this.entries()].sort((a, b) => b[1] - a[1]).slice(0, n);
  }
}

const counter = new WordCounter(readFileSync(process.argv[2], "utf8"));
console.log(`${counter.size} words`, counter.top(3), 0x1f, 1e-3, true, null);
