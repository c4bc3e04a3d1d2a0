// SYNTAX TEST "Packages/C/C.tmLanguage"
#include <stdio.h>
// <- meta.preprocessor.include.c keyword.control.directive punctuation.definition.directive.c
//^^^^^^ keyword.control.directive
//       ^^^^^^^^^ string.quoted.other.lt-gt.include.c
#define MAX 10
//^^^^^ meta.preprocessor.macro.c keyword.control.directive.define.c
//      ^^^ entity.name.function.preprocessor.c
/* block */ int x; // line
// <- comment.block.c punctuation.definition.comment.begin.c
// ^^^^^ comment.block.c
//       ^^ comment.block.c punctuation.definition.comment.end.c
//          ^^^ storage.type.built-in.primitive.c - comment
//                 ^^ comment.line.double-slash.c punctuation.definition.comment.c
//                    ^^^^ comment.line.double-slash.c
static const char *name = "x\n%d";
// <- storage.modifier.c
//     ^^^^^ storage.modifier.c
//           ^^^^ storage.type.built-in.primitive.c
//                ^ keyword.operator.c
//                      ^ keyword.operator.assignment.c
//                        ^ string.quoted.double.c punctuation.definition.string.begin.c
//                          ^^ string.quoted.double.c constant.character.escape.c
//                            ^^ string.quoted.double.c constant.other.placeholder.c
//                               ^ punctuation.terminator.statement.c
struct point { int x; };
// <- storage.type
//           ^ meta.block.c punctuation.section.block.begin.bracket.curly.c
//             ^^^ meta.block.c storage.type.built-in.primitive.c
//                    ^ meta.block.c punctuation.section.block.end.bracket.curly.c
int main(int argc, char **argv) {
//  ^^^^ meta.function.c entity.name.function.c
//      ^ punctuation.section.parameters.begin.bracket.round.c
//           ^^^^ meta.function.definition.parameters.c variable.parameter
//               ^ punctuation.separator.delimiter.c
//                      ^^ keyword.operator.c
//                        ^^^^ variable.parameter
    if (argc > 1) return sizeof(int);
//  ^^ meta.block.c keyword.control.c
//     ^ meta.parens.block.c punctuation.section.parens.begin.bracket.round.c
//           ^ keyword.operator.comparison.c
//                ^^^^^^ keyword.control.c
//                       ^^^^^^ keyword.operator.sizeof.c
    printf("%s\n", "multi"
//  ^^^^^^ meta.function-call.c entity.name.function.c
//          ^^ constant.other.placeholder.c
//                 ^^^^^^^ meta.function-call.c string.quoted.double.c
           "line");
//         ^^^^^^ meta.function-call.c string.quoted.double.c
//               ^ punctuation.section.arguments.end.bracket.round.c
}
// <- meta.block.c punctuation.section.block.end.bracket.curly.c
