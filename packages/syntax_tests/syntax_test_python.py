# SYNTAX TEST "Packages/Python/Python.tmLanguage"
"""Docstring."""
# <- string.quoted.docstring.multi.python punctuation.definition.string.begin.python
#  ^^^^^^^^^^ string.quoted.docstring.multi.python
import os
# <- keyword.control.import.python
@decorator
#^^^^^^^^^ meta.function.decorator.python entity.name.function.decorator.python
class Point(Base):
#     ^^^^^ meta.class.python entity.name.type.class.python
#           ^^^^ meta.class.inheritance.python entity.other.inherited-class.python
#                ^ punctuation.section.class.begin.python
    def move(self, dx: int = 1) -> None:
#   ^^^ meta.function.python storage.type.function.python
#       ^^^^ entity.name.function.python
#            ^^^^ meta.function.parameters.python variable.parameter
#                  ^^ variable.parameter
#                      ^^^ support.type.python
#                            ^ meta.function.parameters.python constant.numeric.dec.python
#                               ^^ punctuation.separator.annotation.result.python
#                                  ^^^^ constant.language.python
        x = f"{dx!r} {{" + 'a\n' + r'\d' + b"x"
#         ^ keyword.operator.assignment.python
#           ^ meta.fstring.python storage.type.string.python
#             ^ meta.fstring.python constant.character.format.placeholder.other.python
#                ^^ storage.type.format.python
#                    ^^ meta.fstring.python constant.character.escape.python
#                          ^^ string.quoted.single.python
#                            ^^ string.quoted.single.python constant.character.escape.python
#                                    ^^ string.regexp.quoted.single.python
#                                          ^ string.quoted.binary.single.python storage.type.string.python
        return 0x1F, 3.5e-2, True, None  # note
#       ^^^^^^ keyword.control.flow.python
#              ^^ constant.numeric.hex.python storage.type.number.python
#                ^^ constant.numeric.hex.python
#                    ^^^^^^ constant.numeric.float.python
#                            ^^^^ constant.language.python
#                                  ^^^^ constant.language.python
#                                        ^^^^^^ comment.line.number-sign.python
async def run():
# <- meta.function.python storage.type.function.async.python
#         ^^^ entity.name.function.python
    await x; lambda y: y
#   ^^^^^ keyword.control.flow.python
#            ^^^^^^ meta.lambda-function.python storage.type.function.lambda.python
#                   ^ variable.parameter
