// How long a port's writes may wait for room in the output, all together: a
// host that reads slowly has each byte wait a little and then succeed, and
// those waits, on the window's thread, must not add up beyond one allowance
// in each stretch of time.
#pragma once

#include <cstdint>

namespace kestrow {

class WriteWaitBudget {
public:
    // allowanceUs of waiting in each stretchUs, counted from the first wait.
    WriteWaitBudget(std::int64_t allowanceUs, std::int64_t stretchUs)
        : allowanceUs_(allowanceUs), stretchUs_(stretchUs) {}

    // How long a write beginning at nowUs may wait; 0: only a write that
    // goes at once.
    std::int64_t AllowedUs(std::int64_t nowUs);
    // A wait that began at startUs and ended at endUs.
    void Spend(std::int64_t startUs, std::int64_t endUs);

private:
    void EndStretchBefore(std::int64_t nowUs);

    std::int64_t allowanceUs_;
    std::int64_t stretchUs_;
    bool counting_ = false;
    std::int64_t stretchStartUs_ = 0;
    std::int64_t spentUs_ = 0;
};

}  // namespace kestrow
