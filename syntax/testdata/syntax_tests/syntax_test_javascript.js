// SYNTAX TEST "Packages/G/javascript.tmLanguage"
import { readFile } from "fs";
// <- meta.import keyword.control.import
//       ^^^^^^^^ variable.other.readwrite.alias
//                       ^^^^ string.quoted.double
const re = /ab+c/gi, n = 0x1F, t = `x ${n + 1} y`;
// <- storage.type
//    ^^ meta.definition.variable variable.other.constant
//         ^^^^^^^^ string.regexp
//                       ^^^^ constant.numeric.hex
//                                    ^^ punctuation.definition.template-expression.begin
//                                      ^ meta.template.expression
class Point extends Base {
// <- meta.class storage.type.class
//    ^^^^^ entity.name.type.class
//          ^^^^^^^ storage.modifier
  static #count = 0;
//^^^^^^ storage.modifier
  async *items() { yield this.x ?? null; }
//^^^^^ storage.modifier.async
//       ^^^^^ meta.definition.method entity.name.function
//                 ^^^^^ keyword.control.flow
//                       ^^^^ variable.language.this
//                              ^^ keyword.operator.logical
//                                 ^^^^ constant.language.null
}
function f(a = 1, ...rest) { return a => a * 2; } // end
// <- meta.function storage.type.function
//       ^ entity.name.function
//         ^ variable.parameter
//                ^^^ keyword.operator.rest
//                   ^^^^ variable.parameter
//                           ^^^^^^ keyword.control.flow
//                                    ^^ storage.type.function.arrow
//                                                ^^ comment.line.double-slash punctuation.definition.comment
/* block */ if (x !== undefined && typeof x === "string") throw new Error('bad');
// <- comment.block punctuation.definition.comment
//          ^^ keyword.control.conditional
//                ^^^ keyword.operator.comparison
//                    ^^^^^^^^^ constant.language.undefined
//                                 ^^^^^^ keyword.operator.expression.typeof
//                                                        ^^^^^ keyword.control.trycatch
//                                                              ^^^ keyword.operator.new
//                                                                        ^^^^^ string.quoted.single
