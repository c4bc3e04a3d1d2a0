// SYNTAX TEST "Packages/Java/Java.tmLanguage"

// note
// <- punctuation.definition.comment.java
//^^^^^ comment.line.double-slash.java
package com.example;

import java.util.List;
// <- keyword.other.import.java
//     ^^^^ storage.modifier.import.java
//          ^^^^ storage.modifier.import.java

/* block */
// <- punctuation.definition.comment.java
//^^^^^^^ comment.block.java
//       ^^ punctuation.definition.comment.java
public class Main extends Base {
//     ^^^^^ storage.modifier.java
//           ^^^^ entity.name.type.class.java
    private static final int COUNT = 42;
//  ^^^^^^^ storage.modifier.java
//          ^^^^^^ storage.modifier.java
//                 ^^^^^ storage.modifier.java

    @Override
//  ^ punctuation.definition.annotation.java
//   ^^^^^^^^ storage.type.annotation.java
    public String toString() {
//  ^^^^^^ storage.modifier.java
//         ^^^^^^ meta.method.return-type.java
//                ^^^^^^^^ entity.name.function.java
        return "text";
//      ^^^^^^ keyword.control.java
//             ^ punctuation.definition.string.begin.java
//              ^^^^ string.quoted.double.java
    }
//  ^ punctuation.section.method.end.bracket.curly.java

    public static void main(String[] args) {
//  ^^^^^^ storage.modifier.java
//         ^^^^^^ storage.modifier.java
//                ^^^^ storage.type.primitive.java
        if (args.length > 0) {
//      ^^ keyword.control.java
//          ^^^^ variable.other.object.java
//               ^^^^^^ variable.other.object.property.java
            System.out.println(args[0]);
//          ^^^^^^ variable.other.object.java
//                 ^^^ variable.other.object.property.java
//                     ^^^^^^^ entity.name.function.java
        }
//      ^ punctuation.section.block.end.bracket.curly.java
        boolean b = true;
//      ^^^^^^^ storage.type.primitive.java
//              ^ variable.other.definition.java
//                ^ keyword.operator.assignment.java
        Object o = null;
//             ^ variable.other.definition.java
//               ^ keyword.operator.assignment.java
//                 ^^^^ constant.language.java
    }
//  ^ punctuation.section.method.end.bracket.curly.java
}
