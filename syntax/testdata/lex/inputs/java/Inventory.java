package org.example.inventory;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.ConcurrentHashMap;
import java.util.stream.Collectors;

/**
 * Keeps stock counts per item and records every change.
 *
 * @author The inventory team
 */
public final class Inventory implements AutoCloseable {
    private static final int MAX_ITEMS = 10_000;
    private final Map<String, Integer> stock = new ConcurrentHashMap<>();
    private final List<String> log = Collections.synchronizedList(new ArrayList<>());
    private volatile boolean closed;

    public enum Change { ADDED, REMOVED, CLEARED }

    public record Item(String sku, int count) {
        public Item {
            if (count < 0) {
                throw new IllegalArgumentException("negative count for " + sku);
            }
        }
    }

    /** Adds {@code count} of {@code sku}; returns the new count. */
    public synchronized int add(String sku, int count) {
        ensureOpen();
        if (stock.size() >= MAX_ITEMS && !stock.containsKey(sku)) {
            throw new IllegalStateException("inventory full");
        }
        int now = stock.merge(sku, count, Integer::sum);
        record(Change.ADDED, sku, count);
        return now;
    }

    public Optional<Item> find(String sku) {
        Integer count = stock.get(sku);
        return count == null ? Optional.empty() : Optional.of(new Item(sku, count));
    }

    public List<Item> lowStock(int threshold) {
        return stock.entrySet().stream()
                .filter(e -> e.getValue() < threshold)
                .map(e -> new Item(e.getKey(), e.getValue()))
                .sorted((a, b) -> Integer.compare(a.count(), b.count()))
                .collect(Collectors.toList());
    }

    private void record(Change change, String sku, int count) {
        log.add(String.format("%s %s %d", change, sku, count));
    }

    private void ensureOpen() {
        if (closed) throw new IllegalStateException("closed");
    }

    @Override
    public void close() {
        closed = true;
        char sep = '\t';
        long total = 0L;
        double ratio = 1.5e-3;
        for (int c : stock.values()) total += c;
        System.out.println("closed with " + total + sep + ratio);
    }
}
