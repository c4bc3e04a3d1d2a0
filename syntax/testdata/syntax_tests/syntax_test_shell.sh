# SYNTAX TEST "Packages/G/shellscript.tmLanguage"
name="world"
# <- meta.expression.assignment variable.other.assignment
#   ^ keyword.operator.assignment
#    ^^^^^^^ string.quoted.double
count=42 other='single'
#        ^^^^^ meta.expression.assignment variable.other.assignment
#              ^^^^^^^^ string.quoted.single
if [ -n "$name" ]; then
# <- meta.scope.if-block keyword.control.if
#  ^ meta.scope.logical-expression punctuation.definition.logical-expression
#    ^^ keyword.operator.logical
#        ^ string.quoted.double punctuation.definition.variable
#         ^^^^ variable.other.normal
#                ^ punctuation.terminator.statement.semicolon
#                  ^^^^ meta.scope.if-block keyword.control
fi
# <- keyword.control.fi
case "$1" in
# <- meta.case keyword.control.case
#         ^^ keyword.control.in
  a) ;;
# ^ meta.case.entry.pattern string.unquoted.pattern
#  ^ keyword.operator.pattern.case
#    ^^ punctuation.terminator.statement.case
esac
# <- keyword.control.esac
export PATH
# <- storage.modifier
#      ^^^^ variable.other.assignment
f() {
# <- meta.function entity.name.function
#   ^ meta.function.body punctuation.definition.group
}
x=${name:-default}
#  ^ punctuation.section.bracket.curly.variable.begin
#   ^^^^ meta.parameter-expansion variable.other.normal
#       ^^ keyword.operator.expansion
[[ $name == w* ]] && z=1 || z=2
# <- meta.scope.logical-expression punctuation.definition.logical-expression
#        ^^ keyword.operator.logical
#            ^ keyword.operator.glob
#                 ^^ punctuation.separator.statement.and
#                        ^^ keyword.operator.pipe
