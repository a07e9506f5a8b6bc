// The 1 ms periodic multimedia timer that runs the sampler on its own thread.
#pragma once

#include <functional>

#include "app/FormPlatform.h"

namespace kestrow::win32 {

class Win32SamplerTimer : public SamplerTimer {
public:
    ~Win32SamplerTimer() override { Stop(); }
    bool Start(std::function<void()> tick) override;
    void Stop() override;
};

}  // namespace kestrow::win32
