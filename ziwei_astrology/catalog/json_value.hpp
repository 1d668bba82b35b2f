// A small strict JSON reader for rule modules: a tree of JsonValue nodes with
// byte-exact strings, key-ordered objects and errors that name the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvek::ziwei {

namespace detail {

// Thrown by the reader and by the typed accessors of JsonValue.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace detail

enum class JsonKind : std::int32_t {
    null = 0,
    boolean = 1,
    number = 2,
    string = 3,
    array = 4,
    object = 5,
};

class JsonValue;

using JsonArray = std::vector<JsonValue>;
// Ordered by plain byte comparison; std::less<> lets lookups take a string_view.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
public:
    JsonValue() = default;
    explicit JsonValue(bool boolean);
    explicit JsonValue(double number);
    JsonValue(const char* bytes, std::size_t length);
    explicit JsonValue(JsonArray array);
    explicit JsonValue(JsonObject object);

    JsonKind kind() const { return kind_; }
    bool is_null() const { return kind_ == JsonKind::null; }
    bool is_boolean() const { return kind_ == JsonKind::boolean; }
    bool is_number() const { return kind_ == JsonKind::number; }
    bool is_string() const { return kind_ == JsonKind::string; }
    bool is_array() const { return kind_ == JsonKind::array; }
    bool is_object() const { return kind_ == JsonKind::object; }

    // Throw detail::JsonError ("expected boolean", ...) when the kind differs.
    bool as_boolean() const;
    double as_number() const;
    const std::string& as_string() const;
    const JsonArray& as_array() const;
    const JsonObject& as_object() const;

    // True only for an object holding the key.
    bool contains(std::string_view key) const;
    // The member of an object; throws for a non-object or a missing key.
    const JsonValue& at(std::string_view key) const;

private:
    JsonKind kind_ = JsonKind::null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string string_;
    JsonArray array_;
    JsonObject object_;
};

// Space, tab, line feed and carriage return: the whitespace between JSON
// tokens, and the blanks that rule-module labels and names are judged by.
constexpr bool is_json_whitespace(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Parses one whole JSON document; throws detail::JsonError
// "JSON byte <offset>: <detail>" on the first fault.
JsonValue parse_json(std::string_view text);

}  // namespace morvek::ziwei
