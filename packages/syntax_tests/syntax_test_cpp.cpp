// SYNTAX TEST "Packages/C++/C++.tmLanguage"

// line note
// <- punctuation.definition.comment.cpp
//^^^^^^^^^^ comment.line.double-slash.cpp
#include <vector>
//       ^ punctuation.definition.string.begin.cpp
//        ^^^^^^ string.quoted.other.lt-gt.include.cpp
//              ^ punctuation.definition.string.end.cpp
/* block note */
// <- punctuation.definition.comment.begin.cpp
//^^^^^^^^^^^^ comment.block.cpp
//            ^^ punctuation.definition.comment.end.cpp
namespace ns {
// <- storage.type.namespace.definition.cpp
//        ^^ entity.name.namespace.cpp
//           ^ punctuation.section.block.begin.bracket.curly.namespace.cpp
template <typename T>
class Box : public Base {
public:
    explicit Box(T v) : value(v) {}
    virtual ~Box() = default;
private:
    T value;
};
}
int main() {
// <- meta.qualified-type.cpp
//  ^^^^ entity.name.function.definition.cpp
//      ^ punctuation.section.parameters.begin.bracket.round.cpp
//       ^ punctuation.section.parameters.end.bracket.round.cpp
//         ^ punctuation.section.block.begin.bracket.curly.function.definition.cpp
    auto s = "text";
    std::vector<int> v{1, 2};
    if (v.empty()) return 0;
    return nullptr == s ? 1 : 2;
}
// another note
// <- punctuation.definition.comment.cpp
//^^^^^^^^^^^^^ comment.line.double-slash.cpp
/* more */
// <- punctuation.definition.comment.begin.cpp
//^^^^^^ comment.block.cpp
//      ^^ punctuation.definition.comment.end.cpp
const char* f() { return "a" "b"; }
//    ^^^^ meta.qualified-type.cpp
//        ^^ meta.head.function.definition.cpp
//          ^ entity.name.function.definition.cpp
//           ^ punctuation.section.parameters.begin.bracket.round.cpp
//            ^ punctuation.section.parameters.end.bracket.round.cpp
//              ^ punctuation.section.block.begin.bracket.curly.function.definition.cpp
// the end
// <- punctuation.definition.comment.cpp
//^^^^^^^^ comment.line.double-slash.cpp
bool g() { return true || false; }
// <- meta.qualified-type.cpp
//   ^ entity.name.function.definition.cpp
//    ^ punctuation.section.parameters.begin.bracket.round.cpp
//     ^ punctuation.section.parameters.end.bracket.round.cpp
//       ^ punctuation.section.block.begin.bracket.curly.function.definition.cpp
