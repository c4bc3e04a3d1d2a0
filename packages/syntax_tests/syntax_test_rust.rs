// SYNTAX TEST "Packages/Rust/Rust.tmLanguage"
use std::io; /// doc
// <- meta.use.rust keyword.other.rust
//  ^^^ entity.name.namespace.rust
//     ^^ keyword.operator.namespace.rust
//           ^^^^^^^ comment.line.documentation.rust
#[derive(Debug)]
// <- meta.attribute.rust punctuation.definition.attribute.rust
//       ^^^^^ meta.attribute.rust entity.name.type.rust
pub struct Point<T> { x: T }
// <- storage.modifier.visibility.rust
//  ^^^^^^ storage.type.rust
//         ^^^^^ entity.name.type.struct.rust
//               ^ entity.name.type.rust
//                    ^ variable.other.rust
//                     ^ keyword.operator.key-value.rust
fn main() -> Result<(), String> {
// <- meta.function.definition.rust keyword.other.fn.rust
// ^^^^ entity.name.function.rust
//        ^^ keyword.operator.arrow.skinny.rust
//           ^^^^^^ entity.name.type.rust
//                      ^^^^^^ entity.name.type.rust
    let mut v: Vec<u8> = vec![1, 0xff, 2.5e3 as u8];
//  ^^^ storage.type.rust
//      ^^^ storage.modifier.mut.rust
//                 ^^ entity.name.type.numeric.rust
//                     ^ keyword.operator.assignment.equal.rust
//                       ^^^^ meta.macro.rust entity.name.function.macro.rust
//                            ^ constant.numeric.decimal.rust
//                               ^^^^ constant.numeric.hex.rust
//                                     ^^^^^ constant.numeric.decimal.rust
//                                           ^^ keyword.other.rust
    let s = "a\n"; let c = 'c'; /* block */
//          ^ string.quoted.double.rust punctuation.definition.string.rust
//            ^^ string.quoted.double.rust constant.character.escape.rust
//                         ^^^ string.quoted.single.char.rust
//                              ^^^^^^^^^^^ comment.block.rust
    println!("{}", s);
//  ^^^^^^^^ entity.name.function.macro.rust
//            ^^ string.quoted.double.rust meta.interpolation.rust
    if v.is_empty() { return Ok(()); }
//  ^^ keyword.control.rust
//       ^^^^^^^^ meta.function.call.rust entity.name.function.rust
//                    ^^^^^^ keyword.control.rust
//                           ^^ entity.name.type.result.rust
}
// <- punctuation.brackets.curly.rust
