#include "fakes/FakeSerialPort.h"

#include <stdexcept>

namespace kestrow::testing {

const char* LineChangeName(LineChange change) {
    switch (change) {
        case LineChange::SetRts: return "SETRTS";
        case LineChange::ClrRts: return "CLRRTS";
        case LineChange::SetDtr: return "SETDTR";
        case LineChange::ClrDtr: return "CLRDTR";
    }
    return "?";
}

bool FakeSerialPort::GetConfig(PortConfig& config) {
    log_.push_back(name_ + " GetCommState");
    const bool ok = getConfigCalls_++ == 0 ? script_->getConfigOk : script_->secondGetConfigOk;
    if (ok) config = PortConfig{1200, 0x3011, 10, 10, 7, 2, 1};  // something the port might report
    return ok;
}

bool FakeSerialPort::SetConfig(const PortConfig& config) {
    log_.push_back(name_ + " SetCommState");
    lastSet = config;
    return script_->setConfigOk;
}

bool FakeSerialPort::SetQueueSizes(std::uint32_t in, std::uint32_t out) {
    log_.push_back(name_ + " SetupComm " + std::to_string(in) + " " + std::to_string(out));
    return script_->setQueuesOk;
}

bool FakeSerialPort::ChangeLine(LineChange change) {
    bool ok = script_->lineChangesOk;
    if (!script_->nextLineChanges.empty()) {
        ok = script_->nextLineChanges.front();
        script_->nextLineChanges.pop_front();
    }
    log_.push_back(name_ + " " + LineChangeName(change) + (ok ? "" : " failed"));
    return ok;
}

bool FakeSerialPort::ClearErrors(std::uint32_t& waiting) {
    log_.push_back(name_ + " ClearCommError");
    if (!script_->clearErrorsOk) return false;
    waiting = std::uint32_t(script_->incoming.size());
    return true;
}

bool FakeSerialPort::ModemStatus(std::uint32_t& status) {
    if (script_->modemStatusThrows) throw std::runtime_error("modem status read failed");
    if (!script_->modemStatusOk) return false;
    status = script_->modemStatus;
    return true;
}

std::uint32_t FakeSerialPort::Read(std::uint8_t* buffer, std::uint32_t count) {
    std::uint32_t n = 0;
    while (n < count && !script_->incoming.empty()) {
        buffer[n++] = script_->incoming.front();
        script_->incoming.pop_front();
    }
    log_.push_back(name_ + " ReadFile " + std::to_string(count) + " -> " + std::to_string(n));
    return n;
}

bool FakeSerialPort::WriteByte(std::uint8_t byte) {
    const bool ok = writes_ < script_->writeResults.size() ? script_->writeResults[writes_] : true;
    ++writes_;
    if (ok) written.push_back(char(byte));
    return ok;
}

void FakeSerialPort::Close() { log_.push_back(name_ + " CloseHandle"); }

std::unique_ptr<SerialPort> FakePortOpener::Open(std::int32_t number) {
    const std::string name = "COM" + std::to_string(number);
    auto it = scripts_.find(number);
    log.push_back(name + (it == scripts_.end() ? " open failed" : " open"));
    if (it == scripts_.end()) return nullptr;
    auto port = std::make_unique<FakeSerialPort>(name, log, it->second);
    open_[number] = port.get();
    return port;
}

std::shared_ptr<FakePortScript> FakePortOpener::AddPort(std::int32_t number) {
    auto script = std::make_shared<FakePortScript>();
    scripts_[number] = script;
    return script;
}

FakeSerialPort* FakePortOpener::Port(std::int32_t number) const {
    auto it = open_.find(number);
    return it == open_.end() ? nullptr : it->second;
}

}  // namespace kestrow::testing
