// What the main form's logic needs of the platform besides the controls: the
// window's geometry and caption, the monitors, the 1 ms timer and help.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/ClampToMonitor.h"
#include "links/RotctlProtocol.h"

namespace kestrow {

class FormGeometry {
public:
    virtual ~FormGeometry() = default;
    virtual void SetFormCaption(const std::string& text) = 0;
    virtual void SetClientHeight(std::int32_t height) = 0;
    virtual ScreenRect OuterRect() const = 0;  // position and outer size
    virtual void MoveTo(std::int32_t left, std::int32_t top) = 0;
    virtual MonitorArea MonitorNearest(std::int32_t x, std::int32_t y) const = 0;
};

// The periodic 1 ms timer whose callback runs on a thread of its own.
class SamplerTimer {
public:
    virtual ~SamplerTimer() = default;
    virtual bool Start(std::function<void()> tick) = 0;
    // Returns only when no tick runs any more.
    virtual void Stop() = 0;
};

// The network link's listening socket and its connections.
class NetworkLink {
public:
    virtual ~NetworkLink() = default;
    // Listens on address:port and serves each client through a session of
    // the interpreter. False, with nothing listening, when the port cannot be
    // bound (another program has it).
    virtual bool Open(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
                      RotctlInterpreter& interpreter) = 0;
    // Stops listening and closes every connection.
    virtual void Close() = 0;
};

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void Open(const std::string& helpFile) = 0;  // at its default topic
};

}  // namespace kestrow
