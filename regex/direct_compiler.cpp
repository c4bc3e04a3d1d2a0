#include "direct_compiler.h"

#include <vector>

#include "regex_instruction.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_program.h"

// Code per node (x = the child's code in place; labels patched once known):
//   alternation   split R; left; jump E; R: right; E:
//   x?            split E; x; E:            x??   split B; jump E; B: x; E:
//   x*            L: split E; x; jump L; E:  x*?   jump Q; B: x; Q: split B
//   x+            B: x; split E; jump B; E:  x+?   B: x; split B
//   x{n,m}        x n times, then x* (m = 0) or m - n nested optional copies (x(x)?)?
//                 (lazy: x*?, (x(x)??)??), each optional copy's exit going to the end
//   capture k     save 2k; x; save 2k + 1
//   look-ahead    lookahead L; body; match 0; L:
//   look-behind   lookbehind n, s; body; match 0; (s words from the body's start to here)
// Long concatenations (right spines) and alternations (left spines) are walked in loops, so the
// recursion depth is the group nesting of the pattern.

namespace {

class direct_compiler {
public:
    explicit direct_compiler(std::vector<uint32_t>& words) : m_out(words) {}

    bool compile(const regex_node* root) {
        emit(root);
        m_out.emit(op_match, 0);
        return !m_out.overflowed() && !m_too_large;
    }

private:
    void emit(const regex_node* node);
    void emit_alternation(const regex_node* node);
    void emit_repeat(const regex_node* child, int32_t kind);

    regex_code_writer m_out;
    bool m_too_large = false; // a look-behind body too long for its instruction's field
};

void direct_compiler::emit(const regex_node* node) {
    while (node && !m_out.overflowed()) {
        switch (node->kind) {
        case rn_concatenation:
            emit(node->left);
            node = node->right;
            continue;
        case rn_literal:
            m_out.emit(op_char, node->value);
            return;
        case rn_any:
            m_out.emit(op_any, 0);
            return;
        case rn_any_but_newline:
            m_out.emit(op_any_but_newline, 0);
            return;
        case rn_class:
            m_out.emit(op_class, node->value);
            return;
        case rn_empty:
            return;
        case rn_assertion:
            m_out.emit(regex_word2(op_assert, node->a, node->b));
            return;
        case rn_lookahead:
        case rn_negative_lookahead: {
            uint32_t at =
                m_out.emit(node->kind == rn_lookahead ? op_lookahead : op_negative_lookahead, 0);
            emit(node->left);
            m_out.emit(op_match, 0);
            m_out.set_operand(at, m_out.here());
            return;
        }
        case rn_lookbehind:
        case rn_negative_lookbehind: {
            uint32_t op = node->kind == rn_lookbehind ? op_lookbehind : op_negative_lookbehind;
            uint32_t at = m_out.emit(regex_word2(op, node->value, 0));
            emit(node->left);
            m_out.emit(op_match, 0);
            uint32_t size = m_out.here() - at - 1;
            if (size > k_regex_max_lookbehind_code)
                m_too_large = true;
            else
                m_out.set_word(at, regex_word2(op, node->value, size));
            return;
        }
        case rn_alternation:
            emit_alternation(node);
            return;
        case rn_optional:
        case rn_lazy_optional:
        case rn_star:
        case rn_lazy_star:
        case rn_plus:
        case rn_lazy_plus:
            emit_repeat(node->left, node->kind);
            return;
        case rn_counted:
        case rn_lazy_counted: {
            bool lazy = node->kind == rn_lazy_counted;
            for (uint32_t i = 0; i < node->a && !m_out.overflowed(); ++i)
                emit(node->left);
            if (node->b == 0) {
                emit_repeat(node->left, lazy ? rn_lazy_star : rn_star);
                return;
            }
            // The optional copies nest, (x(x)?)? rather than x?x?, so that a lazy repetition
            // tries one more copy before it tries the previous copy another way.
            std::vector<uint32_t> exits;
            for (uint32_t i = node->a; i < node->b && !m_out.overflowed(); ++i) {
                if (lazy) {
                    uint32_t split = m_out.emit(op_split, 0);
                    exits.push_back(m_out.emit(op_jump, 0));
                    m_out.set_operand(split, m_out.here());
                } else {
                    exits.push_back(m_out.emit(op_split, 0));
                }
                emit(node->left);
            }
            for (uint32_t exit : exits)
                m_out.set_operand(exit, m_out.here());
            return;
        }
        case rn_capture:
            m_out.emit(op_save, 2 * node->value);
            emit(node->left);
            m_out.emit(op_save, 2 * node->value + 1);
            return;
        default:
            return;
        }
    }
}

void direct_compiler::emit_alternation(const regex_node* node) {
    // (((a|b)|c)|d): one split per level, outermost first, then the leftmost branch, then each
    // level's right side from the innermost outwards.
    std::vector<const regex_node*> spine;
    for (const regex_node* n = node; n->kind == rn_alternation; n = n->left)
        spine.push_back(n);
    std::vector<uint32_t> splits(spine.size());
    for (size_t j = 0; j < spine.size(); ++j)
        splits[j] = m_out.emit(op_split, 0);
    emit(spine.back()->left);
    for (size_t j = spine.size(); j-- > 0;) {
        uint32_t jump = m_out.emit(op_jump, 0);
        m_out.set_operand(splits[j], m_out.here());
        emit(spine[j]->right);
        m_out.set_operand(jump, m_out.here());
    }
}

void direct_compiler::emit_repeat(const regex_node* child, int32_t kind) {
    switch (kind) {
    case rn_optional: {
        uint32_t split = m_out.emit(op_split, 0);
        emit(child);
        m_out.set_operand(split, m_out.here());
        break;
    }
    case rn_lazy_optional: {
        uint32_t split = m_out.emit(op_split, 0);
        uint32_t jump = m_out.emit(op_jump, 0);
        m_out.set_operand(split, m_out.here());
        emit(child);
        m_out.set_operand(jump, m_out.here());
        break;
    }
    case rn_star: {
        uint32_t loop = m_out.emit(op_split, 0);
        emit(child);
        m_out.emit(op_jump, loop);
        m_out.set_operand(loop, m_out.here());
        break;
    }
    case rn_lazy_star: {
        uint32_t jump = m_out.emit(op_jump, 0);
        uint32_t body = m_out.here();
        emit(child);
        m_out.set_operand(jump, m_out.here());
        m_out.emit(op_split, body);
        break;
    }
    case rn_plus: {
        uint32_t body = m_out.here();
        emit(child);
        uint32_t split = m_out.emit(op_split, 0);
        m_out.emit(op_jump, body);
        m_out.set_operand(split, m_out.here());
        break;
    }
    case rn_lazy_plus: {
        uint32_t body = m_out.here();
        emit(child);
        m_out.emit(op_split, body);
        break;
    }
    default:
        break;
    }
}

} // namespace

bool regex_compile_direct(const regex_node* root, regex_program& program) {
    direct_compiler compiler(program.instructions);
    return compiler.compile(root);
}
