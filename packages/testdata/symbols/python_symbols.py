"""Prints the names of a Python file's function, async function and class definitions in text
order, one "name<TAB>row" a line (rows from 0), as the symbol list should show them."""
import ast
import sys

with open(sys.argv[1], "rb") as f:
    tree = ast.parse(f.read())
nodes = [n for n in ast.walk(tree)
         if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef))]
for n in sorted(nodes, key=lambda n: (n.lineno, n.col_offset)):
    print(f"{n.name}\t{n.lineno - 1}")
