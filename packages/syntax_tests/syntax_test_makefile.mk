# SYNTAX TEST "Packages/Makefile/Makefile.tmLanguage"

CC := gcc # why
# <- variable.other.makefile
#  ^^ punctuation.separator.key-value.makefile
#         ^^^^^ comment.line.number-sign.makefile

OBJS = main.o $(SRC:.c=.o) ${X}
# <- variable.other.makefile
#             ^^ string.interpolated.makefile punctuation.definition.variable.makefile
#               ^^^ string.interpolated.makefile variable.other.makefile
#                          ^^ string.interpolated.makefile punctuation.definition.variable.makefile
#                            ^ variable.other.makefile

.PHONY: all
# <- meta.scope.target.makefile
#^^^^^ meta.scope.target.makefile
#     ^ punctuation.separator.key-value.makefile

all: main.o
# <- meta.scope.target.makefile
#    ^^^^^^ meta.scope.prerequisites.makefile

	$(CC) -o $@ $^
#^^^^^ meta.scope.recipe.makefile string.interpolated.makefile
#         ^^ meta.scope.recipe.makefile variable.language.makefile
#            ^^ variable.language.makefile

include rules.mk
# <- keyword.control.include.makefile
#^^^^^^ keyword.control.include.makefile

ifeq ($(A),1)
# <- meta.scope.conditional.makefile keyword.control
#       ^ meta.scope.condition.makefile variable.other.makefile

endif
# <- meta.scope.conditional.makefile keyword.control
