/*
 * Parses snippet content into a tree and expands that tree into text and fields, where a region is
 * a pair of indexes into a list of text offsets. Data runs one way: expand_snippet calls
 * parse_snippet_content, whose last step shares defaults, then runs the expander over the finished
 * tree and lays out its fields. Nodes refer to each other by index, because the vector may
 * reallocate whenever a node is added. The parser and the copying of defaults add to the same
 * text_size, so one budget bounds both. A failing step returns a result code, and the partial tree
 * is then of no use.
 */
#include "snippet_content.h"

#include <climits>
#include <stdexcept>

#include "log.h"
#include "unicode.h"

namespace {

// Indexed by snippet_parse_result, so the order must follow the enum: code 4 picks "Malformed
// regex".
const char* const error_messages[] = {
    "",
    "Empty key",
    "Missing brace",
    "Bad escape",
    "Malformed regex",
    "Snippet too large",
    "Snippet nested too deeply",
};

// ASCII digits only, which keeps c - U'0' within 0 to 9 in snippet_field_number.
bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
// Digits are left out because they cannot start a name; the parser admits them after the first
// character. So $a1 is one name, while $1a is field 1 followed by the text "a".
bool is_name_start(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
}

// Appends a node; -1 when the tree is full.
int32_t add_node(snippet_tree& tree, snippet_node::node_kind kind, int32_t parent) {
    // Checked before the push, so an index always fits an int32_t. The push below may reallocate,
    // so a node reference held across this call is no longer valid.
    if (tree.nodes.size() >= snippet_max_nodes)
        return -1;
    snippet_node node;
    node.kind = kind;
    node.parent = parent;
    tree.nodes.push_back(std::move(node));
    return int32_t(tree.nodes.size() - 1);
}

bool is_field(const snippet_node& node) {
    return node.kind == snippet_node::field_or_variable && snippet_name_is_field(node.text);
}

// Visits every node reachable from the root: a node's children before the node, then its next
// siblings. A visit may replace the node's children; the new ones are not visited.
template <class Visit> void walk_children_first(snippet_tree& tree, Visit visit) {
    // The flag tells whether the node's children have been walked already.
    std::vector<std::pair<int32_t, bool>> stack;
    stack.emplace_back(0, false);
    while (!stack.empty()) {
        auto [node, children_done] = stack.back();
        stack.pop_back();
        if (!children_done) {
            stack.emplace_back(node, true);
            // Pushed above its parent, so the whole child chain is finished before the parent
            // comes up again with the flag set.
            if (tree.nodes[size_t(node)].first_child >= 0)
                stack.emplace_back(tree.nodes[size_t(node)].first_child, false);
            continue;
        }
        if (!visit(node))
            return;
        // Looked up by index after the visit, since the visit may have grown the vector.
        if (tree.nodes[size_t(node)].next >= 0)
            stack.emplace_back(tree.nodes[size_t(node)].next, false);
    }
}

// Copies the chain starting at `source` with all descendants, the copies' top level getting
// `parent`. The sources are only read, so the chain may contain `parent` itself. Returns the head
// of the copy, or -1 when the tree would pass its limits.
int32_t copy_chain(snippet_tree& tree, int32_t source, int32_t parent) {
    struct job {
        int32_t source;
        int32_t parent;
        int32_t link_parent; // the copied node whose first_child the head becomes, or -1
    };
    // The first job has no node to link to, so the head of its chain is returned and the caller
    // links it.
    std::vector<job> jobs{{source, parent, -1}};
    int32_t head = -1;
    while (!jobs.empty()) {
        job j = jobs.back();
        jobs.pop_back();
        int32_t previous = -1;
        for (int32_t s = j.source; s >= 0; s = tree.nodes[size_t(s)].next) {
            // A copy by value: add_node below may move the vector's elements while this one is
            // still needed.
            snippet_node copy = tree.nodes[size_t(s)];
            tree.text_size +=
                copy.text.size() + copy.regex.size() + copy.format.size() + copy.options.size();
            if (tree.text_size > snippet_max_tree_text)
                return -1;
            int32_t d = add_node(tree, copy.kind, j.parent);
            if (d < 0)
                return -1;
            // The links still point into the source. The child is remembered for a later job, and
            // the copy's own links are reset and filled in as its siblings and children are made.
            int32_t child = copy.first_child;
            copy.parent = j.parent;
            copy.first_child = -1;
            copy.next = -1;
            tree.nodes[size_t(d)] = std::move(copy);
            if (previous >= 0)
                tree.nodes[size_t(previous)].next = d;
            else if (j.link_parent >= 0)
                tree.nodes[size_t(j.link_parent)].first_child = d;
            else
                head = d;
            previous = d;
            // The next level down is queued rather than recursed into; its head will become
            // first_child of the copy just made.
            if (child >= 0)
                jobs.push_back({child, d, d});
        }
    }
    return head;
}

// Two occurrences of a field show the same default: the first plain default of each field number
// replaces the defaults of the others. The copy is made before the old children are dropped, and
// dropped nodes stay in the vector, so a default nested inside the node it replaces is never read
// after being freed.
int32_t share_defaults(snippet_tree& tree) {
    // Maps a field number to the head of its default chain. emplace keeps the first entry, and
    // children are visited first, so in ${1:a${1:b}} the inner "b" is recorded and both
    // occurrences end up showing "b".
    std::map<int32_t, int32_t> recorded;
    walk_children_first(tree, [&](int32_t n) {
        const snippet_node& node = tree.nodes[size_t(n)];
        // A default behind a transformation is never the one recorded, though such a field does
        // receive the shared default below.
        if (node.first_child >= 0 && node.regex.empty() && is_field(node))
            recorded.emplace(snippet_field_number(node.text), node.first_child);
        return true;
    });
    if (recorded.empty())
        return snippet_parse_ok;
    int32_t result = snippet_parse_ok;
    walk_children_first(tree, [&](int32_t n) {
        if (!is_field(tree.nodes[size_t(n)]))
            return true;
        auto found = recorded.find(snippet_field_number(tree.nodes[size_t(n)].text));
        // The second test skips the occurrence that owns the recorded chain.
        if (found == recorded.end() || tree.nodes[size_t(n)].first_child == found->second)
            return true;
        // A field without a default gets one here too, so "${1:a} $1" expands to "a a". Indexes
        // are used throughout this visit because the copy may reallocate the nodes.
        int32_t copy = copy_chain(tree, found->second, n);
        if (copy < 0) {
            result = snippet_parse_too_large;
            return false;
        }
        tree.nodes[size_t(n)].first_child = copy;
        return true;
    });
    return result;
}

// The pairs are start and end indexes into the positions of the context that holds this entry.
struct field_entry {
    std::vector<std::pair<int32_t, int32_t>> regions;
    std::vector<snippet_expansion_mirror> mirrors;
};

// One text under construction. Its positions are offsets into its own text, so they mean nothing
// once that text is moved into another context.
struct expansion_context {
    ustring text;
    std::vector<int64_t> positions;
    std::map<int32_t, field_entry> fields;
};

// Without a regex the value passes through unchanged.
ustring apply_transform(const snippet_node& node, const ustring& value) {
    ustring result = value;
    if (!node.regex.empty())
        apply_snippet_transform(result, node.regex, node.format, node.options);
    return result;
}

// A regex that fails to compile is logged and its mirror dropped; the expansion itself goes on.
void add_mirror(std::vector<snippet_expansion_mirror>& mirrors, const snippet_node& node,
                int32_t number, std::pair<int32_t, int32_t> region) {
    snippet_expansion_mirror mirror;
    try {
        snippet_transform_regex(mirror.regex, node.regex, node.options);
    } catch (const std::runtime_error& e) {
        log_line() << "regex error: " << e.what();
        return;
    }
    snippet_format_to_boost(mirror.format, node.format);
    mirror.options = snippet_transform_flags(node.options);
    // Holds the field number in both halves for now; expand_snippet replaces it with the position
    // indexes of the field's first plain region.
    mirror.source = {number, number};
    mirror.region = region;
    mirrors.push_back(std::move(mirror));
}

// Walks the tree once, writing into the innermost context. The tree and the variables are held by
// reference and must outlive it. An object serves for one run, since run moves its outermost
// context out.
class expander {
public:
    expander(const snippet_tree& tree, const snippet_variables& variables)
        : m_tree(tree), m_variables(variables) {}

    // False when the expanded text passes its limit.
    bool run(expansion_context& out) {
        m_contexts.emplace_back();
        // One sibling chain in progress: the next node to expand, the node whose default the chain
        // is, and the position index where that default began. The top-level chain has no owner.
        struct frame {
            int32_t next;
            int32_t owner;
            int32_t start;
        };
        std::vector<frame> frames{{0, -1, -1}};
        while (!frames.empty()) {
            frame& top = frames.back();
            if (top.next < 0) {
                // Copied because pop_back ends the life of what `top` refers to.
                frame done = top;
                frames.pop_back();
                if (done.owner >= 0 && !finish_default(done.owner, done.start))
                    return false;
                continue;
            }
            int32_t n = top.next;
            const snippet_node& node = m_tree.nodes[size_t(n)];
            // Advanced before anything is pushed: a push onto frames may reallocate and leave
            // `top` dangling.
            top.next = node.next;
            if (node.kind == snippet_node::text_node) {
                if (!append(node.text))
                    return false;
                continue;
            }
            bool field = snippet_name_is_field(node.text);
            // Values are looked up before the name is treated as a field, so a variable named "1"
            // replaces $1 by plain text, and neither its default nor a field occurrence is
            // produced.
            auto value = m_variables.find(node.text);
            if (value != m_variables.end()) {
                if (!append(apply_transform(node, value->second)))
                    return false;
            } else if (node.first_child >= 0) {
                // Recorded before a new context is opened, so the index belongs to the outer
                // context, where the region will end too.
                int32_t start = record();
                // A transformed default is collected apart, so that the regex sees the complete
                // default text. finish_default closes this context under the same condition; the
                // two tests must stay alike.
                if (field && !node.regex.empty())
                    m_contexts.emplace_back();
                frames.push_back({node.first_child, n, start});
            } else if (field) {
                // A field with no default is an empty region, with one position serving as start
                // and end.
                int32_t at = record();
                // An unset variable without a default counts as an empty value, still passed
                // through its transformation.
                add_occurrence(node, {at, at});
            } else if (!append(apply_transform(node, ustring()))) {
                return false;
            }
        }
        // Each context opened for a default has been closed by now, so only the outermost is left.
        out = std::move(m_contexts.front());
        return true;
    }

private:
    // Counts against the total of all contexts, so text waiting for a transformation is limited as
    // well.
    bool append(const ustring& text) {
        m_live += text.size();
        if (m_live > snippet_max_expanded)
            return false;
        m_contexts.back().text += text;
        return true;
    }

    // Returns an index instead of the offset, so regions can share positions and further positions
    // can be appended without changing them.
    int32_t record() {
        expansion_context& c = m_contexts.back();
        c.positions.push_back(int64_t(c.text.size()));
        return int32_t(c.positions.size() - 1);
    }

    void add_occurrence(const snippet_node& node, std::pair<int32_t, int32_t> region) {
        int32_t number = snippet_field_number(node.text);
        field_entry& entry = m_contexts.back().fields[number];
        if (node.regex.empty())
            entry.regions.push_back(region);
        else
            add_mirror(entry.mirrors, node, number, region);
    }

    // Runs when the chain of a default is used up. For a variable the default text already stands
    // in the current context and there is nothing to record.
    bool finish_default(int32_t owner, int32_t start) {
        const snippet_node& node = m_tree.nodes[size_t(owner)];
        if (!snippet_name_is_field(node.text))
            return true;
        if (!node.regex.empty()) {
            // Moved out before the context is popped. Positions and fields recorded inside it are
            // dropped with it, since the transformation may change the text they refer to. Its
            // size is taken off before the result is counted by append.
            ustring inner = std::move(m_contexts.back().text);
            m_contexts.pop_back();
            m_live -= inner.size();
            if (!append(apply_transform(node, inner)))
                return false;
        }
        int32_t end = record();
        add_occurrence(node, {start, end});
        return true;
    }

    const snippet_tree& m_tree;
    const snippet_variables& m_variables;
    std::vector<expansion_context> m_contexts;
    size_t m_live = 0; // code points held by all contexts
};

} // namespace

const char* snippet_error_message(int32_t code) {
    // The sign is tested first, because a negative code would turn into a huge size_t.
    if (code < 0 || size_t(code) >= std::size(error_messages))
        return "";
    return error_messages[code];
}

bool snippet_name_is_field(const ustring& name) {
    if (name.empty())
        return false;
    for (char32_t c : name)
        if (!is_digit(c))
            return false;
    return true;
}

// The name must hold digits only. "12" goes 1, then 12; the early return keeps a long run of
// digits from overflowing the 64-bit value.
int32_t snippet_field_number(const ustring& name) {
    int64_t value = 0;
    for (char32_t c : name) {
        value = value * 10 + (c - U'0');
        if (value >= INT32_MAX)
            return INT32_MAX;
    }
    // Field 0 takes the largest number so that the ordered map puts it last. "0" and "00"
    // therefore name the same field.
    return value == 0 ? INT32_MAX : int32_t(value);
}

// A state machine in which `current` is the node being filled. For "a${1:b}c" it makes node 0 "a",
// node 1 the field "1", node 2 its child "b" and node 3 "c", a sibling of node 1. After a form
// ends, a text node is opened even if no text follows.
int32_t parse_snippet_content(usubstring content, snippet_tree& tree) {
    enum state_kind {
        text,
        escape,
        dollar,
        number,
        name,
        braced_name,
        regex,
        regex_escape,
        format,
        format_escape,
        options
    };
    tree.nodes.clear();
    tree.text_size = 0;
    // The states store no more characters than they read, so this one test bounds the text for the
    // whole parse.
    if (content.size() > snippet_max_tree_text)
        return snippet_parse_too_large;
    int32_t current = add_node(tree, snippet_node::text_node, -1);
    size_t depth = 0;
    state_kind state = text;

    // The new node takes over current's parent, so the chain stays on its level. On failure
    // current becomes -1, so callers must return at once.
    auto add_sibling = [&](snippet_node::node_kind kind) {
        int32_t n = add_node(tree, kind, tree.nodes[size_t(current)].parent);
        if (n >= 0)
            tree.nodes[size_t(current)].next = n;
        current = n;
        return n >= 0;
    };
    auto add_child = [&]() {
        // The depth is raised even when this fails; callers compare it with the limit to tell too
        // deep from too large.
        if (++depth > snippet_max_depth)
            return false;
        int32_t n = add_node(tree, snippet_node::text_node, current);
        if (n >= 0)
            tree.nodes[size_t(current)].first_child = n;
        current = n;
        return n >= 0;
    };
    auto store = [&](ustring& into, char32_t c) {
        into.push_back(c);
        ++tree.text_size;
    };

    for (size_t i = 0; i < content.size();) {
        char32_t c = content.begin[i];
        snippet_node& node = tree.nodes[size_t(current)];
        bool consumed = true;
        switch (state) {
        case text:
            if (c == U'\\') {
                state = escape;
            } else if (c == U'$') {
                if (!add_sibling(snippet_node::field_or_variable))
                    return snippet_parse_too_large;
                state = dollar;
            } else if (c == U'}' && node.parent >= 0) {
                // Steps up from the default's text to the form that owns it, so that the following
                // text becomes that form's sibling. At the top level there is no parent, and a "}"
                // is ordinary text.
                int32_t form = node.parent;
                current = form;
                --depth;
                if (!add_sibling(snippet_node::text_node))
                    return snippet_parse_too_large;
            } else {
                store(node.text, c);
            }
            break;
        case escape:
            // Only these four characters lose their backslash; before others it is kept, so "\$"
            // gives "$" while "\a" stays "\a".
            if (c != U'$' && c != U'\\' && c != U'{' && c != U'}')
                store(node.text, U'\\');
            store(node.text, c);
            state = text;
            break;
        case dollar:
            if (c == U'{') {
                state = braced_name;
            } else if (is_digit(c)) {
                store(node.text, c);
                state = number;
            } else if (is_name_start(c)) {
                store(node.text, c);
                state = name;
            } else {
                return snippet_parse_empty_key;
            }
            break;
        case number:
        case name:
            if (is_digit(c) || (state == name && is_name_start(c))) {
                store(node.text, c);
            } else {
                if (!add_sibling(snippet_node::text_node))
                    return snippet_parse_too_large;
                state = text;
                // The character that ends an unbraced name is read again as text, so in "$1$2" the
                // second "$" can start its own field.
                consumed = false;
            }
            break;
        case braced_name:
            if (c == U':' || c == U'}' || c == U'/') {
                if (node.text.empty())
                    return snippet_parse_empty_key;
                if (c == U':') {
                    if (!add_child())
                        return depth > snippet_max_depth ? snippet_parse_too_deep
                                                         : snippet_parse_too_large;
                    state = text;
                } else if (c == U'}') {
                    if (!add_sibling(snippet_node::text_node))
                        return snippet_parse_too_large;
                    state = text;
                } else {
                    state = regex;
                }
            } else {
                store(node.text, c);
            }
            break;
        case regex:
        case regex_escape:
            if (state == regex && c == U'/') {
                state = format;
            } else {
                store(node.regex, c);
                // The backslash is stored too, for the regex to interpret. The escape state lasts
                // one character: in "\/" the slash does not end the regex, while after "\\" a
                // slash does.
                state = state == regex && c == U'\\' ? regex_escape : regex;
            }
            break;
        case format:
        case format_escape:
            if (state == format && c == U'/') {
                state = options;
            } else {
                store(node.format, c);
                state = state == format && c == U'\\' ? format_escape : format;
            }
            break;
        case options:
            // A default may follow the options, as in ${1/a/b/g:x}.
            if (c == U':') {
                if (!add_child())
                    return depth > snippet_max_depth ? snippet_parse_too_deep
                                                     : snippet_parse_too_large;
                state = text;
            } else if (c == U'}') {
                if (!add_sibling(snippet_node::text_node))
                    return snippet_parse_too_large;
                state = text;
            } else {
                store(node.options, c);
            }
            break;
        }
        if (consumed)
            ++i;
    }

    switch (state) {
    case regex:
    case regex_escape:
    case format:
    case format_escape:
    case options:
        return snippet_parse_malformed_regex;
    case escape:
        // A backslash at the very end has nothing to escape and stays as text.
        store(tree.nodes[size_t(current)].text, U'\\');
        break;
    case dollar:
        return snippet_parse_empty_key;
    default:
        break;
    }
    // A parent here means that a default is still open: "${1:ab" ends in the text "ab", whose
    // parent is the field.
    if (tree.nodes[size_t(current)].parent >= 0)
        return snippet_parse_missing_brace;
    return share_defaults(tree);
}

bool expand_snippet(usubstring content, const snippet_variables& variables, snippet_expansion& out,
                    int32_t* error) {
    // Cleared first and filled only after success, which is what leaves it empty on an error.
    out = snippet_expansion();
    snippet_tree tree;
    int32_t code = parse_snippet_content(content, tree);
    expansion_context result;
    if (code == snippet_parse_ok && !expander(tree, variables).run(result))
        code = snippet_parse_too_large;
    if (error)
        *error = code;
    if (code != snippet_parse_ok)
        return false;

    out.text = std::move(result.text);
    out.positions = std::move(result.positions);
    for (auto& [number, entry] : result.fields) {
        snippet_expansion_field field;
        field.number = number;
        field.regions = std::move(entry.regions);
        // Taken before the loop, which may add regions itself; asked later, the second mirror
        // would mistake the first one's region for a plain one.
        bool has_plain = !field.regions.empty();
        for (snippet_expansion_mirror& mirror : entry.mirrors) {
            if (has_plain) {
                mirror.source = field.regions.front();
                field.mirrors.push_back(std::move(mirror));
            } else {
                // Every occurrence carries a transformation: they become plain regions.
                field.regions.push_back(mirror.region);
            }
        }
        out.fields.push_back(std::move(field));
    }
    // Without a field 0 an empty one is placed at the end of the text. Looking at the last entry
    // is enough, since the numbers ascend. For "ab$1" the positions become 2 and 2, and the final
    // field is the pair 1, 1.
    if (out.fields.empty() || out.fields.back().number != INT32_MAX) {
        out.positions.push_back(int64_t(out.text.size()));
        int32_t at = int32_t(out.positions.size() - 1);
        snippet_expansion_field final_field;
        final_field.number = INT32_MAX;
        final_field.regions.emplace_back(at, at);
        out.fields.push_back(std::move(final_field));
    }
    return true;
}

std::string snippet_to_text(substring content,
                            const std::map<std::string, std::string>& variables) {
    snippet_variables converted;
    for (const auto& [key, value] : variables)
        converted.emplace(utf8_to_u32string(substring(key)), utf8_to_u32string(substring(value)));
    snippet_expansion expansion;
    // The error code is not asked for, so callers cannot tell a failure from content that expands
    // to nothing.
    if (!expand_snippet(utf8_to_u32string(content), converted, expansion))
        return std::string();
    return utf32_to_string(expansion.text);
}

void expand_variables(std::string& out, const std::map<std::string, std::string>& variables,
                      substring text) {
    // The result is complete before `out` is assigned, so `text` may refer to the characters of
    // `out`. On an error `out` becomes empty instead of keeping the unexpanded text.
    out = snippet_to_text(text, variables);
}
