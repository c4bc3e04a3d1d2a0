// SYNTAX TEST "Packages/G/c.tmLanguage"
#include <stdio.h>
// <- meta.preprocessor.include punctuation.definition.directive
//^^^^^^ keyword.control.directive
//       ^ punctuation.definition.string.begin
//        ^^^^^^^ string.quoted.other.lt-gt.include - punctuation
#define SQUARE(x) ((x) * (x))
//      ^^^^^^ meta.preprocessor.macro entity.name.function.preprocessor
//            ^ punctuation.definition.parameters.begin
//                     ^ keyword.operator
/* A block comment
// <- comment.block punctuation.definition.comment.begin
// ^^^^^^^^^^^^^^^ comment.block - punctuation
   over two lines */
//                ^^ comment.block punctuation.definition.comment.end
static const char *names[] = {"a\n", "b"};
// <- storage.modifier
//     ^^^^^ storage.modifier
//           ^^^^ storage.type.built-in.primitive
//                      ^^ storage.modifier.array
//                           ^ meta.block punctuation.section.block.begin
//                            ^^^^^ meta.block string.quoted.double
//                              ^^ constant.character.escape
//                                       ^ punctuation.terminator.statement - meta.block
int main(int argc, char **argv) {
//  ^^^^ meta.function entity.name.function
//       ^^^ meta.function.definition.parameters storage.type
//           ^^^^ variable.parameter
//                        ^^^^ variable.parameter
//                              ^ meta.block punctuation.section.block.begin - meta.function
    unsigned long n = 0x1Fu + 'c';
//  ^^^^^^^^ storage.type.built-in.primitive
//                  ^ keyword.operator.assignment
//                            ^^^ string.quoted.single
    for (int i = 0; i < argc; ++i) {
//  ^^^ keyword.control
//      ^ meta.parens punctuation.section.parens.begin
//                    ^ keyword.operator.comparison
//                            ^^ keyword.operator.increment
        if (argv[i] == NULL) return -1;
//          ^^^^ meta.bracket.square.access variable.object
//                     ^^^^ constant.language
//                           ^^^^^^ keyword.control - meta.parens
    }
//  ^ meta.block punctuation.section.block.end
    return printf("%s\n", names[0]) > 0 ? 0 : 1;
//         ^^^^^^ meta.function-call entity.name.function
//                 ^^ string.quoted.double constant.other.placeholder
//                                      ^ keyword.operator.ternary
}
// <- meta.block punctuation.section.block.end
