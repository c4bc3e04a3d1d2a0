# SYNTAX TEST "Packages/G/python.tmLanguage"
import os
# <- keyword.control.import
from typing import List
#           ^^^^^^ keyword.control.import
#                  ^^^^ source.python - keyword

@decorator(arg=1)
# <- meta.function.decorator punctuation.definition.decorator
#^^^^^^^^^ entity.name.function.decorator
#          ^^^ meta.function-call.arguments variable.parameter.function-call
#              ^ constant.numeric.dec
class Shape(Base):
# <- meta.class storage.type.class
#     ^^^^^ entity.name.type.class
#           ^^^^ meta.class.inheritance entity.other.inherited-class
#                ^ punctuation.section.class.begin
    """A docstring
#   ^^^^^^^^^^^^^^ string.quoted.docstring.multi
    over lines."""
#   ^^^^^^^^^^^^^^ string.quoted.docstring.multi
    def area(self, scale: float = 1.0) -> float:
#   ^^^ meta.function storage.type.function
#       ^^^^ entity.name.function
#            ^^^^ meta.function.parameters variable.parameter.function.language.special.self
#                         ^^^^^ support.type
#                                 ^^^ constant.numeric.float
#                                      ^^ punctuation.separator.annotation.result
        return self.w * self.h * scale  # comment
#       ^^^^^^ keyword.control.flow
#              ^^^^ variable.language.special.self
#                   ^ meta.member.access meta.attribute
#                                       ^^^^^^^^^ comment.line.number-sign

def f(*args, **kwargs):
#     ^ keyword.operator.unpacking.parameter
#      ^^^^ variable.parameter.function.language
#            ^^ keyword.operator.unpacking.parameter
    x = [i for i in range(10) if i % 2]
#       ^ punctuation.definition.list.begin
#          ^^^ keyword.control.flow
#                   ^^^^^ meta.function-call support.function.builtin
#                         ^^ constant.numeric.dec
    s = f"value {x!r:>10}" + r'\d+' + b"bytes"
#       ^ meta.fstring storage.type.string
#         ^^^^^^ string.interpolated
#               ^ constant.character.format.placeholder.other
#                 ^^^^^^ storage.type.format
#                            ^^^^^^ string.regexp.quoted.single
#                              ^^ support.other.escape.special.regexp
#                                     ^^^^^ string.quoted.binary.single
    return lambda y: y is not None and True
#          ^^^^^^ meta.lambda-function storage.type.function.lambda
#                 ^ variable.parameter.function.language
#                      ^^ keyword.operator.logical
#                             ^^^^ constant.language
