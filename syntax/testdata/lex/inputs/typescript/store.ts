// A typed key-value store with change listeners.
import { EventEmitter } from "events";
import type { Readable } from "stream";

export interface Entry<V> {
    readonly key: string;
    value: V;
    updated: Date;
    tags?: string[];
}

export type Listener<V> = (entry: Entry<V>, previous: V | undefined) => void;

enum Mode {
    ReadOnly = 1,
    ReadWrite = ReadOnly << 1,
}

const DEFAULT_LIMIT = 1_000;

/** Keeps at most `limit` entries, dropping the oldest. */
export class Store<V extends object = Record<string, unknown>> extends EventEmitter {
    private readonly entries = new Map<string, Entry<V>>();
    #mode: Mode = Mode.ReadWrite;

    constructor(private limit: number = DEFAULT_LIMIT) {
        super();
    }

    get size(): number {
        return this.entries.size;
    }

    set(key: string, value: V, ...tags: string[]): this {
        if (this.#mode === Mode.ReadOnly) throw new Error(`store is read-only: ${key}`);
        const previous = this.entries.get(key)?.value;
        const entry: Entry<V> = { key, value, updated: new Date(), tags };
        this.entries.set(key, entry);
        if (this.entries.size > this.limit) {
            const [oldest] = this.entries.keys();
            this.entries.delete(oldest);
        }
        this.emit("change", entry, previous);
        return this;
    }

    async load(source: Readable): Promise<number> {
        let count = 0;
        for await (const chunk of source) {
            const record = JSON.parse(chunk.toString()) as { key: string; value: V };
            this.set(record.key, record.value);
            count++;
        }
        return count;
    }

    filter(predicate: (e: Entry<V>) => boolean): Entry<V>[] {
        return [...this.entries.values()].filter(predicate);
    }
}

export function keysMatching<V extends object>(store: Store<V>, pattern: RegExp): string[] {
    return store.filter((e) => pattern.test(e.key)).map(({ key }) => key);
}

declare global {
    interface Window { store?: Store; }
}

const isEntry = (x: unknown): x is Entry<object> =>
    typeof x === "object" && x !== null && "key" in x;
export default Store;
