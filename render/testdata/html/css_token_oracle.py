#!/usr/bin/python3
"""Prints the tokens Debian's tinycss2 reads in each CSS file named on the command line, in the
kind mapping the mini-HTML tokenizer's test shares, one file per line:

    <path> TAB <tokens joined by a blank-free separator \\x1F>

or "<path> TAB skip" for a file outside the subset both readers agree on by design (single-quoted
strings, backslash escapes, url() tokens, unicode ranges, unclosed blocks).

The mapping: whitespace runs (comments dropped, neighbouring runs joined) "ws"; identifiers
"ident:V"; double-quoted strings "string:V"; hashes "hash-id:V" or "hash:V"; numbers "number:R",
dimensions "dim:R|UNIT", percentages "pct:R" (R as written); the bytes { } ( ) ; : , * as
themselves; any other single byte "delim:B". Blocks and functions are written out as their
opening token(s), contents and closing token; an at-keyword is "delim:@" then its identifier.
"""
import sys

import tinycss2
import tinycss2.ast as ast

SINGLE = set("{}();:,*")


class Skip(Exception):
    pass


def emit(out, token):
    if out and out[-1] == "ws" and token == "ws":
        return
    out.append(token)


def literal(value):
    return value if value in SINGLE else "delim:" + value


def walk(tokens, out):
    for t in tokens:
        if isinstance(t, ast.Comment):
            continue
        if isinstance(t, ast.WhitespaceToken):
            emit(out, "ws")
        elif isinstance(t, ast.IdentToken):
            emit(out, "ident:" + t.value)
        elif isinstance(t, ast.StringToken):
            if t.representation.startswith("'") or "\\" in t.representation:
                raise Skip()
            if not t.representation.endswith('"') or len(t.representation) < 2:
                raise Skip()
            emit(out, "string:" + t.value)
        elif isinstance(t, ast.HashToken):
            emit(out, ("hash-id:" if t.is_identifier else "hash:") + t.value)
        elif isinstance(t, ast.NumberToken):
            emit(out, "number:" + t.representation)
        elif isinstance(t, ast.DimensionToken):
            emit(out, "dim:" + t.representation + "|" + t.unit)
        elif isinstance(t, ast.PercentageToken):
            emit(out, "pct:" + t.representation)
        elif isinstance(t, ast.LiteralToken):
            emit(out, literal(t.value))
        elif isinstance(t, ast.AtKeywordToken):
            emit(out, "delim:@")
            emit(out, "ident:" + t.value)
        elif isinstance(t, ast.FunctionBlock):
            emit(out, "ident:" + t.name)
            emit(out, "(")
            walk(t.arguments, out)
            emit(out, ")")
        elif isinstance(t, ast.ParenthesesBlock):
            emit(out, "(")
            walk(t.content, out)
            emit(out, ")")
        elif isinstance(t, ast.CurlyBracketsBlock):
            emit(out, "{")
            walk(t.content, out)
            emit(out, "}")
        elif isinstance(t, ast.SquareBracketsBlock):
            emit(out, "delim:[")
            walk(t.content, out)
            emit(out, "delim:]")
        else:
            raise Skip()


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        text = data.decode("utf-8")
        try:
            if "\\" in text or "'" in text:
                raise Skip()
            out = []
            walk(tinycss2.parse_component_value_list(text, skip_comments=False), out)
            # Blocks left open at the end get no closing token from tinycss2.
            if out.count("{") != out.count("}") or out.count("(") != out.count(")"):
                raise Skip()
            print(path + "\t" + "\x1f".join(out))
        except Skip:
            print(path + "\tskip")


main()
