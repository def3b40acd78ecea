/*
 * Reads JSON text by recursive descent into a tree of values that own their children. One index,
 * passed by reference through the parsing helpers, marks the next unread character, and each
 * helper leaves it just past what it took. Objects and arrays call the value parser again for
 * their contents. A failure at any depth leaves Parse as an exception, so a caller gets a whole
 * tree or none.
 */
#pragma once
// A small JSON reader for tests: enough to read back what our programs print (objects,
// arrays, strings without escapes beyond \" and \\, numbers, true/false/null). Throws on
// anything it cannot read, so a malformed document fails the test.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct Json {
    // A parsed value fills only the member that fits its kind; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    const Json& operator[](const std::string& key) const
    {
        const auto it = fields.find(key);
        if (kind != Object || it == fields.end()) throw std::runtime_error("no field " + key);
        return it->second;
    }
    // On anything but an array the list is empty, so at() throws there too.
    const Json& operator[](size_t index) const { return items.at(index); }

    static Json Parse(const std::string& text)
    {
        size_t at = 0;
        Json value = ParseValue(text, at);
        Skip(text, at);
        if (at != text.size()) throw std::runtime_error("trailing text in JSON: " + text.substr(at));
        return value;
    }

private:
    static void Skip(const std::string& t, size_t& at)
    {
        while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\t' || t[at] == '\r')) ++at;
    }
    static void Expect(const std::string& t, size_t& at, char c)
    {
        Skip(t, at);
        if (at >= t.size() || t[at] != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        ++at;
    }
    static std::string ParseString(const std::string& t, size_t& at)
    {
        Expect(t, at, '"');
        std::string s;
        while (at < t.size() && t[at] != '"') {
            // Steps over the backslash so that the next character is copied as it stands; an
            // escaped quote thus does not end the string.
            if (t[at] == '\\' && at + 1 < t.size()) ++at;
            s += t[at++];
        }
        Expect(t, at, '"');
        return s;
    }
    static Json ParseValue(const std::string& t, size_t& at)
    {
        Skip(t, at);
        if (at >= t.size()) throw std::runtime_error("JSON: unexpected end");
        Json v;
        const char c = t[at];
        if (c == '{') {
            v.kind = Object;
            ++at;
            Skip(t, at);
            // At the end of the text t[at] reads as the terminating null, so truncated input falls
            // through to a throwing Expect.
            if (t[at] == '}') return ++at, v;
            for (;;) {
                const std::string key = ParseString(t, at);
                Expect(t, at, ':');
                // A repeated key keeps its last value.
                v.fields[key] = ParseValue(t, at);
                Skip(t, at);
                if (t[at] == ',') { ++at; continue; }
                Expect(t, at, '}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Array;
            ++at;
            Skip(t, at);
            if (t[at] == ']') return ++at, v;
            for (;;) {
                v.items.push_back(ParseValue(t, at));
                Skip(t, at);
                if (t[at] == ',') { ++at; continue; }
                Expect(t, at, ']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = String;
            v.text = ParseString(t, at);
            return v;
        }
        for (const char* word : {"true", "false", "null"})
            if (t.compare(at, std::string(word).size(), word) == 0) {
                at += std::string(word).size();
                v.kind = word[0] == 'n' ? Null : Bool;
                v.boolean = word[0] == 't';
                return v;
            }
        size_t used = 0;
        // stod stops at the first character that is not part of the number: in "[12,3]" it starts
        // at index 1, uses 2 and leaves the index at 3, on the comma.
        v.number = std::stod(t.substr(at), &used);
        if (used == 0) throw std::runtime_error("JSON: bad value");
        v.kind = Number;
        at += used;
        return v;
    }
};
