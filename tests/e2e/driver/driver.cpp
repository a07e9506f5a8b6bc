// Test driver: a console program that runs inside the Wine prefix beside the
// program under test and answers one request line at a time on stdin/stdout,
// so a test pays for one Wine start instead of one per look or action.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "Commands.h"

int main() {
    std::map<std::string, driver::Command> commands;
    driver::AddWindowCommands(commands);
    driver::AddInputCommands(commands);
    driver::AddComCommands(commands);
    driver::AddPlacementCommands(commands);

    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        driver::Reply reply;
        std::string status = "ok";
        try {
            driver::Request request = driver::ParseRequest(line);
            if (!request.command.empty() && request.command != "quit") {
                auto found = commands.find(request.command);
                if (found == commands.end()) throw driver::CommandError("unknown command: " + request.command);
                found->second(request, reply);
            }
        } catch (const std::exception& error) {
            status = std::string("err ") + driver::EscapeField(error.what());
        }
        for (const auto& data : reply.Lines()) std::cout << data << '\n';
        std::cout << status << std::endl;  // endl flushes: the test waits for this line
        if (line.rfind("quit", 0) == 0) break;
    }
    return 0;
}
