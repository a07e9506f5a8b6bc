#include "core/WriteWaitBudget.h"

#include <algorithm>

namespace kestrow {

void WriteWaitBudget::EndStretchBefore(std::int64_t nowUs) {
    // A clock that went back ends the stretch as one that ran out does.
    if (counting_ && (nowUs - stretchStartUs_ >= stretchUs_ || nowUs < stretchStartUs_)) counting_ = false;
}

std::int64_t WriteWaitBudget::AllowedUs(std::int64_t nowUs) {
    EndStretchBefore(nowUs);
    return counting_ ? std::max<std::int64_t>(0, allowanceUs_ - spentUs_) : allowanceUs_;
}

void WriteWaitBudget::Spend(std::int64_t startUs, std::int64_t endUs) {
    if (endUs <= startUs) return;
    EndStretchBefore(startUs);
    if (!counting_) {
        counting_ = true;
        stretchStartUs_ = startUs;
        spentUs_ = 0;
    }
    spentUs_ += endUs - startUs;
}

}  // namespace kestrow
