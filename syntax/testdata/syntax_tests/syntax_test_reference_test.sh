# SYNTAX TEST "Packages/G/shellscript.tmLanguage"
#!/usr/bin/env bash
# <- punctuation.definition.comment.shebang.shell
# ^^^^^^^^^^^^^^^^^ meta.shebang.shell
# Installs what is missing, builds everything with warnings as errors under AddressSanitizer and
# <- punctuation.definition.comment.shell
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.number-sign.shell
# UndefinedBehaviorSanitizer, and runs every test.
# <- punctuation.definition.comment.shell
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.number-sign.shell

build=out/test
# <- variable.other.assignment.shell
#    ^ keyword.operator.assignment.shell
#     ^ string.unquoted.shell
#      ^ string.unquoted.shell
#       ^ string.unquoted.shell
#        ^ string.unquoted.shell
#         ^ string.unquoted.shell
#          ^ string.unquoted.shell
#           ^ string.unquoted.shell
#            ^ string.unquoted.shell
