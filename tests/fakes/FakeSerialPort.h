// A serial port that records every call in one shared log and plays back
// scripted results, for tests of everything that touches a COM port.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/SerialPort.h"

namespace kestrow::testing {

struct FakePortScript {
    bool getConfigOk = true;
    bool secondGetConfigOk = true;
    bool setConfigOk = true;
    bool setQueuesOk = true;
    bool clearErrorsOk = true;
    bool modemStatusOk = true;
    bool lineChangesOk = true;  // false: every line change fails (logged "... failed")
    std::deque<bool> nextLineChanges;  // results of the next line changes, then lineChangesOk
    bool modemStatusThrows = false;  // a driver fault that surfaces as an exception
    std::uint32_t modemStatus = 0;
    std::deque<std::uint8_t> incoming;  // bytes waiting in the input queue
    std::vector<bool> writeResults;     // per write; missing entries succeed
};

class FakeSerialPort : public SerialPort {
public:
    FakeSerialPort(std::string name, std::vector<std::string>& log, std::shared_ptr<FakePortScript> script)
        : name_(std::move(name)), log_(log), script_(std::move(script)) {}

    bool GetConfig(PortConfig& config) override;
    bool SetConfig(const PortConfig& config) override;
    bool SetQueueSizes(std::uint32_t in, std::uint32_t out) override;
    bool ChangeLine(LineChange change) override;
    void GuardMotorLines() override { guarded = true; }
    bool ClearErrors(std::uint32_t& waiting) override;
    bool ModemStatus(std::uint32_t& status) override;
    std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count) override;
    bool WriteByte(std::uint8_t byte) override;
    void Close() override;

    PortConfig lastSet;
    bool guarded = false;  // marked as the motor's port
    std::string written;  // bytes whose write succeeded
    std::size_t Writes() const { return writes_; }  // attempts, taken or not

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::shared_ptr<FakePortScript> script_;
    int getConfigCalls_ = 0;
    std::size_t writes_ = 0;
};

// Opens fake ports for the numbers that have a script; other numbers fail.
class FakePortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(std::int32_t number) override;

    std::shared_ptr<FakePortScript> AddPort(std::int32_t number);
    FakeSerialPort* Port(std::int32_t number) const;

    std::vector<std::string> log;  // "COM4 open", "COM4 SETRTS", ...

private:
    std::map<std::int32_t, std::shared_ptr<FakePortScript>> scripts_;
    std::map<std::int32_t, FakeSerialPort*> open_;
};

const char* LineChangeName(LineChange change);

}  // namespace kestrow::testing
