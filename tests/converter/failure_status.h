// The status with which a piece of converter code fails, or 0 when it returns.
#pragma once

#include "converter/failure.h"

namespace converter_tests {

template <typename F>
int statusOf(F&& f) {
    try {
        f();
    } catch (const brindlex::ConverterFailure& failure) {
        return failure.status;
    }
    return 0;
}

}  // namespace converter_tests
