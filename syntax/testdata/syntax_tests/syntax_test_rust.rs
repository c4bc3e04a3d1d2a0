// SYNTAX TEST "Packages/G/rust.tmLanguage"
use std::collections::HashMap;
// <- keyword.other
//  ^^^ entity.name.namespace
//                    ^^^^^^^ entity.name.type
#[derive(Debug, Clone)]
// <- meta.attribute punctuation.definition.attribute
pub struct Point<T> { x: T, y: f64 }
// <- storage.modifier
//  ^^^^^^ storage.type
//         ^^^^^ entity.name.type
//                             ^^^ entity.name.type.numeric
impl<T: Copy> Point<T> {
// <- keyword.other
    pub fn new(x: T) -> Self { Self { x, y: 1.5e3 } }
//      ^^ keyword.other.fn
//         ^^^ entity.name.function
//                   ^^ keyword.operator.arrow
//                                          ^^^^^ constant.numeric.decimal
}
// <- punctuation.brackets.curly
fn main() {
    let mut v: Vec<u8> = vec![1, 2, 3]; // a comment
//  ^^^ keyword.other
//      ^^^ storage.modifier.mut
//                 ^^ entity.name.type.numeric
//                       ^^^^ entity.name.function.macro
//                                      ^^ comment.line.double-slash
    let s = "esc \n"; let c = 'c'; let r = &v;
//          ^^^^^ string.quoted.double
//               ^^ constant.character.escape
//                            ^^^ string.quoted.single.char
//                                         ^ keyword.operator.borrow
    if v.len() > 2 && true { return; } else { loop {} }
//  ^^ keyword.control
//       ^^^ meta.function.call entity.name.function
//                 ^^ keyword.operator.logical
//                    ^^^^ constant.language.bool
//                                            ^^^^ keyword.control
}
