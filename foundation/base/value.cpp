/*
 * Implements the tagged union's lifetime, construction, comparison, interpolation, printing and
 * keyed access. The kind tag decides which union member is alive, so the payload is built in place
 * first and the tag set after it, and release() returns a value to null before another payload
 * goes in. Copying and moving go through two payload helpers, while the line and column are
 * carried separately by the constructors and assignments. Lookups on an object value check the
 * kind, then pass to free functions over the map, and the map setters build a fresh value and meet
 * in one moving setter.
 */
#include "value.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>

namespace {

// The kinds whose payload holds further values, so that assigning from inside such a payload needs
// extra care.
bool is_container(value_kind k) {
    return k == value_kind::array || k == value_kind::object;
}

// Conversions of reals to integers saturate (NaN gives 0): a file may hold any real, and a plain
// cast of one out of range is undefined.
int64_t real_to_int64(double d) {
    if (std::isnan(d))
        return 0;
    // The bound is 2^63, which a double holds exactly, while the largest int64 is not
    // representable; hence >= here. On the low side -2^63 itself fits, so that test is a strict <.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

int32_t real_to_int32(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    // A double can hold fractions below the int32 minimum: -2147483648.5 truncates to -2147483648,
    // which fits, so saturation starts a whole unit lower at -2147483649.
    if (d <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// Negative reals go through the signed conversion and keep its bits: -1.0 becomes
// 18446744073709551615, -0.5 becomes 0, and anything below -2^63 becomes 2^63.
uint64_t real_to_uint64(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    if (d >= 0)
        return static_cast<uint64_t>(d);
    return static_cast<uint64_t>(real_to_int64(d));
}

// Three-way order of two values; `unordered` only for NaN reals, which order like equals.
int compare_values(const value& a, const value& b) {
    // Kinds are never converted for ordering: integer 5 sorts before real 1.0 because integer has
    // the lower kind number.
    if (a.kind() != b.kind())
        return a.kind() < b.kind() ? -1 : 1;
    switch (a.kind()) {
    case value_kind::null:
        return 0;
    case value_kind::integer:
        return a.as_int64() < b.as_int64() ? -1 : (b.as_int64() < a.as_int64() ? 1 : 0);
    case value_kind::boolean:
        // The difference of two bools is already -1, 0 or 1.
        return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
    case value_kind::real:
        // Two tests in opposite directions instead of a subtraction; with a NaN on either side
        // both are false and the result is 0.
        return a.as_double() < b.as_double() ? -1 : (b.as_double() < a.as_double() ? 1 : 0);
    case value_kind::string: {
        int r = a.as_string().compare(b.as_string());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case value_kind::array: {
        const auto& x = a.as_array();
        const auto& y = b.as_array();
        size_t n = std::min(x.size(), y.size());
        // The first differing element decides, and only when the common part is equal does length
        // count: [1, 9] comes before [2], and [1] before [1, 0].
        for (size_t i = 0; i < n; ++i) {
            int r = compare_values(x[i], y[i]);
            if (r != 0)
                return r;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    case value_kind::object: {
        const auto& x = a.as_object();
        const auto& y = b.as_object();
        auto i = x.begin();
        auto j = y.begin();
        // Both maps iterate in the same key order, so walking them in step compares pair by pair.
        // The key is weighed before its value: {a: 9} comes before {b: 1}.
        for (; i != x.end() && j != y.end(); ++i, ++j) {
            int r = i->first.compare(j->first);
            if (r != 0)
                return r < 0 ? -1 : 1;
            r = compare_values(i->second, j->second);
            if (r != 0)
                return r;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
    return 0;
}

} // namespace

// ---- lifetime ----

void value::release() noexcept {
    // The string, vector and map were built with placement new in the union, so their destructors
    // must be called by hand; scalars need nothing.
    switch (m_kind) {
    case value_kind::string:
        m_string.~basic_string();
        break;
    case value_kind::array:
        m_array.~vector();
        break;
    case value_kind::object:
        m_object.~value_object();
        break;
    default:
        break;
    }
    // Leaving a valid null behind makes a second release harmless, including the one in the
    // destructor.
    m_kind = value_kind::null;
    m_int = 0;
}

// Builds a deep copy of the payload and sets the kind, leaving line and column to the caller.
// Calling it on a value that still owns a string or container would overwrite that member without
// destroying it.
void value::copy_payload_from(const value& other) {
    // Called on a released value (kind null).
    switch (other.m_kind) {
    case value_kind::null:
        m_int = 0;
        break;
    case value_kind::integer:
        m_int = other.m_int;
        break;
    case value_kind::boolean:
        m_bool = other.m_bool;
        break;
    case value_kind::real:
        m_real = other.m_real;
        break;
    case value_kind::string:
        new (&m_string) std::string(other.m_string);
        break;
    case value_kind::array:
        new (&m_array) std::vector<value>(other.m_array);
        break;
    case value_kind::object:
        new (&m_object) value_object(other.m_object);
        break;
    }
    // Set last: if copying a string, vector or map throws, this value is still null and its
    // destructor will not touch a member that was never built.
    m_kind = other.m_kind;
}

void value::move_payload_from(value& other) noexcept {
    // Called on a released value (kind null). The source keeps its kind with an empty payload.
    switch (other.m_kind) {
    case value_kind::null:
    case value_kind::integer:
    case value_kind::boolean:
    case value_kind::real:
        // Scalars: copying is moving, and cannot throw.
        copy_payload_from(other);
        return;
    case value_kind::string:
        new (&m_string) std::string(std::move(other.m_string));
        // A moved-from string is valid but has unspecified contents; clearing it makes the source
        // definitely empty. The containers below are cleared for the same reason.
        other.m_string.clear();
        break;
    case value_kind::array:
        new (&m_array) std::vector<value>(std::move(other.m_array));
        other.m_array.clear();
        break;
    case value_kind::object:
        new (&m_object) value_object(std::move(other.m_object));
        other.m_object.clear();
        break;
    }
    m_kind = other.m_kind;
}

// Starts as a null with the source's position, which is the state the payload helper requires.
value::value(const value& other)
    : m_kind(value_kind::null), m_line(other.m_line), m_column(other.m_column), m_int(0) {
    copy_payload_from(other);
}

value::value(value&& other) noexcept
    : m_kind(value_kind::null), m_line(other.m_line), m_column(other.m_column), m_int(0) {
    move_payload_from(other);
}

value& value::operator=(const value& other) {
    if (this == &other)
        return *this;
    if (is_container(m_kind)) {
        // The source may live inside this value's payload: copy it out before releasing.
        value copy(other);
        // Releasing may destroy `other` itself, as in v = v.as_array()[0], so from here on only
        // the copy is read, for the position too. If making the copy threw, this value has not
        // changed yet.
        release();
        move_payload_from(copy);
        m_line = copy.m_line;
        m_column = copy.m_column;
        return *this;
    }
    // String to string uses plain string assignment, which can reuse the storage already held.
    if (m_kind == value_kind::string && other.m_kind == value_kind::string) {
        m_string = other.m_string;
    } else {
        // A scalar or string contains no other values, so releasing it cannot destroy the source.
        release();
        copy_payload_from(other);
    }
    m_line = other.m_line;
    m_column = other.m_column;
    return *this;
}

value& value::operator=(value&& other) noexcept {
    if (this == &other)
        return *this;
    // Read up front because the source may be gone once the old payload is released.
    uint16_t line = other.m_line;
    uint16_t column = other.m_column;
    if (is_container(m_kind)) {
        // The source may be one of this value's own elements or members.
        value taken(std::move(other));
        // The payload now sits in `taken`, outside this tree, so destroying the old container
        // cannot take it along.
        release();
        move_payload_from(taken);
    } else {
        release();
        move_payload_from(other);
    }
    m_line = line;
    m_column = column;
    return *this;
}

// ---- construction ----

value value::construct_from_int(int32_t i) {
    // Widens to 64 bits; there is one integer kind, whatever width the caller started from.
    return construct_int(i);
}

value value::construct_int(int64_t i) {
    value v;
    v.m_kind = value_kind::integer;
    v.m_int = i;
    return v;
}

value value::construct_from_bool(bool b) {
    value v;
    v.m_kind = value_kind::boolean;
    v.m_bool = b;
    return v;
}

value value::construct_double(double d) {
    value v;
    v.m_kind = value_kind::real;
    v.m_real = d;
    return v;
}

value value::construct_float(float f) {
    return construct_double(static_cast<double>(f));
}

value value::construct_from_string(const std::string& s) {
    value v;
    // The string is built before the kind is set. If the copy throws, `v` is destroyed as a null
    // and no string destructor runs on raw storage.
    new (&v.m_string) std::string(s);
    v.m_kind = value_kind::string;
    return v;
}

value value::construct_from_cstring(const char* s) {
    return construct_from_substring(substring(s));
}

value value::construct_from_substring(substring s) {
    value v;
    // Built from pointer and length, so zero bytes inside the text are kept.
    new (&v.m_string) std::string(s.begin, s.size());
    v.m_kind = value_kind::string;
    return v;
}

value value::construct_from_substring_by_value(substring s) {
    return construct_from_substring(s);
}

value value::construct_from_string_move(std::string&& s) {
    value v;
    new (&v.m_string) std::string(std::move(s));
    v.m_kind = value_kind::string;
    return v;
}

value value::construct_array_move(std::vector<value>&& elements) {
    value v;
    new (&v.m_array) std::vector<value>();
    // Swapping with a fresh empty vector hands over the storage without touching the elements and
    // leaves the caller's vector empty, as promised in the header.
    v.m_array.swap(elements);
    v.m_kind = value_kind::array;
    return v;
}

value value::construct_object_copy(const value_object& members) {
    value v;
    new (&v.m_object) value_object(members);
    v.m_kind = value_kind::object;
    return v;
}

value value::construct_object_copy_twin(const value_object& members) {
    return construct_object_copy(members);
}

value value::construct_object_move(value_object&& members) {
    value v;
    new (&v.m_object) value_object();
    // The same swap for maps: the nodes change owner, so pointers to members stay valid.
    v.m_object.swap(members);
    v.m_kind = value_kind::object;
    return v;
}

value value::construct_empty(value_kind kind) {
    switch (kind) {
    case value_kind::null:
        return value();
    case value_kind::integer:
        return construct_int(0);
    case value_kind::boolean:
        return construct_from_bool(false);
    case value_kind::real:
        return construct_double(0.0);
    case value_kind::string:
        return construct_from_string_move(std::string());
    case value_kind::array:
        return construct_array_move(std::vector<value>());
    case value_kind::object:
        return construct_object_move(value_object());
    }
    // Reached only for a number outside the enumeration, which gives null.
    return value();
}

value value::from_string_list(const std::vector<std::string>& strings) {
    std::vector<value> elements;
    // One allocation up front, so the values already added are not moved as the list grows. An
    // empty list gives an empty array, not null.
    elements.reserve(strings.size());
    for (const std::string& s : strings)
        elements.push_back(construct_from_string(s));
    return construct_array_move(std::move(elements));
}

// ---- payload ----

int64_t value::as_int64() const {
    // The payload getters convert nothing. With asserts compiled out, a wrong kind would read a
    // union member that is not alive, which is undefined, so callers test the kind first or use
    // the keyed getters.
    assert(m_kind == value_kind::integer);
    return m_int;
}

bool value::as_bool() const {
    assert(m_kind == value_kind::boolean);
    return m_bool;
}

double value::as_double() const {
    assert(m_kind == value_kind::real);
    return m_real;
}

const std::string& value::as_string() const {
    assert(m_kind == value_kind::string);
    return m_string;
}

std::string& value::as_string() {
    // The mutable forms allow editing in place; kind, line and column stay as they are.
    assert(m_kind == value_kind::string);
    return m_string;
}

const std::vector<value>& value::as_array() const {
    assert(m_kind == value_kind::array);
    return m_array;
}

std::vector<value>& value::as_array() {
    assert(m_kind == value_kind::array);
    return m_array;
}

const value_object& value::as_object() const {
    assert(m_kind == value_kind::object);
    return m_object;
}

value_object& value::as_object() {
    assert(m_kind == value_kind::object);
    return m_object;
}

// ---- comparison ----

bool operator==(const value& a, const value& b) {
    // No numeric conversion across kinds: integer 1 and real 1.0 are unequal.
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case value_kind::null:
        return true;
    case value_kind::integer:
        return a.m_int == b.m_int;
    case value_kind::boolean:
        return a.m_bool == b.m_bool;
    case value_kind::real:
        return a.m_real == b.m_real;
    case value_kind::string:
        return a.m_string == b.m_string;
    case value_kind::array:
        // Elements are compared with this same operator, recursively, so an array holding a NaN is
        // not equal even to itself.
        return a.m_array == b.m_array;
    case value_kind::object:
        return a.m_object == b.m_object;
    }
    return false;
}

bool operator<(const value& a, const value& b) {
    return compare_values(a, b) < 0;
}

value value::interpolate(const value& a, const value& b, double t) {
    if (a.is_integer() && b.is_integer()) {
        // Integers beyond 2^53 in magnitude may be rounded by the trip through double; a result
        // outside the int64 range saturates.
        double x = static_cast<double>(a.m_int);
        double y = static_cast<double>(b.m_int);
        return construct_int(real_to_int64(std::trunc(x + (y - x) * t)));
    }
    if (a.is_real() && b.is_real())
        return construct_double(a.m_real + (b.m_real - a.m_real) * t);
    // Mixed kinds come here too, even an integer with a real: they switch at the midpoint and do
    // not blend.
    return t < 0.5 ? a : b;
}

void value::print(std::ostream& out) const {
    switch (m_kind) {
    case value_kind::null:
        out << "null";
        break;
    case value_kind::integer:
        out << m_int;
        break;
    case value_kind::boolean:
        out << (m_bool ? "true" : "false");
        break;
    case value_kind::real:
        // Precision follows the stream's current settings, so the printed digits need not give
        // back the same double.
        out << m_real;
        break;
    case value_kind::string:
        out << m_string;
        break;
    case value_kind::array: {
        out << '[';
        bool first = true;
        // The separator goes before each element except the first, so an empty array prints as []
        // and nothing trails the last one.
        for (const value& e : m_array) {
            if (!first)
                out << ", ";
            first = false;
            e.print(out);
        }
        out << ']';
        break;
    }
    case value_kind::object: {
        out << '{';
        bool first = true;
        for (const auto& [k, v] : m_object) {
            if (!first)
                out << ", ";
            first = false;
            out << k << ": ";
            v.print(out);
        }
        out << '}';
        break;
    }
    }
}

// ---- typed accessors ----

const value* value::find_key(substring key) const {
    // A non-object answers like a missing key, so callers need a single null test for both cases.
    if (m_kind != value_kind::object)
        return nullptr;
    return value_object_find(m_object, key);
}

value* value::find_key(substring key) {
    if (m_kind != value_kind::object)
        return nullptr;
    return value_object_find(m_object, key);
}

bool value::get(substring key, value& out) const {
    const value* v = find_key(key);
    if (!v)
        return false;
    // A deep copy that brings the member's line and column along and replaces whatever kind `out`
    // had.
    out = *v;
    return true;
}

bool value::get_bool(substring key, bool& out) const {
    // The kind test must come first: m_object is alive only in an object value, and && keeps it
    // from being read otherwise.
    return m_kind == value_kind::object && value_object_get_bool(m_object, key, out);
}

bool value::get_int(substring key, int32_t& out) const {
    return m_kind == value_kind::object && value_object_get_int(m_object, key, out);
}

bool value::get_uint64(substring key, uint64_t& out) const {
    const value* v = find_key(key);
    if (!v)
        return false;
    if (v->is_integer()) {
        // Keeps the bit pattern, so a stored -1 reads as 18446744073709551615, and an unsigned
        // number stored through its signed bits comes back whole.
        out = static_cast<uint64_t>(v->m_int);
        return true;
    }
    if (v->is_real()) {
        out = real_to_uint64(v->m_real);
        return true;
    }
    return false;
}

bool value::get_string(substring key, substring& out) const {
    return m_kind == value_kind::object && value_object_get_string(m_object, key, out);
}

bool value::get_string_copy(substring key, std::string& out) const {
    const value* v = find_key(key);
    if (!v || !v->is_string())
        return false;
    out = v->m_string;
    return true;
}

bool value::get_array(substring key, const std::vector<value>*& out) const {
    return m_kind == value_kind::object && value_object_get_array(m_object, key, out);
}

bool value::get_object(substring key, const value_object*& out) const {
    return m_kind == value_kind::object && value_object_get_object(m_object, key, out);
}

bool value::get_map_copy(substring key, value_object& out) const {
    const value* v = find_key(key);
    if (!v || !v->is_object())
        return false;
    // Compares addresses to skip assigning a map to itself when the caller passes the member's own
    // map.
    if (&v->m_object != &out)
        out = v->m_object;
    return true;
}

bool value::get_object_into(substring key, value_object& out) const {
    return get_map_copy(key, out);
}

bool value::get_substring_list(std::vector<substring>& out) const {
    // Cleared before the kind test, so a false result for a non-array leaves an empty list and not
    // stale entries.
    out.clear();
    if (m_kind != value_kind::array)
        return false;
    for (const value& e : m_array) {
        if (!e.is_string())
            return false;
        // A view into the element's string, not a copy; changing or destroying the array can leave
        // it dangling.
        out.push_back(substring(e.m_string));
    }
    return true;
}

bool value::get_string_pair_list(std::vector<std::pair<std::string, std::string>>& out) const {
    out.clear();
    if (m_kind != value_kind::array)
        return false;
    for (const value& e : m_array) {
        // The order of the tests matters: the element must be an array of exactly two before [0]
        // and [1] may be read. For [["a", "b"], ["c"]] the result is false, with the pair (a, b)
        // kept.
        if (!e.is_array() || e.m_array.size() != 2 || !e.m_array[0].is_string() ||
            !e.m_array[1].is_string())
            return false;
        out.emplace_back(e.m_array[0].m_string, e.m_array[1].m_string);
    }
    return true;
}

// ---- map accessors and setters ----

const value* value_object_find(const value_object& object, substring key) {
    // The map's transparent comparison takes the substring directly, so no temporary std::string
    // is built for a lookup.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

value* value_object_find(value_object& object, substring key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

bool value_object_get_bool(const value_object& object, substring key, bool& out) {
    const value* v = value_object_find(object, key);
    if (!v || !v->is_bool())
        return false;
    out = v->as_bool();
    return true;
}

bool value_object_get_int(const value_object& object, substring key, int32_t& out) {
    const value* v = value_object_find(object, key);
    if (!v)
        return false;
    if (v->is_integer()) {
        // Goes through unsigned types to keep just the low 32 bits: 4294967297 gives 1 and
        // 3000000000 gives -1294967296. A real does not wrap but saturates, so 3e9 gives
        // 2147483647.
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->as_int64())));
        return true;
    }
    if (v->is_real()) {
        out = real_to_int32(v->as_double());
        return true;
    }
    return false;
}

bool value_object_get_double(const value_object& object, substring key, double& out) {
    const value* v = value_object_find(object, key);
    if (!v)
        return false;
    if (v->is_real()) {
        out = v->as_double();
        return true;
    }
    // Integers are accepted as well, so a setting written as 2 serves where 2.0 is expected;
    // beyond 2^53 the result may be rounded.
    if (v->is_integer()) {
        out = static_cast<double>(v->as_int64());
        return true;
    }
    return false;
}

bool value_object_get_string(const value_object& object, substring key, substring& out) {
    const value* v = value_object_find(object, key);
    if (!v || !v->is_string())
        return false;
    // The result points into the string held by the map, so replacing that member can invalidate
    // it.
    out = v->str();
    return true;
}

bool value_object_get_array(const value_object& object, substring key,
                            const std::vector<value>*& out) {
    const value* v = value_object_find(object, key);
    if (!v || !v->is_array())
        return false;
    out = &v->as_array();
    return true;
}

bool value_object_get_object(const value_object& object, substring key, const value_object*& out) {
    const value* v = value_object_find(object, key);
    if (!v || !v->is_object())
        return false;
    out = &v->as_object();
    return true;
}

// The setters below end here. An existing member is assigned in place, keeping its node and
// therefore pointers to it; its key is not rebuilt.
bool value_object_set_value_move(value_object& object, substring key, value&& v) {
    auto it = object.find(key);
    if (it != object.end())
        it->second = std::move(v);
    else
        object.emplace_hint(it, key.to_string(), std::move(v));
    return true;
}

bool value_object_set_bool(value_object& object, substring key, bool b) {
    return value_object_set_value_move(object, key, value::construct_from_bool(b));
}

bool value_object_set_int(value_object& object, substring key, int32_t i) {
    // Stored as the 64-bit integer kind, so it reads back the same through the integer getters.
    return value_object_set_value_move(object, key, value::construct_from_int(i));
}

bool value_object_set_int64(value_object& object, substring key, int64_t i) {
    return value_object_set_value_move(object, key, value::construct_int(i));
}

bool value_object_set_double(value_object& object, substring key, double d) {
    return value_object_set_value_move(object, key, value::construct_double(d));
}

bool value_object_set_string(value_object& object, substring key, const std::string& s) {
    // The copy of `s` is complete before the map changes, so `s` may belong to the member being
    // replaced.
    return value_object_set_value_move(object, key, value::construct_from_string(s));
}

bool value_object_set_substring(value_object& object, substring key, substring s) {
    return value_object_set_value_move(object, key, value::construct_from_substring(s));
}

bool value_object_set_value(value_object& object, substring key, const value& v) {
    // Copy first: `v` may live inside the member being replaced.
    return value_object_set_value_move(object, key, value(v));
}

bool value_object_set_object(value_object& object, substring key, const value_object& members) {
    // The members are deep-copied before the insertion, so `members` may even be `object` itself:
    // the new member then holds the map as it was before the call.
    return value_object_set_value_move(object, key, value::construct_object_copy(members));
}
