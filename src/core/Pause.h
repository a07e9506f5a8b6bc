// A plain pause of the calling thread; virtual time in tests.
#pragma once

namespace kestrow {

class Pause {
public:
    virtual ~Pause() = default;
    virtual void Sleep(int milliseconds) = 0;
};

}  // namespace kestrow
