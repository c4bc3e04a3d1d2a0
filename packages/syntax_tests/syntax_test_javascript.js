// SYNTAX TEST "Packages/JavaScript/JavaScript.tmLanguage"
import { a } from "./a.js";
// <- meta.import.js keyword.control.import.js
//       ^ meta.import.js variable.other.readwrite.alias.js
//           ^^^^ keyword.control.from.js
//                ^^^^^^^^ meta.import.js string.quoted.double.js
const re = /ab+c/gi, n = 0xff + 1.5e3;
// <- storage.type.js
//    ^^ meta.definition.variable.js variable.other.constant.js
//         ^ string.regexp.js punctuation.definition.string.begin.js
//            ^ string.regexp.js keyword.operator.quantifier.regexp
//               ^^ string.regexp.js keyword.other.js
//                       ^^^^ constant.numeric.hex.js
//                            ^ keyword.operator.arithmetic.js
//                              ^^^^^ constant.numeric.decimal.js
function greet(name = 'x') { // trailing
// <- meta.function.js storage.type.function.js
//       ^^^^^ meta.definition.function.js entity.name.function.js
//             ^^^^ meta.parameters.js variable.parameter.js
//                    ^^^ string.quoted.single.js
//                         ^ meta.function.js meta.block.js punctuation.definition.block.js
//                           ^^^^^^^^^^^ comment.line.double-slash.js
  return `hi ${name}`;
//^^^^^^ keyword.control.flow.js
//       ^ string.template.js punctuation.definition.string.template.begin.js
//           ^^ string.template.js meta.template.expression.js punctuation.definition.template-expression.begin.js
//             ^^^^ meta.template.expression.js variable.other.readwrite.js
}
// <- meta.function.js meta.block.js punctuation.definition.block.js
class A extends B { constructor() { super(); this.x = null; } }
// <- meta.class.js storage.type.class.js
//    ^ entity.name.type.class.js
//      ^^^^^^^ storage.modifier.js
//              ^ entity.other.inherited-class.js
//                  ^^^^^^^^^^^ meta.method.declaration.js storage.type.js
//                                  ^^^^^ variable.language.super.js
//                                           ^^^^ variable.language.this.js
//                                                    ^^^^ constant.language.null.js
let f = async (y) => await y; /* block */
// <- storage.type.js
//  ^ entity.name.function.js
//      ^^^^^ storage.modifier.async.js
//             ^ meta.arrow.js meta.parameters.js variable.parameter.js
//                ^^ meta.arrow.js storage.type.function.arrow.js
//                   ^^^^^ keyword.control.flow.js
//                            ^^^^^^^^^^^ comment.block.js
