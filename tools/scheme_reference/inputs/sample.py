"""Reads a table and prints sums per column."""
import csv
import sys
from dataclasses import dataclass


@dataclass
class Column:
    name: str
    total: float = 0.0

    def add(self, value: str) -> None:
        try:
            self.total += float(value)
        except ValueError as error:
            print(f"skipping {value!r}: {error}", file=sys.stderr)


def main(path=sys.argv[1]):
    with open(path, newline="") as f:
        rows = csv.reader(f)
        columns = [Column(n) for n in next(rows)]
        for row in rows:
            for c, v in zip(columns, row):
                c.add(v)
    return {c.name: c.total for c in columns if c.total > 0}


if __name__ == "__main__":
    print(main(), 42, 0b101, None, True, lambda x: x ** 2)
