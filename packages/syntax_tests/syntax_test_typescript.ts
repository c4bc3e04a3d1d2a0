// SYNTAX TEST "Packages/TypeScript/TypeScript.tmLanguage"

// note
// <- punctuation.definition.comment.ts
//^^^^^ comment.line.double-slash.ts
/* block */
// <- punctuation.definition.comment.ts
//^^^^^^^ comment.block.ts
//       ^^ punctuation.definition.comment.ts
import { a } from "./a";
// <- keyword.control.import.ts
//       ^ variable.other.readwrite.alias.ts
//           ^^^^ keyword.control.from.ts
interface Shape {
// <- storage.type.interface.ts
//        ^^^^^ entity.name.type.interface.ts
//              ^ punctuation.definition.block.ts
  area(): number;
//^^^^ entity.name.function.ts
//      ^ keyword.operator.type.annotation.ts
//        ^^^^^^ support.type.primitive.ts
}
// <- punctuation.definition.block.ts
export class Circle implements Shape {
// <- keyword.control.export.ts
//     ^^^^^ storage.type.class.ts
//           ^^^^^^ entity.name.type.class.ts
  constructor(private r: number) {}
//^^^^^^^^^^^ storage.type.ts
//            ^^^^^^^ storage.modifier.ts
//                    ^ variable.parameter.ts
  area(): number {
//^^^^ entity.name.function.ts
//      ^ keyword.operator.type.annotation.ts
//        ^^^^^^ support.type.primitive.ts
    return Math.PI * this.r ** 2;
//  ^^^^^^ keyword.control.flow.ts
//         ^^^^ variable.other.object.ts
//              ^^ variable.other.constant.property.ts
  }
//^ punctuation.definition.block.ts
}
// <- punctuation.definition.block.ts
const s: string = 'text';
// <- storage.type.ts
//    ^ variable.other.constant.ts
//     ^ keyword.operator.type.annotation.ts
let n = 42;
// <- storage.type.ts
//  ^ variable.other.readwrite.ts
//    ^ keyword.operator.assignment.ts
type Id = string | number;
// <- storage.type.type.ts
//   ^^ entity.name.type.alias.ts
//      ^ keyword.operator.assignment.ts
function f<T>(x: T): T { return x; }
// <- storage.type.function.ts
//       ^ entity.name.function.ts
//         ^ entity.name.type.ts
