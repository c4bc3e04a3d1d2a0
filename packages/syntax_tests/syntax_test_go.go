// SYNTAX TEST "Packages/Go/Go.tmLanguage"

// Package main note
// <- punctuation.definition.comment.go
//^^^^^^^^^^^^^^^^^^ comment.line.double-slash.go
package main
// <- keyword.package.go
//      ^^^^ entity.name.type.package.go

import (
// <- keyword.control.import.go
//     ^ punctuation.definition.imports.begin.bracket.round.go
	"fmt"
//^^^ entity.name.import.go
//   ^ punctuation.definition.string.end.go
)
// <- punctuation.definition.imports.end.bracket.round.go

/* block */
// <- punctuation.definition.comment.go
//^^^^^^^ comment.block.go
//       ^^ punctuation.definition.comment.go
type Point struct {
// <- keyword.type.go
//         ^^^^^^ keyword.struct.go
//                ^ punctuation.definition.begin.bracket.curly.go
	X, Y int
}
// <- punctuation.definition.end.bracket.curly.go

func (p *Point) Add(o Point) Point {
// <- keyword.function.go
//                 ^ punctuation.definition.begin.bracket.round.go
//                         ^ punctuation.definition.end.bracket.round.go
	return Point{p.X + o.X, p.Y + o.Y}
//            ^ variable.other.go
//              ^ variable.other.go
//                ^ keyword.operator.arithmetic.go
}
// <- punctuation.definition.end.bracket.curly.go

func main() {
// <- keyword.function.go
//       ^ punctuation.definition.begin.bracket.round.go
//        ^ punctuation.definition.end.bracket.round.go
	s := "text"
// ^^ keyword.operator.assignment.go
//    ^ punctuation.definition.string.begin.go
//     ^^^^ string.quoted.double.go
	var n float64 = 1.5
	for i := 0; i < 10; i++ {
//     ^^ keyword.operator.assignment.go
//           ^ variable.other.go
//             ^ keyword.operator.comparison.go
		fmt.Println(s, n, i, true, nil)
//^^^ variable.other.go
//    ^^^^^^^ entity.name.function.support.go
//            ^ variable.other.go
	}
}
// <- punctuation.definition.end.bracket.curly.go
