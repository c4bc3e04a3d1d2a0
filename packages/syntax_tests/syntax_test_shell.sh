# SYNTAX TEST "Packages/ShellScript/Shell Script.tmLanguage"
name="value $HOME" # why
# <- meta.expression.assignment.shell variable.other.assignment.shell
#   ^ keyword.operator.assignment.shell
#    ^ string.quoted.double.shell punctuation.definition.string.begin.shell
#           ^ string.quoted.double.shell punctuation.definition.variable.shell
#            ^^^^ string.quoted.double.shell variable.other.normal.shell
#                  ^^^^^ comment.line.number-sign.shell
if [ -n "$1" ]; then
# <- meta.scope.if-block.shell keyword.control.if.shell
#  ^ meta.scope.logical-expression.shell punctuation.definition.logical-expression.shell
#    ^^ keyword.operator.logical.shell
#         ^ variable.parameter.positional.shell
#             ^ punctuation.terminator.statement.semicolon.shell
#               ^^^^ keyword.control
  echo done
# ^^^^ meta.scope.if-block.shell support.function.builtin.shell
fi
# <- keyword.control.fi.shell
for f in *.c; do :; done
# <- meta.for.in.shell keyword.control.for.shell
#   ^ variable.other.for.shell
#     ^^ keyword.control.in.shell
#             ^^ keyword.control
#                   ^^^^ keyword.control
case "$x" in a) exit 1 ;; esac
# <- meta.case.shell keyword.control.case.shell
#         ^^ keyword.control.in.shell
#             ^ keyword.operator.pattern.case.shell
#                      ^^ punctuation.terminator.statement.case.shell
#                         ^^^^ keyword.control.esac.shell
f() { x=1; }
# <- meta.function.shell entity.name.function.shell
#^^ punctuation.definition.arguments.shell
#   ^ meta.function.body.shell punctuation.section.function.definition.shell
#     ^ meta.function.body.shell variable.other.assignment.shell
echo a // b
#      ^^ string.unquoted.argument.shell
if (true) then :; fi
#  ^ meta.parenthese.group.shell punctuation.section.parenthese.shell
