// The driver's line protocol: a request is one line of blank-separated
// tokens (double quotes group, C escapes inside), options are key=value;
// a reply is zero or more data lines "> f1<TAB>f2..." then "ok" or "err ...".
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace driver {

struct Request {
    std::string command;
    std::vector<std::string> args;               // positional, in order
    std::map<std::string, std::string> options;  // key=value tokens

    const std::string& Arg(size_t index, const char* name) const;
    std::optional<std::string> Option(const std::string& key) const;
    long long ArgNumber(size_t index, const char* name) const;
    std::optional<long long> OptionNumber(const std::string& key) const;
};

// A command's failure: the message becomes the "err" line.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Request ParseRequest(const std::string& line);
long long ParseNumber(const std::string& text, const char* what);

// Collects the data lines of one reply.
class Reply {
public:
    void Row(const std::vector<std::string>& fields);
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

std::string EscapeField(const std::string& text);

}  // namespace driver
