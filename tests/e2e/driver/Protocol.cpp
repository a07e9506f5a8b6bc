// Parsing of request lines and escaping of reply fields.
#include "Protocol.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace driver {

namespace {

// The -1 for a non-digit lets ReadEscape treat a bad character and a missing one alike.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one escape after a backslash at text[i]; advances i past it.
char ReadEscape(const std::string& text, size_t& i) {
    if (i >= text.size()) throw CommandError("backslash at end of line");
    char c = text[i++];
    switch (c) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '0': return '\0';
        case 'x': {
            // Both digits are required and exactly two are taken, so "\x414" yields 'A' (4 * 16 +
            // 1 = 65) followed by a plain '4'.
            int high = i < text.size() ? HexValue(text[i]) : -1;
            int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            if (high < 0 || low < 0) throw CommandError("bad \\x escape");
            i += 2;
            return static_cast<char>(high * 16 + low);
        }
        default: return c;  // \\ and \" and any other character stand for themselves
    }
}

// Only lowercase letters may precede the first '=', so "id=5" and "id=" pass, while "=5", "X=5"
// and "a1=5" stay positional.
bool IsOptionKey(const std::string& token) {
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (size_t i = 0; i < eq; ++i)
        if (!std::islower(static_cast<unsigned char>(token[i]))) return false;
    return true;
}

}  // namespace

Request ParseRequest(const std::string& line) {
    std::vector<std::string> tokens;
    std::vector<bool> startsQuoted;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string token;
        bool quoted = false;
        // Pushed once per token, in step with tokens. A token that opens with a quote is never an
        // option: "x=1" in quotes is an argument, but x="1 2" is still option x.
        startsQuoted.push_back(line[i] == '"');
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
            char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\') {
                // Escapes work outside quotes too, and the escaped character skips the tests
                // above: a backslash before a blank keeps the token going, and one before a quote
                // does not toggle quoting.
                token += ReadEscape(line, i);
            } else {
                token += c;
            }
        }
        if (quoted) throw CommandError("unterminated quote");
        // A bare "" arrives here as an empty token and is kept, which is how a request passes an
        // empty argument.
        tokens.push_back(token);
    }

    Request request;
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (t == 0) {
            request.command = tokens[0];
        } else if (!startsQuoted[t] && IsOptionKey(tokens[t])) {
            size_t eq = tokens[t].find('=');
            // The split is at the first '=', so later ones belong to the value; a repeated key
            // keeps its last value.
            request.options[tokens[t].substr(0, eq)] = tokens[t].substr(eq + 1);
        } else {
            request.args.push_back(tokens[t]);
        }
    }
    return request;
}

long long ParseNumber(const std::string& text, const char* what) {
    if (text.empty()) throw CommandError(std::string("empty ") + what);
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "010" as octal 8.
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') {
        // Window handles print as unsigned hexadecimal; accept those beyond LLONG_MAX too.
        errno = 0;
        unsigned long long unsignedValue = std::strtoull(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0') throw CommandError(std::string("bad ") + what + ": " + text);
        // The bits are kept, so on two's complement 0xFFFFFFFFFFFFFFFF becomes -1.
        value = static_cast<long long>(unsignedValue);
    }
    return value;
}

// The reference points into args and lasts only as long as the request does.
const std::string& Request::Arg(size_t index, const char* name) const {
    if (index >= args.size()) throw CommandError(std::string("missing ") + name);
    return args[index];
}

long long Request::ArgNumber(size_t index, const char* name) const { return ParseNumber(Arg(index, name), name); }

std::optional<std::string> Request::Option(const std::string& key) const {
    auto found = options.find(key);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

// Only an absent option gives nullopt; a malformed or empty value throws, so a caller's value_or
// default never hides it.
std::optional<long long> Request::OptionNumber(const std::string& key) const {
    auto text = Option(key);
    if (!text) return std::nullopt;
    return ParseNumber(*text, key.c_str());
}

std::string EscapeField(const std::string& text) {
    std::string out;
    // Unsigned, so bytes from 128 up pass through unchanged; as negative chars they would count as
    // below 32.
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 32 || c == 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

void Reply::Row(const std::vector<std::string>& fields) {
    std::string line = ">";
    for (size_t i = 0; i < fields.size(); ++i) {
        // EscapeField leaves no raw tab or newline in a field, so a tab here always separates
        // fields and a row stays on one line.
        line += i == 0 ? " " : "\t";
        line += EscapeField(fields[i]);
    }
    lines_.push_back(line);
}

}  // namespace driver
